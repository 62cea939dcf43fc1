// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CryptFile.h"
#include "Keystream.h"
#include "ReplacingFile.h"

#include <functional>

namespace obscurion {

/// Which file a failed copy concerns.
enum class CopySide { Source, Target };

/// Appends `length` bytes of `source`, read from `sourceOffset` on, to `target`, XORed with
/// the keystream (byte j of the copy with byte j of the stream). Progress and stops follow
/// the engines' rule; the generator is left after the copied bytes' draws. The copy fails
/// when the source no longer ends where the copy ends (it grew or shrank meanwhile).
Status copyThroughKeystream(RandomAccessFile &source, int64_t sourceOffset, int64_t length,
                            const Keystream &stream, ReplacingFile &target,
                            const EngineContext &context, CopySide &failedSide);

/// Where copied bytes go when they go to no file: each block in order.
using ByteSink = std::function<Status(std::span<const uint8_t>)>;

/// As above, into `sink`.
Status copyThroughKeystream(RandomAccessFile &source, int64_t sourceOffset, int64_t length,
                            const Keystream &stream, const ByteSink &sink,
                            const EngineContext &context, CopySide &failedSide);

} // namespace obscurion
