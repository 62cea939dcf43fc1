// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ByteTotal.h"
#include "CryptFile.h"

#include <span>

namespace obscurion {

/// Overwrites the file at `path` with the generator's bytes after reset (the same bytes for
/// every file), flushes them to the disk, deletes the file and adds its length to the byte
/// total. A stop ends the overwrite early; the file is deleted all the same, and the outcome
/// says it was stopped. Done or stopped, the outcome carries the file's length.
Outcome<int64_t> ShredFile(const QString &path, ByteTotal &total, EngineContext context);

/// The overwrite bytes: byte p is the top 8 bits of the state after p + 1 steps from the
/// reset. They repeat every 2^24 bytes.
std::span<const uint8_t> shredPattern();

} // namespace obscurion
