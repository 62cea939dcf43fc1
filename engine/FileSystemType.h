// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace obscurion {

/// What the engines need to know of the file system that holds a file, told by its type's
/// name as the system reports it ("ext4", "btrfs", "proc", "fuse.sshfs", "fuseblk", on
/// Windows "NTFS", "FAT32", "exFAT", "ReFS").
struct FileSystemTraits
{
    /// The kernel's own files (proc, sysfs ...): their lengths are no lengths, and writing
    /// them changes settings of the kernel or the firmware.
    bool pseudo = false;
    /// Holds no Unix modes (FAT, exFAT, NTFS through FUSE): a chmod there fails or is lost.
    bool withoutModes = false;
    /// Writes a rewritten block to a new place, so a rewrite needs free space and an
    /// overwrite does not reach the old data.
    bool copyOnWrite = false;
    /// Log-structured or flash file systems, which also write new data elsewhere.
    bool logStructured = false;
    /// Files in memory, whose pages the system may have put in swap.
    bool inMemory = false;
    /// A network file system: the server decides where the bytes go.
    bool network = false;
    /// A union of layers; the lower layer is never written.
    bool layered = false;
};

/// The traits of a file system type name; an unknown name has none of them.
FileSystemTraits fileSystemTraits(const QString &typeName);

/// The type name of the file system that holds `path` (following a final symbolic link),
/// or nothing when the path cannot be examined.
std::optional<QString> fileSystemTypeOf(const QString &path);

/// POSIX systems: the type name of the file system on the device with this number (st_dev
/// of a stat), or nothing when no mount shows it. The mount table is read once and read
/// again only when the system says that the mounts changed, so many files cost one read.
std::optional<QString> fileSystemTypeOfDevice(uint64_t device);

/// Where a file system is mounted from, as the mount table tells it.
struct MountInfo
{
    QString type;   // as fileSystemTypeOf() gives it
    QString source; // the device ("/dev/sda1", "/dev/loop3"), or a server's or a pseudo name
};

/// The mount of the file system that holds `path`; on Windows the volume's type alone.
std::optional<MountInfo> mountInfoOf(const QString &path);

/// The type name of a Linux file system magic number (statfs' f_type), for when the mount
/// table cannot be read; empty for an unknown number.
QString fileSystemNameOfMagic(uint64_t magic);

} // namespace obscurion
