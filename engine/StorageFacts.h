// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineError.h"
#include "FileSystemType.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace obscurion {

/// What the storage under a file does with bytes written over the file's own: whether they
/// reach the blocks that hold its data, and whether a rewrite in place fits.
struct StorageFacts
{
    QString fileSystemType; // empty when unknown
    FileSystemTraits traits;
    /// Whether some of the file's blocks are shared with another file or a snapshot
    /// (reflinked copies, snapshots, deduplication); nothing when the system cannot tell.
    std::optional<bool> sharedExtents;
    /// Whether the device under the file is a spinning disk (false: an SSD or flash drive,
    /// whose firmware writes every block to a new place); nothing when there is no block
    /// device under it or it cannot be told.
    std::optional<bool> rotational;
    int64_t length = 0;
    /// The bytes the file takes on the disk; below the length for a file with holes. -1 when
    /// unknown.
    int64_t allocatedBytes = -1;
    /// The bytes of its file system free to this user; -1 when unknown.
    int64_t freeBytes = -1;
    /// Windows: the file's attributes and, for a reparse point, its tag (0 elsewhere).
    uint32_t windowsAttributes = 0;
    uint32_t reparseTag = 0;
    /// Windows: whether the volume keeps shadow copies (old versions of its files).
    std::optional<bool> shadowCopies;
};

/// The facts of the file at `path` (following a final symbolic link), as far as the system
/// tells them; nothing when the file cannot be examined.
std::optional<StorageFacts> storageFactsOf(const QString &path);

/// Why an overwrite in place may not reach the file's old data, one short reason each
/// ("btrfs writes changed blocks to new places (copy-on-write)"); empty when nothing says so.
QStringList overwriteWarnings(const StorageFacts &facts);

/// Refuses, before anything changes, an in-place rewrite of `length` bytes that the storage
/// cannot take: on copy-on-write storage (a copy-on-write file system or shared blocks)
/// every rewritten byte needs new space, and the holes of a sparse file need space as they
/// are written. Unknown facts refuse nothing.
Status checkRewriteFits(const StorageFacts &facts, int64_t length);
Status checkRewriteFits(const QString &path, int64_t length);

/// The parts the system gives as raw values, for each platform's half.
namespace storage {
/// FIEMAP's flag of an extent shared with another file.
constexpr uint32_t ExtentShared = 0x2000;
/// Whether extents of these flags (all the file's, OR'ed together) are shared.
bool extentsShared(uint32_t flags);
/// The contents of a block device's queue/rotational file: "1" spinning, "0" not.
std::optional<bool> rotationalFromText(const QByteArray &text);

/// The Windows file attributes and reparse tags the overwrite does not get past.
namespace windows {
constexpr uint32_t Sparse = 0x200;
constexpr uint32_t ReparsePoint = 0x400;
constexpr uint32_t Compressed = 0x800;
constexpr uint32_t Offline = 0x1000;
constexpr uint32_t Encrypted = 0x4000;
constexpr uint32_t RecallOnOpen = 0x40000;
constexpr uint32_t RecallOnDataAccess = 0x400000;
constexpr uint32_t TagDedup = 0x80000013;
constexpr uint32_t TagWof = 0x80000017;   // compact /EXE and other system compression
constexpr uint32_t TagCloud = 0x9000001A; // OneDrive and other cloud files; 0x9000F01A mask
constexpr uint32_t TagCloudMask = 0xFFFF0FFF;
constexpr uint32_t TagOneDrive = 0x80000021;
} // namespace windows
} // namespace storage

} // namespace obscurion
