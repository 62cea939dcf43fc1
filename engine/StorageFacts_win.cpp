// SPDX-License-Identifier: GPL-3.0-or-later
// The storage under a file: its attributes and reparse tag, its size on the disk, the free
// space of its volume, and whether the volume's drive incurs a seek penalty (a spinning
// disk does; an SSD does not).
#include "StorageFacts.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

namespace obscurion {

namespace {

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

/// The volume of a path as a device name ("\\.\C:" or "\\?\Volume{...}") to ask its drive.
QString volumeDeviceOf(const QString &path)
{
    wchar_t mount[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(wide(path), mount, MAX_PATH + 1))
        return {};
    wchar_t volume[MAX_PATH + 1] = {};
    if (!GetVolumeNameForVolumeMountPointW(mount, volume, MAX_PATH + 1))
        return {};
    QString name = QString::fromWCharArray(volume);
    // The volume itself, not its root folder.
    if (name.endsWith(QLatin1Char('\\')))
        name.chop(1);
    return name;
}

std::optional<bool> incursSeekPenalty(const QString &path)
{
    const QString device = volumeDeviceOf(path);
    if (device.isEmpty())
        return std::nullopt;
    const HANDLE volume = CreateFileW(wide(device), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return std::nullopt;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR penalty{};
    DWORD returned = 0;
    const BOOL asked = DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                       &penalty, sizeof penalty, &returned, nullptr);
    CloseHandle(volume);
    if (!asked || returned < sizeof penalty)
        return std::nullopt;
    return penalty.IncursSeekPenalty != FALSE;
}

} // namespace

std::optional<StorageFacts> storageFactsOf(const QString &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(path), GetFileExInfoStandard, &data))
        return std::nullopt;
    StorageFacts facts;
    facts.windowsAttributes = data.dwFileAttributes;
    facts.length = int64_t((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // The tag comes with the folder listing's entry of the file.
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(wide(path), &found);
        if (search != INVALID_HANDLE_VALUE) {
            facts.reparseTag = found.dwReserved0;
            FindClose(search);
        }
    }
    DWORD high = 0;
    const DWORD low = GetCompressedFileSizeW(wide(path), &high);
    if (low != INVALID_FILE_SIZE || GetLastError() == NO_ERROR)
        facts.allocatedBytes = int64_t((uint64_t(high) << 32) | low);
    wchar_t mount[MAX_PATH + 1] = {};
    ULARGE_INTEGER available{};
    if (GetVolumePathNameW(wide(path), mount, MAX_PATH + 1) &&
        GetDiskFreeSpaceExW(mount, &available, nullptr, nullptr))
        facts.freeBytes = int64_t(available.QuadPart);
    if (const std::optional<QString> type = fileSystemTypeOf(path)) {
        facts.fileSystemType = *type;
        facts.traits = fileSystemTraits(*type);
    }
    facts.rotational = incursSeekPenalty(path);
    return facts;
}

} // namespace obscurion
