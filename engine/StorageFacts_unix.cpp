// SPDX-License-Identifier: GPL-3.0-or-later
// The storage under a file, from the file's status, its extent map (FIEMAP), its file
// system's free space and the block device's queue in sysfs.
#include "StorageFacts.h"

#include "NativeName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

namespace obscurion {

namespace {

/// Whether any extent of the open file is shared; nothing where the file system has no
/// extent map.
std::optional<bool> sharedExtentsOf(int fd)
{
    constexpr uint32_t Batch = 64;
    std::vector<uint8_t> buffer(sizeof(fiemap) + Batch * sizeof(fiemap_extent));
    auto *map = reinterpret_cast<fiemap *>(buffer.data());
    uint64_t start = 0;
    // A file of millions of extents is asked in batches; stop at the first shared one.
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), uint8_t(0));
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = Batch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0)
            return std::nullopt;
        if (map->fm_mapped_extents == 0)
            return false;
        uint32_t flags = 0;
        bool last = false;
        for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent &e = map->fm_extents[i];
            flags |= e.fe_flags;
            last = last || (e.fe_flags & FIEMAP_EXTENT_LAST);
            start = e.fe_logical + e.fe_length;
        }
        if (storage::extentsShared(flags))
            return true;
        if (last || map->fm_mapped_extents < Batch)
            return false;
    }
}

QByteArray readSmall(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64);
}

/// The rotational flag of a block device: a partition has none of its own and takes its
/// disk's (the folder above it in sysfs).
std::optional<bool> rotationalOfDevice(dev_t device)
{
    const QString link =
        QStringLiteral("/sys/dev/block/%1:%2").arg(major(device)).arg(minor(device));
    const QString folder = QFileInfo(link).canonicalFilePath();
    if (folder.isEmpty())
        return std::nullopt;
    for (const QString &candidate : {folder, QFileInfo(folder).path()}) {
        const QString flag = candidate + QStringLiteral("/queue/rotational");
        if (QFileInfo::exists(flag))
            return storage::rotationalFromText(readSmall(flag));
    }
    return std::nullopt;
}

/// The block device a file system sits on: its own device number where that is one (ext4,
/// xfs), else the mount's source (btrfs and others number their file systems themselves).
std::optional<dev_t> blockDeviceOf(dev_t fileDevice, const QString &source)
{
    if (QFileInfo::exists(
            QStringLiteral("/sys/dev/block/%1:%2").arg(major(fileDevice)).arg(minor(fileDevice))))
        return fileDevice;
    if (!source.startsWith(QLatin1String("/dev/")))
        return std::nullopt;
    struct stat st
    {};
    if (::stat(encodeNativeName(source).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return std::nullopt;
    return st.st_rdev;
}

} // namespace

std::optional<StorageFacts> storageFactsOf(const QString &path)
{
    const QByteArray name = encodeNativeName(path);
    struct stat st
    {};
    if (::stat(name.constData(), &st) != 0)
        return std::nullopt;
    StorageFacts facts;
    facts.length = int64_t(st.st_size);
    facts.allocatedBytes = int64_t(st.st_blocks) * 512;
    struct statvfs fs
    {};
    if (::statvfs(name.constData(), &fs) == 0)
        facts.freeBytes = int64_t(fs.f_bavail) * int64_t(fs.f_frsize);

    const std::optional<MountInfo> mount = mountInfoOf(path);
    if (mount) {
        facts.fileSystemType = mount->type;
        facts.traits = fileSystemTraits(mount->type);
    }
    if (S_ISREG(st.st_mode)) {
        int fd;
        do {
            fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            facts.sharedExtents = sharedExtentsOf(fd);
            ::close(fd);
        }
    }
    if (const std::optional<dev_t> device =
            blockDeviceOf(st.st_dev, mount ? mount->source : QString()))
        facts.rotational = rotationalOfDevice(*device);
    return facts;
}

} // namespace obscurion
