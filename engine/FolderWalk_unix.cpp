// SPDX-License-Identifier: GPL-3.0-or-later
// The folder listing over POSIX directory streams.
#include "FolderWalk.h"

#include "NativeName.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace obscurion {

namespace {

// Sorts an errno value into the engine's numbers and keeps the system's own text beside it. A code
// with no case here, EIO for example, stays DeviceIo.
EngineError folderError(int code)
{
    int number = ErrorNumber::DeviceIo;
    if (code == EACCES || code == EPERM)
        number = ErrorNumber::PathFileAccess;
    else if (code == ENOENT || code == ENOTDIR)
        number = ErrorNumber::PathNotFound;
    else if (code == ENOMEM)
        number = ErrorNumber::OutOfMemory;
    return {number, QString::fromLocal8Bit(std::strerror(code))};
}

FolderEntryKind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return FolderEntryKind::File;
    if (S_ISDIR(mode))
        return FolderEntryKind::Folder;
    if (S_ISLNK(mode))
        return FolderEntryKind::Link;
    return FolderEntryKind::Other;
}

} // namespace

Result<std::vector<FolderEntry>> listFolder(const QString &path, bool followLink)
{
    const QByteArray name = encodeNativeName(path);
    // O_NOFOLLOW: a folder swapped for a link after it was listed is not walked into.
    const int fd = ::open(name.constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return folderError(errno);
    // On success the stream owns fd, and closedir() closes both; fd stays usable for fstatat()
    // until then. Only a failure here leaves fd to be closed by hand.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        // Kept first, because close() may set errno itself.
        const int code = errno;
        ::close(fd);
        return folderError(code);
    }
    std::vector<FolderEntry> entries;
    for (;;) {
        // readdir() returns null at the end of the folder and on failure alike, and only errno
        // tells them apart. It is cleared on each round, since fstatat() below may have set it.
        errno = 0;
        const dirent *d = ::readdir(dir);
        if (!d)
            break;
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        // The name is copied because the next readdir() may overwrite what d points to.
        FolderEntry entry{QByteArray(d->d_name), FolderEntryKind::Other};
        switch (d->d_type) {
        case DT_REG:
            entry.kind = FolderEntryKind::File;
            break;
        case DT_DIR:
            entry.kind = FolderEntryKind::Folder;
            break;
        case DT_LNK:
            entry.kind = FolderEntryKind::Link;
            break;
        case DT_UNKNOWN: {
            // Some file systems do not say in the listing.
            struct stat st
            {};
            // Looked up relative to the open folder, so a rename of the folder's path meanwhile
            // does not matter.
            if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                entry.kind = kindOfMode(st.st_mode);
            else
                entry.kind = FolderEntryKind::File; // gone: its turn reports it
            break;
        }
        default:
            break;
        }
        entries.push_back(std::move(entry));
    }
    // Read before closedir() can change it. A listing that broke off midway is an error, and the
    // names gathered so far are dropped.
    const int code = errno;
    ::closedir(dir);
    if (code != 0)
        return folderError(code);
    return entries;
}

QString folderEntryPath(const QString &folder, const QByteArray &name)
{
    const QString decoded = decodeNativeName(name);
    // The root already ends in a slash: "/" and "etc" give "/etc".
    if (folder.endsWith(QLatin1Char('/')))
        return folder + decoded;
    return folder + QLatin1Char('/') + decoded;
}

Status removeEmptyFolder(const QString &path)
{
    if (::rmdir(encodeNativeName(path).constData()) != 0)
        return folderError(errno);
    return {};
}

bool isFolder(const QString &path)
{
    struct stat st
    {};
    // stat() follows links, so a link to a folder counts, while a dangling one fails and gives
    // false.
    return ::stat(encodeNativeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t regularFileSize(const QString &path)
{
    struct stat st
    {};
    // lstat() looks at the link itself, so a link has size 0 here whatever it points to.
    if (::lstat(encodeNativeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return int64_t(st.st_size);
}

} // namespace obscurion
