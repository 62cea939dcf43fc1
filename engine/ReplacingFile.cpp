// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplacingFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace obscurion {

namespace {

QString temporaryName()
{
    return QStringLiteral(".obscurion-%1.part")
        .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
}

/// Refuses a target that a job of this program rewrites: the job would go on working on a
/// file without a name, and its work would be lost. (A job that only reads the file finishes
/// on the file it opened.) Only a regular file is looked at: a symbolic link is replaced
/// itself, and a device is not opened for this.
Status refuseIfInWork(FileSystem &files, const QString &target)
{
    if (files.isSymbolicLink(target) || !QFileInfo(target).isFile())
        return {};
    Result<std::unique_ptr<RandomAccessFile>> opened = files.open(target, OpenMode::Read);
    if (!opened.ok() && opened.error().number == ErrorNumber::FileInUse)
        return opened.error();
    return {};
}

} // namespace

ReplacingFile::ReplacingFile(FileSystem &files, QString target, QString source)
    : m_files(files), m_target(std::move(target)), m_source(std::move(source))
{}

ReplacingFile::~ReplacingFile()
{
    m_file.reset(); // an unnamed file vanishes here
    if (m_committed || m_temporary.isEmpty())
        return;
    (void)m_files.remove(m_temporary);
}

Status ReplacingFile::open()
{
    if (Status s = refuseIfInWork(m_files, m_target); !s.ok())
        return s;
    if (Status s = m_files.replaceable(m_target); !s.ok())
        return s;
    Result<std::unique_ptr<RandomAccessFile>> unnamed =
        m_files.createUnnamed(QFileInfo(m_target).dir().path());
    if (!unnamed.ok())
        return unnamed.error();
    if (unnamed.value()) {
        m_file = std::move(unnamed.value());
        return {};
    }
    return createNamed();
}

Status ReplacingFile::createNamed()
{
    const QDir folder = QFileInfo(m_target).dir();
    for (int attempt = 0;; ++attempt) {
        const QString path = folder.filePath(temporaryName());
        Result<std::unique_ptr<RandomAccessFile>> created = m_files.create(path);
        if (created.ok()) {
            m_temporary = path;
            m_file = std::move(created.value());
            // Out of sight until it takes the target's name, where the file system lets it
            // be hidden; where not, it is written all the same.
            m_hidden = m_file->setHidden(true).ok();
            return {};
        }
        // Only a name that happens to be taken is worth another try.
        if (attempt >= 8 || !QFileInfo::exists(path))
            return created.error();
    }
}

/// Gives the unnamed file a temporary name beside the target, to be renamed over it.
Status ReplacingFile::nameTemporarily()
{
    const QDir folder = QFileInfo(m_target).dir();
    for (int attempt = 0;; ++attempt) {
        const QString path = folder.filePath(temporaryName());
        Status linked = m_files.link(*m_file, path);
        if (linked.ok()) {
            m_temporary = path;
            return {};
        }
        if (attempt >= 8 || !QFileInfo::exists(path))
            return linked;
    }
}

Status ReplacingFile::append(std::span<const uint8_t> data)
{
    if (Status s = m_file->writeAt(m_size, data); !s.ok())
        return s;
    m_size += int64_t(data.size());
    return {};
}

Status ReplacingFile::commit()
{
    // Again, for a job that started meanwhile.
    if (Status s = refuseIfInWork(m_files, m_target); !s.ok())
        return s;
    if (Status s = m_files.adoptPermissions(*m_file, m_target, m_source); !s.ok())
        return s;
    if (m_temporary.isEmpty()) {
        // An unnamed file takes the target's name at once where there is no target yet.
        if (m_files.link(*m_file, m_target).ok()) {
            m_committed = true;
            m_file.reset();
            return {};
        }
        if (Status s = nameTemporarily(); !s.ok())
            return s;
    }
    if (m_hidden) {
        if (Status s = m_file->setHidden(false); !s.ok())
            return s;
    }
    m_file.reset(); // a file must be closed before Windows renames it
    if (Status s = m_files.rename(m_temporary, m_target); !s.ok())
        return s;
    m_committed = true;
    return {};
}

} // namespace obscurion
