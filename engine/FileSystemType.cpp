// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSystemType.h"

#include <QStringList>

namespace obscurion {

namespace {

// Sorts file systems into traits by looking their type names up in fixed lists, and turns the
// numbers of statfs into such names. The two lookups share no state, but a name that the second
// gives can be passed to the first, so both must spell it alike. A name in none of the lists keeps
// its traits false, as "ext4" and plain "fuse" do.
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
    // The lists are in lower case and compared exactly, so "NTFS" as Windows reports it has to
    // become "ntfs" first.
    const QString name = typeName.toLower();
    // "fuse.sshfs": the part after the dot names what FUSE serves.
    const QString served = name.startsWith(QLatin1String("fuse.")) ? name.mid(5) : name;
    FileSystemTraits t;
    // Compared with the whole name, not the part served: a FUSE file system that ends in ".proc"
    // is not the kernel's own.
    t.pseudo = among(name, {"proc",     "sysfs",     "debugfs",    "tracefs",   "securityfs",
                            "efivarfs", "configfs",  "cgroup",     "cgroup2",   "pstore",
                            "bpf",      "devpts",    "mqueue",     "hugetlbfs", "binfmt_misc",
                            "fusectl",  "autofs",    "rpc_pipefs", "nsfs",      "selinuxfs",
                            "smackfs",  "apparmorfs"});
    // "fuseblk" has no dot and so does not tell what it serves; it counts as holding no modes.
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

// ext2, ext3 and ext4 share the number 0xEF53, so each of them comes back as "ext4".
QString fileSystemNameOfMagic(uint64_t magic)
{
    struct Known
    {
        uint64_t magic;
        const char *name;
    };
    static constexpr Known Names[] = {
        {0xEF53, "ext4"},         {0x58465342, "xfs"},     {0x9123683E, "btrfs"},
        {0xCA451A4E, "bcachefs"}, {0x2FC12FC1, "zfs"},     {0xF2F52010, "f2fs"},
        {0x72B6, "jffs2"},        {0x24051905, "ubifs"},   {0x3434, "nilfs2"},
        {0x01021994, "tmpfs"},    {0x858458F6, "ramfs"},   {0x6969, "nfs"},
        {0xFF534D42, "cifs"},     {0xFE534D42, "smb3"},    {0x01021997, "9p"},
        {0x794C7630, "overlay"},  {0x65735546, "fuse"},    {0x4D44, "vfat"},
        {0x2011BAB0, "exfat"},    {0x5346544E, "ntfs"},    {0x7366746E, "ntfs3"},
        {0x73717368, "squashfs"}, {0x9FA0, "proc"},        {0x62656572, "sysfs"},
        {0x64626720, "debugfs"},  {0x74726163, "tracefs"}, {0x63677270, "cgroup2"},
        {0x6E736673, "nsfs"},     {0x1CD1, "devpts"},      {0x00C36400, "ceph"},
        {0x517B, "smbfs"},        {0x5346414F, "afs"},
    };
    for (const Known &k : Names)
        if (k.magic == magic)
            return QString::fromLatin1(k.name);
    // mountInfoOf() takes the empty name as no answer rather than as a type.
    return {};
}

} // namespace obscurion
