// SPDX-License-Identifier: GPL-3.0-or-later
// The volumes a Linux file manager shows: the system's pseudo file systems, its own folders
// and the bind mounts that containers and sandboxes make are not places a user opens.
#include "Volumes.h"

#include <QDir>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>

namespace obscurion {

namespace {
// File systems that hold no files of the user.
bool isSystemFileSystem(const QByteArray &type)
{
    static const QSet<QByteArray> system = {
        "autofs",          "binfmt_misc", "bpf",        "cgroup",   "cgroup2",    "configfs",
        "debugfs",         "devpts",      "devtmpfs",   "efivarfs", "fusectl",    "hugetlbfs",
        "mqueue",          "nsfs",        "proc",       "pstore",   "rpc_pipefs", "securityfs",
        "selinuxfs",       "squashfs",    "sysfs",      "tracefs",  "overlay",    "nfsd",
        "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "none"};
    return system.contains(type);
}

bool isMemoryFileSystem(const QByteArray &type)
{
    return type == "tmpfs" || type == "ramfs";
}

// A memory file system this small is the system's own (a lock or run folder, a sandbox's
// placeholder), not a RAM disk someone made to work in.
constexpr qint64 SmallestListedMemoryFileSystem = 64 * 1024 * 1024;

bool isInside(const QString &path, const QString &folder)
{
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

bool isUserMountFolder(const QString &path)
{
    return isInside(path, QStringLiteral("/media")) ||
           isInside(path, QStringLiteral("/run/media")) || isInside(path, QStringLiteral("/mnt"));
}

// The system's own folders: what is mounted there belongs to the system.
bool isSystemFolder(const QString &path)
{
    static const QStringList system = {
        QStringLiteral("/proc"),  QStringLiteral("/sys"),  QStringLiteral("/dev"),
        QStringLiteral("/run"),   QStringLiteral("/boot"), QStringLiteral("/efi"),
        QStringLiteral("/etc"),   QStringLiteral("/usr"),  QStringLiteral("/var"),
        QStringLiteral("/snap"),  QStringLiteral("/tmp"),  QStringLiteral("/opt"),
        QStringLiteral("/bin"),   QStringLiteral("/sbin"), QStringLiteral("/lib"),
        QStringLiteral("/lib64"), QStringLiteral("/srv"),  QStringLiteral("/root")};
    return std::any_of(system.begin(), system.end(), [&](const QString &folder) {
        return path == folder || isInside(path, folder);
    });
}

// The folder that holds the users' homes: what is mounted there is every user's home,
// reached through the home folder itself.
bool isHomesFolder(const QString &path)
{
    return path == QLatin1String("/home");
}

bool isInHome(const QString &path, const QString &home)
{
    return !home.isEmpty() && home != QLatin1String("/") && isInside(path, home);
}

// A hidden folder somewhere along the path, where programs keep mounts of their own.
bool isHidden(const QString &path)
{
    return path.contains(QLatin1String("/."));
}
} // namespace

QStringList chooseUserVolumes(const QList<MountRecord> &mounts, const QString &home)
{
    const QString root = QStringLiteral("/");
    const QString cleanHome = home.isEmpty() ? QString() : QDir::cleanPath(home);
    QStringList volumes;
    QSet<QByteArray> devicesListed;
    for (const MountRecord &mount : mounts) {
        const QString path = QDir::cleanPath(mount.rootPath);
        if (path == root) {
            devicesListed.insert(mount.device + '\0' + mount.subvolume);
            continue;
        }
        if (path.isEmpty() || path == cleanHome || isHomesFolder(path) || isHidden(path) ||
            isSystemFileSystem(mount.fileSystemType))
            continue;
        if (isMemoryFileSystem(mount.fileSystemType) &&
            mount.bytesTotal < SmallestListedMemoryFileSystem)
            continue;
        const bool blockDevice = mount.device.startsWith("/dev/");
        const bool wanted = isUserMountFolder(path) || isInHome(path, cleanHome) ||
                            (blockDevice && !isSystemFolder(path));
        if (!wanted)
            continue;
        volumes.append(path);
    }
    std::sort(volumes.begin(), volumes.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    volumes.removeDuplicates();

    // A device mounted twice (a bind mount) is listed once, under its first place in
    // name order; the root's device counts as listed.
    QStringList unique;
    for (const QString &path : volumes) {
        const auto mount = std::find_if(mounts.begin(), mounts.end(), [&](const MountRecord &m) {
            return QDir::cleanPath(m.rootPath) == path;
        });
        const QByteArray key = mount->device + '\0' + mount->subvolume;
        if (mount->device.startsWith("/dev/") && devicesListed.contains(key))
            continue;
        devicesListed.insert(key);
        unique.append(path);
    }

    QStringList chosen{root};
    if (!cleanHome.isEmpty() && cleanHome != root)
        chosen.append(cleanHome);
    return chosen + unique;
}

QStringList userVolumes()
{
    QList<MountRecord> mounts;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid())
            mounts.append({volume.rootPath(), volume.device(), volume.fileSystemType(),
                           volume.subvolume(), volume.bytesTotal()});
    }
    return chooseUserVolumes(mounts, QDir::homePath());
}

} // namespace obscurion
