// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include "BlockBuffer.h"
#include <cstdint>
#include <memory>
#include <span>

namespace obscurion {

/// The cipher's keystream for one key and one file length.
///
/// Byte j (0-based) is key[floor(r * K)] where r is the (j+1)-th draw after
/// reset(ResetNumber) and mix(L XOR k). A keystream byte depends only on the generator's
/// state, and the generator runs through all 2^24 states before it repeats, so the stream
/// repeats every 2^24 bytes: it is computed once into a table of at most 16 MiB and then
/// applied to any stretch of the file with wide XORs.
///
/// The table is made in segments, each started from the seed by the generator's jump-ahead:
/// threads of the pool fill them in file order from the start, and apply() fills a segment it
/// needs that no one has taken yet, so the first block waits for its own segment only.
class Keystream
{
public:
    static constexpr int64_t Period = int64_t(1) << 24;

    /// Check ok() before use: the table may not fit in memory.
    Keystream(const QByteArray &key, int64_t length);
    /// Waits for the threads that fill the table.
    ~Keystream();
    Keystream(const Keystream &) = delete;
    Keystream &operator=(const Keystream &) = delete;

    /// False when the table could not be allocated; apply() would then leave data as it is.
    bool ok() const { return m_ok; }

    /// XORs data, which sits at byte offset `offset` of the file, with the stream. Safe to
    /// call from several threads at once.
    void apply(int64_t offset, std::span<uint8_t> data) const;

    /// The generator state right after reset and mix, before the first draw.
    uint32_t seedState() const { return m_seedState; }

    /// The XOR of all key bytes.
    static uint8_t keyCheckByte(const QByteArray &key);
    /// The generator state after reset(ResetNumber) and mix(length XOR check byte).
    static uint32_t seedStateFor(const QByteArray &key, int64_t length);

private:
    struct Segments;
    /// Makes sure the table holds [begin, end).
    void ensure(int64_t begin, int64_t end) const;
    void fill(int64_t begin, int64_t end) const;

    uint32_t m_seedState;
    QByteArray m_key;
    BlockBuffer m_table{0};
    bool m_ok = true;
    std::unique_ptr<Segments> m_segments; // null once the whole table was made at once
};

/// dst ^= src, byte by byte, with wide words.
void xorInto(uint8_t *dst, const uint8_t *src, size_t n);

} // namespace obscurion
