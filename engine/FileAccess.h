// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineError.h"
#include "FileIdentity.h"

#include <QFileInfo>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace obscurion {

/// Which file an open file is, in a form that outlives a reboot (which can renumber
/// devices): the file system's own id (from its UUID where it has one; on Windows the
/// volume serial number) and the file's 128-bit index in it.
struct DurableIdentity
{
    uint64_t fileSystem = 0;
    uint64_t indexHigh = 0;
    uint64_t indexLow = 0;
    friend auto operator<=>(const DurableIdentity &, const DurableIdentity &) = default;
};

/// A file opened for positioned reads and writes. Failures carry the system's description;
/// access failures (read-only file, permission denied) carry number 75.
///
/// While it is open, the file is locked against the same program in other processes: a file
/// opened for writing by no one else, a file opened for reading by no writer. An open that
/// meets such a lock fails at once with FileInUse ("in use by another process"), so two jobs
/// never work on one file together.
class RandomAccessFile
{
public:
    virtual ~RandomAccessFile() = default;
    virtual Result<int64_t> size() = 0;
    /// Reads up to data.size() bytes at offset; fewer only at the end of the file. The block
    /// pipeline calls it from two threads at once, for different offsets, so it keeps no
    /// position or other state between calls that two readers could race on.
    virtual Result<int64_t> readAt(int64_t offset, std::span<uint8_t> data) = 0;
    /// Writes all of data at offset.
    virtual Status writeAt(int64_t offset, std::span<const uint8_t> data) = 0;
    /// Flushes written bytes to the disk.
    virtual Status sync() = 0;
    /// Starts the disk writing the bytes written in [offset, offset + length) and returns
    /// without waiting. Nothing happens where the system cannot; sync() still flushes all.
    virtual Status startWriting(int64_t offset, int64_t length)
    {
        (void)offset, (void)length;
        return {};
    }
    /// Waits until the bytes in [offset, offset + length) are on the disk (their data; sync()
    /// also flushes what the file system keeps about the file).
    virtual Status waitWritten(int64_t offset, int64_t length)
    {
        (void)offset, (void)length;
        return {};
    }
    /// Deletes the file through this handle: it is gone once the handle is closed, and no
    /// other program can open it in between. False where this file cannot be deleted so
    /// (the system has no such call, or the file was opened without delete access); the
    /// caller then removes it by its name after closing it.
    virtual Result<bool> removeWhenClosed() { return false; }
    /// Hides the file from the system's file browser, or shows it again, where the system
    /// has such an attribute; elsewhere nothing happens.
    virtual Status setHidden(bool hidden)
    {
        (void)hidden;
        return {};
    }
    /// Flushes to the disk everything written to the file system that holds the file: one
    /// flush for many files. Where the system cannot, the file alone.
    virtual Status syncFileSystem() { return sync(); }
    /// Cuts the file to `length` bytes.
    virtual Status resize(int64_t length)
    {
        (void)length;
        return EngineError{ErrorNumber::DeviceIo, QStringLiteral("Operation not supported")};
    }
    /// The identity of the open file as fileIdentity() gives it for a path, so a path can be
    /// checked to still name this file; nothing where the system cannot tell.
    virtual std::optional<FileIdentity> identity() { return std::nullopt; }
    /// The identity a journal keeps; nothing where the system cannot tell.
    virtual std::optional<DurableIdentity> durableIdentity() { return std::nullopt; }
};

enum class OpenMode { Read, ReadWrite };

/// The file operations the engines use; tests substitute a fake to observe writes or inject
/// failures.
class FileSystem
{
public:
    virtual ~FileSystem() = default;
    virtual Result<std::unique_ptr<RandomAccessFile>> open(const QString &path, OpenMode mode) = 0;
    virtual Status remove(const QString &path) = 0;
    /// Creates a file that does not exist yet, for reading and writing by its owner only.
    virtual Result<std::unique_ptr<RandomAccessFile>> create(const QString &path) = 0;
    /// Renames a closed file, replacing any file of the new name. A replaced file passes on
    /// what the system keeps about it (on Windows its attributes and security); a read-only
    /// one is refused on Windows, where it cannot be replaced.
    virtual Status rename(const QString &from, const QString &to) = 0;
    /// Whether rename() could replace the file `target` now (a missing target can be
    /// made): on Windows a read-only file or one that another program holds open cannot be
    /// replaced. Asked before the work, so that it is not done in vain.
    virtual Status replaceable(const QString &target)
    {
        (void)target;
        return {};
    }
    /// Renames a closed file to a name that no file has; fails with FileExists ("File
    /// exists") when one has it, and replaces nothing.
    virtual Status renameWithoutReplacing(const QString &from, const QString &to)
    {
        (void)from, (void)to;
        return EngineError{ErrorNumber::DeviceIo, QStringLiteral("Operation not supported")};
    }
    /// Whether the path itself is a symbolic link (on Windows a reparse point that stands
    /// for another name: a symbolic link or a junction); false also when it cannot be
    /// examined, which the open that follows reports.
    virtual bool isSymbolicLink(const QString &path)
    {
        (void)path;
        return false;
    }

    /// Why an existing `path` may not be replaced by a new file written in its place: it is
    /// no regular file (a device, a named pipe, a folder, a file of the kernel's own) or a
    /// symbolic link. Nothing when it is a regular file or does not exist.
    virtual std::optional<EngineError> refusedAsTarget(const QString &path)
    {
        const QFileInfo info(path);
        if (info.isSymbolicLink() || info.isJunction())
            return EngineError{ErrorNumber::InvalidArgument,
                               QStringLiteral("a symbolic link; it was left alone (name the "
                                              "file it points to, or another name)")};
        if (info.exists() && !info.isFile())
            return EngineError{ErrorNumber::InvalidArgument,
                               QStringLiteral("not a regular file; it was left alone")};
        return std::nullopt;
    }

    /// Creates a file without a name in `folder`, for reading and writing by its owner only,
    /// that appears only when link() names it and vanishes if it is closed unnamed. Null
    /// where the file system cannot make one; create() a named one then.
    virtual Result<std::unique_ptr<RandomAccessFile>> createUnnamed(const QString &folder)
    {
        (void)folder;
        return std::unique_ptr<RandomAccessFile>();
    }
    /// Gives a file made by createUnnamed() the name `path`, which must not exist.
    virtual Status link(RandomAccessFile &file, const QString &path)
    {
        (void)file, (void)path;
        return EngineError{ErrorNumber::DeviceIo, QStringLiteral("Operation not supported")};
    }
    /// Gives a new file the permissions of the file `target` it is to replace or, when there
    /// is none, those of `source` as a new file gets them (less the process's umask). Where
    /// the system has no such permissions, nothing changes.
    virtual Status adoptPermissions(RandomAccessFile &file, const QString &target,
                                    const QString &source)
    {
        (void)file, (void)target, (void)source;
        return {};
    }

    /// Flushes a folder's entries (a file created or removed in it) to the disk. Where the
    /// system keeps them durable by itself, nothing happens.
    virtual Status syncFolder(const QString &folder)
    {
        (void)folder;
        return {};
    }

    /// The operating system's files.
    static FileSystem &native();
};

} // namespace obscurion
