// SPDX-License-Identifier: GPL-3.0-or-later
// The file system type of a path, from the mount table the kernel shows this process.
#include "FileSystemType.h"

#include "NativeName.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace obscurion {

namespace {

/// The types of the mounted devices, kept until the mounts change: the kernel marks the
/// open mount table readable with priority (POLLPRI) after every change, and reading it
/// through the same descriptor starts the watch again.
class MountTable
{
public:
    std::optional<QString> typeOf(dev_t device)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd < 0) {
            m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
            if (m_fd < 0)
                return std::nullopt;
            m_known = false;
        }
        pollfd watch{m_fd, POLLPRI, 0};
        if (::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLPRI | POLLERR)))
            m_known = false;
        if (!m_known && !reload())
            return std::nullopt;
        const auto found = m_types.find(device);
        if (found == m_types.end())
            return std::nullopt;
        return found->second;
    }

private:
    bool reload()
    {
        m_types.clear();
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
        // "major:minor" of the device in the third field, the type after the " - "
        // separator; the last mount of a device is the one that shows.
        for (const QByteArray &line : text.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 3)
                continue;
            const qsizetype colon = fields[2].indexOf(':');
            const int separator = fields.indexOf("-", 6);
            if (colon < 0 || separator < 0 || separator + 1 >= fields.size())
                continue;
            bool majorOk = false, minorOk = false;
            const uint majorNumber = fields[2].left(colon).toUInt(&majorOk);
            const uint minorNumber = fields[2].mid(colon + 1).toUInt(&minorOk);
            if (majorOk && minorOk)
                m_types[makedev(majorNumber, minorNumber)] =
                    QString::fromUtf8(fields[separator + 1]);
        }
        m_known = true;
        return true;
    }

    std::mutex m_mutex;
    int m_fd = -1;
    bool m_known = false;
    std::map<dev_t, QString> m_types;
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

} // namespace obscurion
