// SPDX-License-Identifier: GPL-3.0-or-later
// The folder listing through Qt's file information, which knows links and junctions.
#include "FolderWalk.h"

#include <QDir>
#include <QFileInfo>

namespace obscurion {

namespace {

// Shortcut files count as links too, so they are named by the walk but never handed out as files.
bool isLink(const QFileInfo &info)
{
    return info.isSymbolicLink() || info.isJunction() || info.isShortcut();
}

} // namespace

Result<std::vector<FolderEntry>> listFolder(const QString &path, bool followLink)
{
    const QFileInfo folder(path);
    if (!folder.exists())
        return EngineError{ErrorNumber::PathNotFound,
                           QStringLiteral("The system cannot find the path specified.")};
    if (!folder.isDir() || (!followLink && isLink(folder)))
        return EngineError{ErrorNumber::PathNotFound, QStringLiteral("not a folder")};
    if (!folder.isReadable())
        return EngineError{ErrorNumber::PathFileAccess, QStringLiteral("Access is denied.")};
    const QDir dir(path);
    // Hidden and system entries must be asked for by name, or Qt leaves them out of the list.
    const QFileInfoList infos = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::vector<FolderEntry> entries;
    entries.reserve(size_t(infos.size()));
    for (const QFileInfo &info : infos) {
        // Stored as UTF-8, which folderEntryPath() turns back into text.
        FolderEntry entry{info.fileName().toUtf8(), FolderEntryKind::Other};
        // Tested before isDir() and isFile(), because those answer for a link's target: a link to
        // a folder would otherwise be listed as a folder and walked into.
        if (isLink(info))
            entry.kind = FolderEntryKind::Link;
        else if (info.isDir())
            entry.kind = FolderEntryKind::Folder;
        else if (info.isFile())
            entry.kind = FolderEntryKind::File;
        entries.push_back(std::move(entry));
    }
    return entries;
}

QString folderEntryPath(const QString &folder, const QByteArray &name)
{
    const QString decoded = QString::fromUtf8(name);
    // Either separator at the end is enough: "C:\" and "a" give "C:\a".
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder + decoded;
    return folder + QLatin1Char('\\') + decoded;
}

Status removeEmptyFolder(const QString &path)
{
    // rmdir() says only that it failed, not why, so one error stands for every cause, a folder
    // that is not empty among them.
    if (!QDir().rmdir(path))
        return EngineError{ErrorNumber::PathFileAccess,
                           QStringLiteral("The folder cannot be removed.")};
    return {};
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

int64_t regularFileSize(const QString &path)
{
    const QFileInfo info(path);
    // isFile() follows links, so the link test is needed to give a link size 0.
    return info.isFile() && !isLink(info) ? int64_t(info.size()) : 0;
}

} // namespace obscurion
