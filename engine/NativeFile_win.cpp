// SPDX-License-Identifier: GPL-3.0-or-later
// The engines' file layer over Win32 handles.
#include "FileAccess.h"

#include "ReparseTag.h"
#include "Win32FileIdentity.h"
#include "Win32Path.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace obscurion {

namespace {

// Implements the engines' file operations on Win32 handles. The file system class opens, creates,
// replaces and removes files by path, and wraps each handle it opens for an engine in a file
// object that owns it. That object reads and writes at explicit positions, so callers share no
// file pointer. A failed system call is mostly reported through this function, which needs the
// GetLastError code taken before another call can overwrite it. The file system object has no
// fields; what state there is sits in the handles and on the disk.
EngineError errorFromLastError(DWORD code)
{
    // These two return early with a fixed text, the same number and words RecoverFile uses for a
    // busy file, instead of the system's message.
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
        return {ErrorNumber::FileInUse, QStringLiteral("in use by another process")};
    // A code the switch does not list stays DeviceIo but still carries the system's text for it.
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
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        number = ErrorNumber::FileExists;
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
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through this pointer, hence the cast below. It stays null when the system has no message for
    // the code, and the bare number is then the description.
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString description = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
    // The buffer belongs to this function once filled, and the QString already holds a copy.
    // LocalFree accepts null.
    LocalFree(text);
    return {number, description};
}

// Owns one open handle from construction until the destructor closes it, so the handle passed in
// must be valid and not be closed elsewhere. The deletable flag records whether it was opened with
// DELETE access, which cannot be added later.
class Win32File final : public RandomAccessFile
{
public:
    Win32File(HANDLE handle, bool deletable) : m_handle(handle), m_deletable(deletable) {}
    ~Win32File() override { CloseHandle(m_handle); }

    Result<int64_t> size() override
    {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(m_handle, &size))
            return errorFromLastError(GetLastError());
        return int64_t(size.QuadPart);
    }

