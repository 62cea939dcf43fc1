// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ByteTotal.h"
#include "CryptFile.h"

#include <span>

namespace obscurion {

/// What a shred did to the file besides its outcome.
struct ShredDetails
{
    /// The name the file has now: its own, or the random name it was given before its
    /// deletion when the deletion failed.
    QString nameNow;
    /// Whether the overwrite was written to the disk (so a failure after it left the file
    /// overwritten).
    bool overwritten = false;
};

/// Overwrites the file at `path` with the generator's bytes after reset (the same bytes for
/// every file), flushes them to the disk, renames the file to a random name of the same
/// length in its folder (so the folder keeps no trace of the old name), deletes it and adds
/// its length to the byte total. A stop during the overwrite ends it early; the file is
/// flushed and deleted all the same, and the outcome says it was stopped. A stop during the
/// flush or the deletion changes nothing: the file is done. Done or stopped, the outcome
/// carries the file's length.
Outcome<int64_t> ShredFile(const QString &path, ByteTotal &total, EngineContext context,
                           ShredDetails &details);
Outcome<int64_t> ShredFile(const QString &path, ByteTotal &total, EngineContext context);

/// A name of `length` letters and digits drawn from the system's random source.
QString randomFileName(qsizetype length);

/// The overwrite bytes: byte p is the top 8 bits of the state after p + 1 steps from the
/// reset. They repeat every 2^24 bytes.
std::span<const uint8_t> shredPattern();

} // namespace obscurion
