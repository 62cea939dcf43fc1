// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileIdentity.h"

#include "Win32FileIdentity.h"
#include "Win32Path.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace obscurion {

std::optional<FileIdentity> fileIdentityOfHandle(void *h)
{
    // The 128-bit id where the volume has one; the 64-bit index of older systems otherwise.
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
        uint64_t low = 0;
        uint64_t high = 0;
        static_assert(sizeof id.FileId.Identifier == 2 * sizeof low);
        std::memcpy(&low, id.FileId.Identifier, sizeof low);
        std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
        return FileIdentity{uint64_t(id.VolumeSerialNumber), low, high};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
        return std::nullopt;
    return FileIdentity{uint64_t(info.dwVolumeSerialNumber),
                        (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<FileIdentity> fileIdentity(const QString &path)
{
    // No access rights are asked for, and every sharing is allowed: only the file's
    // information is read, also of a file that another program holds open.
    const HANDLE h = CreateFileW(win32Path(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileIdentity> identity = fileIdentityOfHandle(h);
    CloseHandle(h);
    return identity;
}

} // namespace obscurion
