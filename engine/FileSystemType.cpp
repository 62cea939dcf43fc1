// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSystemType.h"

#include <QStringList>

namespace obscurion {

namespace {

bool among(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

} // namespace

FileSystemTraits fileSystemTraits(const QString &typeName)
{
    const QString name = typeName.toLower();
    // "fuse.sshfs": the part after the dot names what FUSE serves.
    const QString served = name.startsWith(QLatin1String("fuse.")) ? name.mid(5) : name;
    FileSystemTraits t;
    t.pseudo = among(name, {"proc",     "sysfs",     "debugfs",    "tracefs",   "securityfs",
                            "efivarfs", "configfs",  "cgroup",     "cgroup2",   "pstore",
                            "bpf",      "devpts",    "mqueue",     "hugetlbfs", "binfmt_misc",
                            "fusectl",  "autofs",    "rpc_pipefs", "nsfs",      "selinuxfs",
                            "smackfs",  "apparmorfs"});
    t.withoutModes =
        among(served, {"vfat", "msdos", "fat", "fat12", "fat16", "fat32", "exfat", "fusefat",
                       "fuseblk", "ntfs", "ntfs3", "ntfs-3g", "exfat-fuse", "umsdos"});
    t.copyOnWrite = among(served, {"btrfs", "bcachefs", "zfs", "refs"});
    t.logStructured =
        among(served, {"f2fs", "jffs2", "ubifs", "nilfs2", "yaffs", "yaffs2", "logfs"});
    t.inMemory = among(name, {"tmpfs", "ramfs", "devtmpfs", "shm"});
    t.network = among(served, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "9p", "afs", "ceph",
                               "glusterfs", "davfs", "ncpfs", "coda", "lustre", "gcsfuse", "s3fs",
                               "rclone"});
    t.layered = among(served, {"overlay", "overlayfs", "aufs", "unionfs", "mergerfs"});
    return t;
}

} // namespace obscurion
