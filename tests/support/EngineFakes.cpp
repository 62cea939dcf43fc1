// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFakes.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace obscurion::testing {

namespace {

/// Sets or clears the file's immutable flag, as chattr does, through the file system's own
/// call (a chattr process would fork the test, which ThreadSanitizer cannot follow).
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

ImmutableFile::ImmutableFile(const QString &path) : m_path(path), m_ok(setImmutable(path, true)) {}

ImmutableFile::~ImmutableFile()
{
    if (m_ok)
        (void)setImmutable(m_path, false);
}

} // namespace obscurion::testing
