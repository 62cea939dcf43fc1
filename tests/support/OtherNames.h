// SPDX-License-Identifier: GPL-3.0-or-later
// The ways to name one file again, for the tests of "the same file, named twice": a row of a
// _data() table for each, and the name made for a row.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <filesystem>
#include <system_error>

namespace obscurion {

enum class OtherName { SameName, ThroughDot, ThroughFolder, Absolute, HardLink, SymbolicLink };

/// Adds a column "otherName" with one row for each way.
inline void addOtherNameRows()
{
    QTest::addColumn<OtherName>("otherName");
    QTest::newRow("the same name") << OtherName::SameName;
    QTest::newRow("through ./") << OtherName::ThroughDot;
    QTest::newRow("through a folder and back") << OtherName::ThroughFolder;
    QTest::newRow("absolute") << OtherName::Absolute;
    QTest::newRow("hard link") << OtherName::HardLink;
    QTest::newRow("symbolic link") << OtherName::SymbolicLink;
}

/// Another name for the file `name` in `folder`, made there where it takes a link or a
/// folder: relative to `folder`, except the absolute one. Empty where it could not be made.
inline QString makeOtherName(const QString &folder, const QString &name, OtherName how)
{
    const QDir dir(folder);
    const auto made = [&dir](const QString &link) {
        return QFileInfo(dir.filePath(link)).isSymLink() || dir.exists(link);
    };
    switch (how) {
    case OtherName::SameName:
        return name;
    case OtherName::ThroughDot:
        return QStringLiteral("./") + name;
    case OtherName::ThroughFolder:
        if (!dir.exists(QStringLiteral("sub")) && !dir.mkdir(QStringLiteral("sub")))
            return {};
        return QStringLiteral("sub/../") + name;
    case OtherName::Absolute:
        return dir.absoluteFilePath(name);
    case OtherName::HardLink: {
        if (made(QStringLiteral("hard link")))
            return QStringLiteral("hard link");
        std::error_code error;
        std::filesystem::create_hard_link(
            QFile::encodeName(dir.filePath(name)).toStdString(),
            QFile::encodeName(dir.filePath(QStringLiteral("hard link"))).toStdString(), error);
        return error ? QString() : QStringLiteral("hard link");
    }
    case OtherName::SymbolicLink:
        if (!made(QStringLiteral("symbolic link")) &&
            !QFile::link(name, dir.filePath(QStringLiteral("symbolic link"))))
            return {};
        return QStringLiteral("symbolic link");
    }
    return {};
}

/// Every other name of `name` in `folder`, each as a path that works from anywhere.
inline QStringList makeAllOtherNames(const QString &folder, const QString &name)
{
    QStringList names;
    for (OtherName how : {OtherName::SameName, OtherName::ThroughDot, OtherName::ThroughFolder,
                          OtherName::Absolute, OtherName::HardLink, OtherName::SymbolicLink}) {
        const QString other = makeOtherName(folder, name, how);
        names << (QDir::isAbsolutePath(other) ? other : folder + QLatin1Char('/') + other);
    }
    return names;
}

} // namespace obscurion

Q_DECLARE_METATYPE(obscurion::OtherName)
