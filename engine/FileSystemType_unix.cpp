// SPDX-License-Identifier: GPL-3.0-or-later
// The file system type of a path, from the mount table the kernel shows this process.
#include "FileSystemType.h"

#include "NativeName.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace obscurion {

namespace {

/// The mount table writes blanks, tabs, line breaks and backslashes as octal escapes.
QString unescaped(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QString::fromUtf8(out);
}

/// The mounts, kept until they change: the kernel marks the open mount table readable with
/// priority (POLLPRI) after every change, and reading it through the same descriptor starts
/// the watch again.
class MountTable
{
public:
    std::optional<QString> typeOf(dev_t device)
    {
        // Every file a job opens asks this, most often for the device of the file before; a
        // thread answers that from its own copy while the table stands, without the lock
        // (which threads reading a folder's small files at once would wait for in turn).
        struct Last
        {
            dev_t device = 0;
            uint64_t generation = 0;
            std::optional<QString> type;
        };
        thread_local Last last;
        const int fd = m_watchFd.load(std::memory_order_acquire);
        if (last.generation != 0 && last.device == device &&
            last.generation == m_generation.load(std::memory_order_acquire) && fd >= 0 &&
            !changedSince(fd))
            return last.type;
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!current())
            return std::nullopt;
        const auto found = m_byDevice.find(device);
        std::optional<QString> type;
        if (found != m_byDevice.end()) {
            const QString &known = m_mounts[found->second].info.type;
            type = QString(known.constData(), known.size()); // the thread's own copy
        }
        last = {device, m_generation.load(std::memory_order_relaxed), type};
        return type;
    }

    /// The mount of the device; where none has its number (btrfs gives each subvolume a
    /// number of its own), the mount whose point holds the file's real path.
    std::optional<MountInfo> mountOf(dev_t device, const QString &realPath)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!current())
            return std::nullopt;
        const auto found = m_byDevice.find(device);
        if (found != m_byDevice.end())
            return m_mounts[found->second].info;
        std::optional<MountInfo> best;
        qsizetype longest = -1;
        for (const Mount &m : m_mounts) {
            const bool holds = m.point == QLatin1String("/") || realPath == m.point ||
                               realPath.startsWith(m.point + QLatin1Char('/'));
            // The last mount on a point is the one that shows.
            if (holds && m.point.size() >= longest) {
                longest = m.point.size();
                best = m.info;
            }
        }
        return best;
    }

private:
    struct Mount
    {
        MountInfo info;
        QString point;
    };

    static bool changedSince(int fd)
    {
        pollfd watch{fd, POLLPRI, 0};
        return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLPRI | POLLERR));
    }

    bool current()
    {
        if (m_fd < 0) {
            m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
            if (m_fd < 0)
                return false;
            m_known = false;
        }
        if (changedSince(m_fd))
            m_known = false;
        if (m_known)
            return true;
        if (!reload())
            return false;
        // A new table: what the threads kept of the last one is no longer asked.
        m_generation.fetch_add(1, std::memory_order_release);
        m_watchFd.store(m_fd, std::memory_order_release);
        return true;
    }

    bool reload()
    {
        m_mounts.clear();
        m_byDevice.clear();
        QByteArray text;
        char chunk[65536];
        // The kernel reports no size for the table, so it is read to its end.
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(m_fd, chunk, sizeof chunk, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            text.append(chunk, n);
            at += n;
        }
        // "major:minor" of the device in the third field, the mount point in the fifth, the
        // type and the source after the " - " separator; the last mount of a device is the
        // one that shows.
        for (const QByteArray &line : text.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 5)
                continue;
            const qsizetype colon = fields[2].indexOf(':');
            const int separator = fields.indexOf("-", 6);
            if (colon < 0 || separator < 0 || separator + 1 >= fields.size())
                continue;
            bool majorOk = false, minorOk = false;
            const uint majorNumber = fields[2].left(colon).toUInt(&majorOk);
            const uint minorNumber = fields[2].mid(colon + 1).toUInt(&minorOk);
            if (!majorOk || !minorOk)
                continue;
            m_mounts.push_back(
                {MountInfo{QString::fromUtf8(fields[separator + 1]),
                           separator + 2 < fields.size() ? unescaped(fields[separator + 2])
                                                         : QString()},
                 unescaped(fields[4])});
            m_byDevice[makedev(majorNumber, minorNumber)] = m_mounts.size() - 1;
        }
        m_known = true;
        return true;
    }

    std::mutex m_mutex;
    int m_fd = -1;
    bool m_known = false;
    std::atomic<uint64_t> m_generation{1};
    std::atomic<int> m_watchFd{-1}; // m_fd once the table is read
    std::vector<Mount> m_mounts;
    std::map<dev_t, size_t> m_byDevice;
};

MountTable &mountTable()
{
    static MountTable table;
    return table;
}

} // namespace

std::optional<QString> fileSystemTypeOfDevice(uint64_t device)
{
    return mountTable().typeOf(dev_t(device));
}

std::optional<QString> fileSystemTypeOf(const QString &path)
{
    struct stat st
    {};
    if (::stat(encodeNativeName(path).constData(), &st) != 0)
        return std::nullopt;
    return fileSystemTypeOfDevice(uint64_t(st.st_dev));
}

std::optional<MountInfo> mountInfoOf(const QString &path)
{
    const QByteArray name = encodeNativeName(path);
    struct stat st
    {};
    if (::stat(name.constData(), &st) != 0)
        return std::nullopt;
    if (std::optional<MountInfo> mount =
            mountTable().mountOf(st.st_dev, QFileInfo(path).canonicalFilePath()))
        return mount;
    // No mount table to read (a sandbox without /proc): the kernel's number for the type.
    struct statfs fs
    {};
    if (::statfs(name.constData(), &fs) != 0)
        return std::nullopt;
    const QString type = fileSystemNameOfMagic(uint64_t(fs.f_type));
    if (type.isEmpty())
        return std::nullopt;
    return MountInfo{type, {}};
}

} // namespace obscurion
