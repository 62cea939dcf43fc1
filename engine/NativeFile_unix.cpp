// SPDX-License-Identifier: GPL-3.0-or-later
// The engines' file layer over POSIX descriptors.
#include "FileAccess.h"

#include "FileSystemType.h"
#include "NativeName.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace obscurion {

namespace {

EngineError errorFromErrno(int code)
{
    int number = ErrorNumber::DeviceIo;
    switch (code) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:
    case EBUSY:
        number = ErrorNumber::PathFileAccess;
        break;
    case ENOENT:
        number = ErrorNumber::FileNotFound;
        break;
    case ENOTDIR:
        number = ErrorNumber::PathNotFound;
        break;
    case EEXIST:
        number = ErrorNumber::FileExists;
        break;
    case ENOSPC:
    case EDQUOT:
        number = ErrorNumber::DiskFull;
        break;
    case ENOMEM:
        number = ErrorNumber::OutOfMemory;
        break;
    default:
        break;
    }
    return {number, QString::fromLocal8Bit(std::strerror(code))};
}

/// Why a file that fstat or lstat describes cannot be worked on as a file, if it cannot: it
/// is no regular file, or a file of the kernel's own (/proc, /sys ...), whose length is no
/// length and whose writing changes settings of the kernel or the firmware.
std::optional<EngineError> notWorkable(const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return errorFromErrno(EISDIR);
    if (!S_ISREG(st.st_mode))
        return EngineError{ErrorNumber::InvalidArgument, QStringLiteral("not a regular file")};
    if (const std::optional<QString> type = fileSystemTypeOfDevice(uint64_t(st.st_dev));
        type && fileSystemTraits(*type).pseudo)
        return EngineError{ErrorNumber::InvalidArgument,
                           QStringLiteral("not a regular file (a file of the kernel's own "
                                          "file system %1)")
                               .arg(*type)};
    return std::nullopt;
}

EngineError inUse()
{
    return {ErrorNumber::FileInUse, QStringLiteral("in use by another process")};
}

/// Locks the whole file, shared for reading or exclusive for writing, without waiting. The
/// lock belongs to the open file (not the process), so it also keeps out a second open of
/// the file in this process, and it ends when the descriptor is closed. A file system
/// without locks is worked on unlocked.
Status lockWhole(int fd, OpenMode mode)
{
    struct flock lock
    {};
    lock.l_type = mode == OpenMode::Read ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return {};
    if (errno == EAGAIN || errno == EACCES)
        return inUse();
    if (errno != EINVAL)
        return {};
    // A kernel older than open file description locks.
    int result;
    do {
        result = ::flock(fd, (mode == OpenMode::Read ? LOCK_SH : LOCK_EX) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno == EWOULDBLOCK)
        return inUse();
    return {};
}

class PosixFile final : public RandomAccessFile
{
public:
    explicit PosixFile(int fd, int64_t sizeAtOpen = -1) : m_fd(fd), m_sizeAtOpen(sizeAtOpen) {}
    ~PosixFile() override { ::close(m_fd); }

    Result<int64_t> size() override
    {
        // The engines ask for the length right after the open, which has just looked; a
        // later call (a check that the length held) looks again.
        if (const int64_t known = m_sizeAtOpen.exchange(-1); known >= 0)
            return known;
        struct stat st
        {};
        if (::fstat(m_fd, &st) != 0)
            return errorFromErrno(errno);
        return int64_t(st.st_size);
    }

    Result<int64_t> readAt(int64_t offset, std::span<uint8_t> data) override
    {
        int64_t got = 0;
        while (got < int64_t(data.size())) {
            const ssize_t n = ::pread(m_fd, data.data() + got, data.size() - got, offset + got);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errorFromErrno(errno);
            }
            if (n == 0)
                break;
            got += n;
        }
        return got;
    }

    Status writeAt(int64_t offset, std::span<const uint8_t> data) override
    {
        m_sizeAtOpen = -1; // a write may lengthen the file
        size_t put = 0;
        while (put < data.size()) {
            const ssize_t n = ::pwrite(m_fd, data.data() + put, data.size() - put, offset + put);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errorFromErrno(errno);
            }
            put += size_t(n);
        }
        return {};
    }

    Status sync() override
    {
        if (::fsync(m_fd) != 0)
            return errorFromErrno(errno);
        return {};
    }

    Status startWriting(int64_t offset, int64_t length) override
    {
        return syncRange(offset, length, SYNC_FILE_RANGE_WRITE);
    }

    Status waitWritten(int64_t offset, int64_t length) override
    {
        return syncRange(offset, length,
                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                             SYNC_FILE_RANGE_WAIT_AFTER);
    }

    Status syncFileSystem() override
    {
        if (::syncfs(m_fd) != 0)
            return errorFromErrno(errno);
        return {};
    }

    Status resize(int64_t length) override
    {
        m_sizeAtOpen = -1;
        int result;
        do {
            result = ::ftruncate(m_fd, off_t(length));
        } while (result != 0 && errno == EINTR);
        if (result != 0)
            return errorFromErrno(errno);
        return {};
    }

    std::optional<FileIdentity> identity() override
    {
        struct stat st
        {};
        if (::fstat(m_fd, &st) != 0)
            return std::nullopt;
        return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    }

    std::optional<DurableIdentity> durableIdentity() override
    {
        struct stat st
        {};
        struct statfs fs
        {};
        if (::fstat(m_fd, &st) != 0 || ::fstatfs(m_fd, &fs) != 0)
            return std::nullopt;
        // The file system id comes from the UUID on the file systems that have one; where it
        // is zero the device number is all there is.
        uint64_t id = 0;
        static_assert(sizeof fs.f_fsid == 8);
        std::memcpy(&id, &fs.f_fsid, 8);
        if (id == 0)
            id = uint64_t(st.st_dev);
        return DurableIdentity{id, 0, uint64_t(st.st_ino)};
    }

    int descriptor() const { return m_fd; }

