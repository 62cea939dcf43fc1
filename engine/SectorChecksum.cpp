// SPDX-License-Identifier: GPL-3.0-or-later
#include "SectorChecksum.h"

#include <QCryptographicHash>

#include <cstring>

namespace obscurion {

namespace {

// Each xor-shift and each multiplication by an odd constant can be inverted, so different inputs
// never give the same output. Zero stays zero.
uint64_t mix64(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

/// NH over 128 words: the sum of (m[2i] + k[2i]) * (m[2i+1] + k[2i+1]), the additions
/// 32-bit, the products and the sum 64-bit.
uint64_t nh(const uint8_t *sector, const uint32_t *key)
{
    uint32_t m[JournalSectorSize / 4];
    // Copying sidesteps the alignment of the input. The words are in the machine's byte order, and
    // so the checksum depends on it.
    std::memcpy(m, sector, sizeof m);
    uint64_t sum = 0;
    for (int i = 0; i < int(JournalSectorSize / 4); i += 2)
        sum += uint64_t(uint32_t(m[i] + key[i])) * uint64_t(uint32_t(m[i + 1] + key[i + 1]));
    return sum;
}

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace

SectorChecksum::SectorChecksum()
{
    // A fixed key from a fixed text: integrity only.
    QByteArray stream;
    // The words take 512 bytes and the two final values 16, so 528 are needed; at 32 bytes a
    // digest the loop runs 17 times, and the last 16 bytes go unused.
    for (int block = 0; stream.size() < int(sizeof m_key) + 16; ++block)
        stream += sha256("obscurion journal integrity " + QByteArray::number(block));
    std::memcpy(m_key, stream.constData(), sizeof m_key);
    std::memcpy(&m_finalA, stream.constData() + sizeof m_key, 8);
    std::memcpy(&m_finalB, stream.constData() + sizeof m_key + 8, 8);
}

SectorChecksum::SectorChecksum(const QByteArray &key, std::span<const uint8_t> salt)
{
    const QByteArray saltBytes(reinterpret_cast<const char *>(salt.data()), qsizetype(salt.size()));
    // Salt and key are joined with no length between them, so the split is unambiguous only while
    // the salt's length is fixed.
    const QByteArray root = sha256(QByteArray("obscurion journal key") + char(0) + saltBytes + key);
    QByteArray stream;
    for (int block = 0; stream.size() < int(sizeof m_key) + 16; ++block)
        stream += sha256(root + "sector key " + QByteArray::number(block));
    std::memcpy(m_key, stream.constData(), sizeof m_key);
    std::memcpy(&m_finalA, stream.constData() + sizeof m_key, 8);
    std::memcpy(&m_finalB, stream.constData() + sizeof m_key + 8, 8);
    // The check value has a label of its own under the root, so it repeats no part of the sector
    // key stream. Half of the digest is kept.
    const QByteArray check = sha256(root + "key check");
    std::memcpy(m_check.data(), check.constData(), m_check.size());
}

uint64_t SectorChecksum::of(int64_t offset, std::span<const uint8_t> sector) const
{
    uint64_t h;
    uint64_t length = uint64_t(JournalSectorSize);
    if (sector.size() >= size_t(JournalSectorSize)) {
        h = nh(sector.data(), m_key);
    } else {
        uint8_t padded[JournalSectorSize] = {};
        std::memcpy(padded, sector.data(), sector.size());
        h = nh(padded, m_key);
        length = sector.size();
    }
    // The length sits from bit 52 up, clear of any offset below 2^52. It tells a short sector from
    // a full one that really ends in zeros, which the padding alone would make equal.
    return mix64(h ^ m_finalA ^ mix64(uint64_t(offset) ^ (length << 52) ^ m_finalB));
}

void SectorChecksum::ofSectors(int64_t offset, std::span<const uint8_t> data,
                               std::span<uint64_t> out) const
{
    size_t at = 0;
    // Stops at whichever runs out first, leaving spare entries of out untouched. 1000 bytes fill
    // two entries, for 512 and 488 bytes.
    for (size_t i = 0; i < out.size() && at < data.size(); ++i) {
        const size_t n = std::min<size_t>(size_t(JournalSectorSize), data.size() - at);
        out[i] = of(offset + int64_t(at), data.subspan(at, n));
        at += n;
    }
}

uint64_t SectorChecksum::ofBytes(std::span<const uint8_t> data) const
{
    // Starting from the total size and chaining every sector through the mix makes the result
    // depend on length and order.
    uint64_t h = mix64(data.size() ^ m_finalB);
    size_t at = 0;
    int64_t index = 0;
    // The body runs once even for empty data, which is hashed as one sector of length 0. The
    // sector's index, not its byte offset, goes in as the position.
    do {
        const size_t n = std::min<size_t>(size_t(JournalSectorSize), data.size() - at);
        h = mix64(h ^ of(index++, data.subspan(at, n)));
        at += n;
    } while (at < data.size());
    return h;
}

} // namespace obscurion