    // Loops until the span is full or the file ends. A count below the span's size therefore means
    // the end of the file, not an error; an empty span gives 0 without a system call.
    Result<int64_t> readAt(int64_t offset, std::span<uint8_t> data) override
    {
        int64_t got = 0;
        while (got < int64_t(data.size())) {
            // The OVERLAPPED gives the position for this call, split into two 32-bit halves:
            // position 0x100000005 becomes Offset 5 and OffsetHigh 1.
            OVERLAPPED at{};
            const uint64_t pos = uint64_t(offset + got);
            at.Offset = DWORD(pos);
            at.OffsetHigh = DWORD(pos >> 32);
            // ReadFile counts in 32 bits, so one call asks for at most 1 GiB; a span of 2.5 GiB
            // takes at least three calls.
            const DWORD want = DWORD(std::min<int64_t>(int64_t(data.size()) - got, 1 << 30));
            DWORD n = 0;
            if (!ReadFile(m_handle, data.data() + got, want, &n, &at)) {
                const DWORD code = GetLastError();
                // With an explicit position, a read at or past the end fails with this code
                // instead of succeeding with 0 bytes. Both mean the end, and what was read before
                // it is still returned.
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

    // Succeeds only when the whole span is written. On an error the earlier part may already be in
    // the file, and the caller is not told how much.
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

    // False is an answer, not an error: the handle lacks DELETE access and nothing was marked.
    // After true the file still exists until its handle is closed.
    Result<bool> removeWhenClosed() override
    {
        if (!m_deletable)
            return false;
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (!SetFileInformationByHandle(m_handle, FileDispositionInfo, &disposition,
                                        sizeof disposition))
            return errorFromLastError(GetLastError());
        return true;
    }

    Status setHidden(bool hidden) override
    {
        // The current attributes are read first because the call below sets them all together;
        // writing only the hidden bit would drop the others.
        FILE_BASIC_INFO basic{};
        if (!GetFileInformationByHandleEx(m_handle, FileBasicInfo, &basic, sizeof basic))
            return errorFromLastError(GetLastError());
        // Times of 0 stay as they are.
        basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
        basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
        basic.FileAttributes = hidden ? basic.FileAttributes | FILE_ATTRIBUTE_HIDDEN
                                      : basic.FileAttributes & ~DWORD(FILE_ATTRIBUTE_HIDDEN);
        // The system takes attributes of 0 as "leave unchanged", so a file whose only attribute
        // was hidden would stay hidden without this.
        if (basic.FileAttributes == 0)
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(m_handle, FileBasicInfo, &basic, sizeof basic))
            return errorFromLastError(GetLastError());
        return {};
    }

    // Cuts or extends the file to the length without going through the handle's file pointer.
    Status resize(int64_t length) override
    {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = length;
        if (!SetFileInformationByHandle(m_handle, FileEndOfFileInfo, &end, sizeof end))
            return errorFromLastError(GetLastError());
        return {};
    }

    std::optional<FileIdentity> identity() override { return fileIdentityOfHandle(m_handle); }

    std::optional<DurableIdentity> durableIdentity() override
    {
        // The 128-bit id where the volume has one (ReFS ids do not fit in 64 bits).
        FILE_ID_INFO id{};
        if (GetFileInformationByHandleEx(m_handle, FileIdInfo, &id, sizeof id)) {
            // Bytes 0 to 7 of the identifier become the low half and bytes 8 to 15 the high half.
            // This order must stay, as identities are compared with those kept in journals.
            uint64_t high = 0, low = 0;
            std::memcpy(&low, id.FileId.Identifier, 8);
            std::memcpy(&high, id.FileId.Identifier + 8, 8);
            return DurableIdentity{id.VolumeSerialNumber, high, low};
        }
        const std::optional<FileIdentity> plain = identity();
        if (!plain)
            return std::nullopt;
        // The 64-bit index goes into the low half with a high half of 0.
        return DurableIdentity{plain->volume, 0, plain->index};
    }

private:
    HANDLE m_handle;
    bool m_deletable;
};

// Failure is INVALID_HANDLE_VALUE, not null, so callers must test for that. The null security
// argument also keeps child processes from inheriting the handle.
HANDLE openFile(const std::wstring &path, DWORD access, DWORD sharing, DWORD disposition,
                DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    return CreateFileW(path.c_str(), access, sharing, nullptr, disposition, flags, nullptr);
}

// INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would count
// as read-only.
bool isReadOnly(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

EngineError readOnlyTarget()
{
    return {ErrorNumber::PathFileAccess,
            QStringLiteral("read-only; it was left as it was (clear its read-only attribute to "
                           "replace it)")};
}

class Win32FileSystem final : public FileSystem
{
public:
    Result<std::unique_ptr<RandomAccessFile>> open(const QString &path, OpenMode mode) override
    {
        // A file opened for writing is shared with no one, so no other job (in this process
        // or another) reads or writes it meanwhile, and it cannot be opened while a job reads
        // it. It is asked for delete access too, so that it can be deleted through this
        // handle (where that access is refused, it is opened without).
        const std::wstring native = win32Path(path);
        const bool reading = mode == OpenMode::Read;
        const DWORD access = reading ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
        // A reader does not share delete access, so the file cannot be deleted or renamed by
        // others while it is being read.
        const DWORD sharing = reading ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
        bool deletable = !reading;
        HANDLE h = openFile(native, deletable ? access | DELETE : access, sharing, OPEN_EXISTING);
        // Only a refused access is tried again without DELETE. A sharing violation falls through
        // and is reported as a file in use.
        if (h == INVALID_HANDLE_VALUE && deletable && GetLastError() == ERROR_ACCESS_DENIED) {
            deletable = false;
            h = openFile(native, access, sharing, OPEN_EXISTING);
        }
        if (h == INVALID_HANDLE_VALUE)
            return errorFromLastError(GetLastError());
        // CreateFileW also opens devices and pipes, which have no size or positions to work with.
        // No Win32File owns the handle yet, so it is closed here.
        if (GetFileType(h) != FILE_TYPE_DISK) {
            CloseHandle(h);
            return EngineError{ErrorNumber::InvalidArgument, QStringLiteral("not a regular file")};
        }
        return std::unique_ptr<RandomAccessFile>(std::make_unique<Win32File>(h, deletable));
    }

    Status remove(const QString &path) override
    {
        if (!DeleteFileW(win32Path(path).c_str()))
            return errorFromLastError(GetLastError());
        return {};
    }

    Result<std::unique_ptr<RandomAccessFile>> create(const QString &path) override
    {
        // CREATE_NEW fails when the name is taken, which comes back as FileExists, so an existing
        // file is never overwritten. DELETE access is not asked for, so removeWhenClosed answers
        // false on this file.
        HANDLE h = openFile(win32Path(path), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
        if (h == INVALID_HANDLE_VALUE)
            return errorFromLastError(GetLastError());
        return std::unique_ptr<RandomAccessFile>(std::make_unique<Win32File>(h, false));
    }

    // Asks beforehand whether rename could replace the target, changing nothing. An ok status is
    // no promise, since the target can change before the rename.
    Status replaceable(const QString &target) override
    {
        const std::wstring native = win32Path(target);
        const DWORD attributes = GetFileAttributesW(native.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return {}; // missing, or the replace itself will say why not
        if (isReadOnly(attributes))
            return readOnlyTarget();
        // A program that holds the file open without letting others delete it keeps it from
        // being replaced; delete access asked for and let go at once finds that out.
        const HANDLE h =
            openFile(native, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            // The file vanished after its attributes were read, so nothing stands in the way any
            // more.
            return code == ERROR_FILE_NOT_FOUND ? Status{} : Status{errorFromLastError(code)};
        }
        CloseHandle(h);
        return {};
    }

    Status rename(const QString &from, const QString &to) override
    {
        const std::wstring source = win32FullPath(from);
        const std::wstring target = win32FullPath(to);
        const DWORD existing = GetFileAttributesW(target.c_str());
        // ReplaceFileW needs an existing target, so a missing one takes a plain move. The replace
        // flag covers a target that appears in between.
        if (existing == INVALID_FILE_ATTRIBUTES) {
            if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
                return errorFromLastError(GetLastError());
            return {};
        }
        if (isReadOnly(existing))
            return readOnlyTarget();
        // ReplaceFileW keeps what the replaced file had: its attributes, its security and its
        // creation time, as the Linux build keeps the replaced file's mode.
        if (!ReplaceFileW(target.c_str(), source.c_str(), nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                          nullptr))
            return errorFromLastError(GetLastError());
        return {};
    }

    // Without flags the move fails when the target exists, and it does not copy to another volume.
    Status renameWithoutReplacing(const QString &from, const QString &to) override
    {
        if (!MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                         reinterpret_cast<const wchar_t *>(to.utf16()), 0))
            return errorFromLastError(GetLastError());
        return {};
    }

    bool isSymbolicLink(const QString &path) override
    {
        // Only a reparse point that stands for another name is a link. Others hold the
        // file's own data elsewhere (OneDrive files on demand, compact /EXE, deduplication)
        // and are overwritten and deleted like any file.
        const std::wstring native = win32Path(path);
        const DWORD attributes = GetFileAttributesW(native.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return false;
        // The first flag opens the reparse point itself instead of what it leads to; the second is
        // needed to open a directory.
        const HANDLE h = openFile(
            native, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
        if (h == INVALID_HANDLE_VALUE)
            return true; // unknown: refused rather than followed
        FILE_ATTRIBUTE_TAG_INFO tag{};
        const BOOL got = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag);
        CloseHandle(h);
        // A tag that cannot be read counts as a link too, as with the failed open above.
        return !got || isLinkReparseTag(tag.ReparseTag);
    }
};

} // namespace

FileSystem &FileSystem::native()
{
    // Built at the first call and shared by all callers from then on.
    static Win32FileSystem fs;
    return fs;
}

} // namespace obscurion
