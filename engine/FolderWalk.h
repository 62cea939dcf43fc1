// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace obscurion {

/// What a name in a folder stands for, as the listing tells it (a link is never followed).
enum class FolderEntryKind { File, Folder, Link, Other };

struct FolderEntry
{
    /// The name's bytes as the system spells them (UTF-8 on Windows); the walk sorts by them.
    QByteArray name;
    FolderEntryKind kind = FolderEntryKind::Other;
};

/// The names in one folder, without "." and "..", in no particular order. The system's part
/// of the walk. A symbolic link to a folder is listed only when `followLink` says so.
Result<std::vector<FolderEntry>> listFolder(const QString &path, bool followLink);

/// A name as the system spells it, made into the program's path text.
QString folderEntryPath(const QString &folder, const QByteArray &name);

/// Removes a folder that is empty; fails (and changes nothing) when it is not.
Status removeEmptyFolder(const QString &path);

/// Whether the path names a folder, itself or through a symbolic link (as a name the user
/// gives does; inside a folder links are not followed).
bool isFolder(const QString &path);

/// The regular files of a folder, recursively, one at a time: the names of each folder in
/// byte order, a sub-folder's files where its name falls, symbolic links named but not
/// followed, the journal files of interrupted runs left out. Only the names of the folders
/// on the way down are held, so a folder of any size is walked in little memory. The root
/// itself may be a link to a folder.
class FolderWalk
{
public:
    enum class Step {
        File,         // a regular file to work on
        SkippedLink,  // a symbolic link, not followed
        SkippedOther, // neither file nor folder (a device, a pipe, a socket)
        Unreadable,   // a folder that could not be listed; `error` says why
        FolderDone,   // every name of the folder `path` has been handed out
        End,
    };
    struct Item
    {
        Step step = Step::End;
        QString path;
        EngineError error;
    };

    explicit FolderWalk(const QString &root);

    Item next();

    /// Walks up to `files` files ahead of what next() has handed out, and tells `upcoming` of
    /// each one as the walk reaches it: work on the files can start before their turn.
    void lookAhead(size_t files, std::function<void(const QString &path)> upcoming);

private:
    Item walkOn();

    struct Level
    {
        QString path;
        std::vector<FolderEntry> entries;
        size_t at = 0;
    };
    /// Lists a folder and goes down into it; an item when it could not be listed.
    bool enter(const QString &path, Item &failure);

    std::vector<Level> m_levels;
    QString m_root;
    bool m_started = false;
    std::deque<Item> m_ahead;
    size_t m_aheadFiles = 0; // files among m_ahead
    size_t m_aheadLimit = 0;
    std::function<void(const QString &path)> m_upcoming;
};

/// How many regular files a folder holds, recursively, and their bytes together.
struct FolderSummary
{
    int64_t files = 0;
    int64_t bytes = 0;
};

/// Counts the files the walk of `root` would hand out, with their sizes.
FolderSummary summarizeFolder(const QString &root);

/// The size of a regular file (0 when it cannot be examined).
int64_t regularFileSize(const QString &path);

} // namespace obscurion
