// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileIdentity.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace obscurion {

std::optional<FileIdentity> fileIdentity(const QString &path)
{
    // No access rights are asked for, and every sharing is allowed: only the file's
    // information is read, also of a file that another program holds open.
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        return std::nullopt;
    return FileIdentity{uint64_t(info.dwVolumeSerialNumber),
                        (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace obscurion