private:
    Status syncRange(int64_t offset, int64_t length, unsigned flags)
    {
        int result;
        do {
            result = ::sync_file_range(m_fd, offset, length, flags);
        } while (result != 0 && errno == EINTR);
        // A file system without it (or an older kernel) leaves the flush to sync().
        if (result != 0 && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL &&
            errno != ESPIPE)
            return errorFromErrno(errno);
        return {};
    }

    int m_fd;
    std::atomic<int64_t> m_sizeAtOpen; // writes and reads come from several threads
};

/// The process's umask, read without changing it where the kernel tells it.
mode_t readUmask()
{
    // readAll, not a loop on atEnd(): the kernel's files have no size, so atEnd() is true at once.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

/// The umask, read once: the program never changes it, and reading it for every archive of a
/// command over many files cost more than writing the archive.
mode_t processUmask()
{
    static const mode_t mask = readUmask();
    return mask;
}

class PosixFileSystem final : public FileSystem
{
public:
    Result<std::unique_ptr<RandomAccessFile>> open(const QString &path, OpenMode mode) override
    {
        const QByteArray name = encodeNativeName(path);
        // Non-blocking, so that a named pipe is refused below instead of hanging the open.
        const int flags = (mode == OpenMode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
        int fd;
        do {
            fd = ::open(name.constData(), flags);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return errorFromErrno(errno);
        struct stat st
        {};
        if (::fstat(fd, &st) != 0) {
            const int code = errno;
            ::close(fd);
            return errorFromErrno(code);
        }
        if (std::optional<EngineError> refused = notWorkable(st)) {
            ::close(fd);
            return *refused;
        }
        if (Status locked = lockWhole(fd, mode); !locked.ok()) {
            ::close(fd);
            return locked.error();
        }
        return std::unique_ptr<RandomAccessFile>(
            std::make_unique<PosixFile>(fd, int64_t(st.st_size)));
    }

    Status remove(const QString &path) override
    {
        if (::unlink(encodeNativeName(path).constData()) != 0)
            return errorFromErrno(errno);
        return {};
    }

    Result<std::unique_ptr<RandomAccessFile>> create(const QString &path) override
    {
        const QByteArray name = encodeNativeName(path);
        int fd;
        do {
            fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return errorFromErrno(errno);
        return std::unique_ptr<RandomAccessFile>(std::make_unique<PosixFile>(fd));
    }

    Status rename(const QString &from, const QString &to) override
    {
        if (::rename(encodeNativeName(from).constData(), encodeNativeName(to).constData()) != 0)
            return errorFromErrno(errno);
        return {};
    }

    Status renameWithoutReplacing(const QString &from, const QString &to) override
    {
        const QByteArray source = encodeNativeName(from);
        const QByteArray target = encodeNativeName(to);
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                        RENAME_NOREPLACE) == 0)
            return {};
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errorFromErrno(errno);
        // A file system without the flag: a second name, which fails where one exists, and
        // the old name removed.
        if (::link(source.constData(), target.constData()) == 0) {
            if (::unlink(source.constData()) == 0)
                return {};
            const int code = errno;
            (void)::unlink(target.constData());
            return errorFromErrno(code);
        }
        if (errno == EEXIST)
            return errorFromErrno(errno);
        // Nor hard links (FAT): look first, which a second program could race.
        struct stat st
        {};
        if (::lstat(target.constData(), &st) == 0)
            return errorFromErrno(EEXIST);
        return rename(from, to);
    }

    Result<std::unique_ptr<RandomAccessFile>> createUnnamed(const QString &folder) override
    {
        const QByteArray name = encodeNativeName(folder);
        int fd;
        do {
            fd = ::open(name.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return std::unique_ptr<RandomAccessFile>(std::make_unique<PosixFile>(fd));
        // A file system or kernel without unnamed files says so in one of these ways.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return std::unique_ptr<RandomAccessFile>();
        return errorFromErrno(errno);
    }

    Status link(RandomAccessFile &file, const QString &path) override
    {
        auto *posix = dynamic_cast<PosixFile *>(&file);
        if (!posix)
            return FileSystem::link(file, path);
        const QByteArray name = encodeNativeName(path);
        // Through /proc, which needs no privilege; AT_EMPTY_PATH where /proc is missing.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(posix->descriptor());
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
            0)
            return {};
        if (errno == ENOENT &&
            ::linkat(posix->descriptor(), "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0)
            return {};
        return errorFromErrno(errno);
    }

    Status adoptPermissions(RandomAccessFile &file, const QString &target,
                            const QString &source) override
    {
        auto *posix = dynamic_cast<PosixFile *>(&file);
        if (!posix)
            return {};
        struct stat st
        {};
        mode_t mode = 0;
        if (::stat(encodeNativeName(target).constData(), &st) == 0)
            mode = st.st_mode & 0777;
        else if (!source.isEmpty() && ::stat(encodeNativeName(source).constData(), &st) == 0)
            mode = st.st_mode & 0777 & ~processUmask();
        else
            mode = 0666 & ~processUmask();
        if (::fchmod(posix->descriptor(), mode) != 0) {
            const int code = errno;
            // FAT and its kind keep no modes; there a file goes without one.
            struct stat own
            {};
            if (::fstat(posix->descriptor(), &own) == 0) {
                const std::optional<QString> type = fileSystemTypeOfDevice(uint64_t(own.st_dev));
                if (type && fileSystemTraits(*type).withoutModes)
                    return {};
            }
            return errorFromErrno(code);
        }
        return {};
    }

    Status syncFolder(const QString &folder) override
    {
        const int fd =
            ::open(encodeNativeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return errorFromErrno(errno);
        const int result = ::fsync(fd);
        const int code = errno;
        ::close(fd);
        // Some file systems cannot flush a folder; their entries are as durable as they get.
        if (result != 0 && code != EINVAL && code != EROFS)
            return errorFromErrno(code);
        return {};
    }

    std::optional<EngineError> refusedAsTarget(const QString &path) override
    {
        struct stat st
        {};
        if (::lstat(encodeNativeName(path).constData(), &st) != 0)
            return std::nullopt;
        if (S_ISLNK(st.st_mode))
            return EngineError{ErrorNumber::InvalidArgument,
                               QStringLiteral("a symbolic link; it was left alone (name the "
                                              "file it points to, or another name)")};
        if (std::optional<EngineError> refused = notWorkable(st))
            return EngineError{refused->number,
                               refused->description + QStringLiteral("; it was left alone")};
        return std::nullopt;
    }

    bool isSymbolicLink(const QString &path) override
    {
        struct stat st
        {};
        return ::lstat(encodeNativeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    }
};

} // namespace

FileSystem &FileSystem::native()
{
    static PosixFileSystem fs;
    return fs;
}

} // namespace obscurion
