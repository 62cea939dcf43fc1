// SPDX-License-Identifier: GPL-3.0-or-later
// The engines' file layer over Win32 handles.
#include "FileAccess.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace obscurion {

namespace {

EngineError errorFromLastError(DWORD code)
{
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
        return {ErrorNumber::FileInUse, QStringLiteral("in use by another process")};
    int number = ErrorNumber::DeviceIo;
    switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        number = ErrorNumber::PathFileAccess;
        break;
    case ERROR_FILE_NOT_FOUND:
        number = ErrorNumber::FileNotFound;
        break;
    case ERROR_PATH_NOT_FOUND:
        number = ErrorNumber::PathNotFound;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        number = ErrorNumber::DiskFull;
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        number = ErrorNumber::OutOfMemory;
        break;
    default:
        break;
    }
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString description = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
    LocalFree(text);
    return {number, description};
}

class Win32File final : public RandomAccessFile
{
public:
    explicit Win32File(HANDLE handle) : m_handle(handle) {}
    ~Win32File() override { CloseHandle(m_handle); }

    Result<int64_t> size() override
    {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(m_handle, &size))
            return errorFromLastError(GetLastError());
        return int64_t(size.QuadPart);
    }

    Result<int64_t> readAt(int64_t offset, std::span<uint8_t> data) override
    {
        int64_t got = 0;
        while (got < int64_t(data.size())) {
            OVERLAPPED at{};
            const uint64_t pos = uint64_t(offset + got);
            at.Offset = DWORD(pos);
            at.OffsetHigh = DWORD(pos >> 32);
            const DWORD want = DWORD(std::min<int64_t>(int64_t(data.size()) - got, 1 << 30));
            DWORD n = 0;
            if (!ReadFile(m_handle, data.data() + got, want, &n, &at)) {
                const DWORD code = GetLastError();
                if (code == ERROR_HANDLE_EOF)
                    break;
                return errorFromLastError(code);
            }
            if (n == 0)
                break;
            got += n;
        }
        return got;
    }

    Status writeAt(int64_t offset, std::span<const uint8_t> data) override
    {
        size_t put = 0;
        while (put < data.size()) {
            OVERLAPPED at{};
            const uint64_t pos = uint64_t(offset) + put;
            at.Offset = DWORD(pos);
            at.OffsetHigh = DWORD(pos >> 32);
            const DWORD want = DWORD(std::min<size_t>(data.size() - put, 1 << 30));
            DWORD n = 0;
            if (!WriteFile(m_handle, data.data() + put, want, &n, &at))
                return errorFromLastError(GetLastError());
            put += n;
        }
        return {};
    }

    Status sync() override
    {
        if (!FlushFileBuffers(m_handle))
            return errorFromLastError(GetLastError());
        return {};
    }

    Status resize(int64_t length) override
    {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = length;
        if (!SetFileInformationByHandle(m_handle, FileEndOfFileInfo, &end, sizeof end))
            return errorFromLastError(GetLastError());
        return {};
    }

    std::optional<FileIdentity> identity() override
    {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(m_handle, &info))
            return std::nullopt;
        return FileIdentity{uint64_t(info.dwVolumeSerialNumber),
                            (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    }

    std::optional<DurableIdentity> durableIdentity() override
    {
        // The 128-bit id where the volume has one (ReFS ids do not fit in 64 bits).
        FILE_ID_INFO id{};
        if (GetFileInformationByHandleEx(m_handle, FileIdInfo, &id, sizeof id)) {
            uint64_t high = 0, low = 0;
            std::memcpy(&low, id.FileId.Identifier, 8);
            std::memcpy(&high, id.FileId.Identifier + 8, 8);
            return DurableIdentity{id.VolumeSerialNumber, high, low};
        }
        const std::optional<FileIdentity> plain = identity();
        if (!plain)
            return std::nullopt;
        return DurableIdentity{plain->volume, 0, plain->index};
    }

private:
    HANDLE m_handle;
};

class Win32FileSystem final : public FileSystem
{
public:
    Result<std::unique_ptr<RandomAccessFile>> open(const QString &path, OpenMode mode) override
    {
        // A file opened for writing is shared with no one, so no other job (in this process
        // or another) reads or writes it meanwhile, and it cannot be opened while a job reads
        // it.
        const bool reading = mode == OpenMode::Read;
        const DWORD access = reading ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
        const DWORD sharing = reading ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
        HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), access, sharing,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return errorFromLastError(GetLastError());
        if (GetFileType(h) != FILE_TYPE_DISK) {
            CloseHandle(h);
            return EngineError{ErrorNumber::InvalidArgument, QStringLiteral("not a regular file")};
        }
        return std::unique_ptr<RandomAccessFile>(std::make_unique<Win32File>(h));
    }

    Status remove(const QString &path) override
    {
        if (!DeleteFileW(reinterpret_cast<const wchar_t *>(path.utf16())))
            return errorFromLastError(GetLastError());
        return {};
    }

    Result<std::unique_ptr<RandomAccessFile>> create(const QString &path) override
    {
        HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()),
                               GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return errorFromLastError(GetLastError());
        return std::unique_ptr<RandomAccessFile>(std::make_unique<Win32File>(h));
    }

    Status rename(const QString &from, const QString &to) override
    {
        if (!MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                         reinterpret_cast<const wchar_t *>(to.utf16()), MOVEFILE_REPLACE_EXISTING))
            return errorFromLastError(GetLastError());
        return {};
    }

    bool isSymbolicLink(const QString &path) override
    {
        const DWORD attributes =
            GetFileAttributesW(reinterpret_cast<const wchar_t *>(path.utf16()));
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
};

} // namespace

FileSystem &FileSystem::native()
{
    static Win32FileSystem fs;
    return fs;
}

} // namespace obscurion
