// SPDX-License-Identifier: GPL-3.0-or-later
// The file system type of a path: the name of its volume's file system.
#include "FileSystemType.h"

#include "Win32Path.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace obscurion {

// Asks Windows for the file system name of the volume that holds a path, through a handle opened
// on the path itself; mountInfoOf() adds no source to it.
std::optional<QString> fileSystemTypeOf(const QString &path)
{
    // Access 0 asks for neither reading nor writing; the backup flag is what lets a folder be
    // opened as well as a file.
    const HANDLE handle = CreateFileW(win32Path(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    wchar_t type[MAX_PATH + 1] = {};
    const BOOL got = GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr,
                                                   type, MAX_PATH + 1);
    // Closed before the result is looked at, so that both outcomes release the handle.
    CloseHandle(handle);
    if (!got)
        return std::nullopt;
    return QString::fromWCharArray(type);
}

std::optional<MountInfo> mountInfoOf(const QString &path)
{
    if (std::optional<QString> type = fileSystemTypeOf(path))
        return MountInfo{*type, {}};
    return std::nullopt;
}

} // namespace obscurion
