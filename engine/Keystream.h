// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include "BlockBuffer.h"
#include <cstdint>
#include <span>

namespace obscurion {

/// The cipher's keystream for one key and one file length.
///
/// Byte j (0-based) is key[floor(r * K)] where r is the (j+1)-th draw after
/// reset(ResetNumber) and mix(L XOR k). A keystream byte depends only on the generator's
/// state, and the generator runs through all 2^24 states before it repeats, so the stream
/// repeats every 2^24 bytes: it is computed once into a table of at most 16 MiB and then
/// applied to any stretch of the file with wide XORs.
class Keystream
{
public:
    static constexpr int64_t Period = int64_t(1) << 24;

    /// Check ok() before use: the table may not fit in memory.
    Keystream(const QByteArray &key, int64_t length);

    /// False when the table could not be allocated; apply() would then leave data as it is.
    bool ok() const { return m_ok; }

    /// XORs data, which sits at byte offset `offset` of the file, with the stream.
    void apply(int64_t offset, std::span<uint8_t> data) const;

    /// The generator state right after reset and mix, before the first draw.
    uint32_t seedState() const { return m_seedState; }

    /// The XOR of all key bytes.
    static uint8_t keyCheckByte(const QByteArray &key);
    /// The generator state after reset(ResetNumber) and mix(length XOR check byte).
    static uint32_t seedStateFor(const QByteArray &key, int64_t length);

private:
    uint32_t m_seedState;
    BlockBuffer m_table{0};
    bool m_ok = true;
};

/// dst ^= src, byte by byte, with wide words.
void xorInto(uint8_t *dst, const uint8_t *src, size_t n);

} // namespace obscurion
