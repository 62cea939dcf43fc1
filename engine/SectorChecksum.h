// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <span>

namespace obscurion {

/// The grain of a journal's checksums: a disk writes a sector of this size whole or not at
/// all, so a write cut off by a power cut leaves every such sector either old or new.
constexpr int64_t JournalSectorSize = 512;

/// A checksum of one 512-byte sector keyed by the run's key and a random salt, and taken
/// over the sector's offset too, so that equal sectors in two places (zeros, say) do not
/// show as equal and nothing can be computed before the salt is known. It is NH (a
/// universal hash of word pairs, which the compiler turns into vector multiplies) followed
/// by a strong 64-bit mix: fast enough to run beside the rewrite without slowing it.
class SectorChecksum
{
public:
    /// No key: for the journal's own integrity check, where only torn writes matter.
    SectorChecksum();
    /// Keyed by the strengthened key and the journal's salt.
    SectorChecksum(const QByteArray &key, std::span<const uint8_t> salt);

    /// The checksum of the sector at `offset`; a last sector shorter than 512 bytes counts
    /// its missing bytes as zeros and its length apart.
    uint64_t of(int64_t offset, std::span<const uint8_t> sector) const;

    /// Checksums of the sectors of `data`, which starts at file offset `offset` (a multiple of
    /// 512); `out` holds one value per sector.
    void ofSectors(int64_t offset, std::span<const uint8_t> data, std::span<uint64_t> out) const;

    /// A value that tells whether a later key is the same as this one's, and nothing more.
    std::array<uint8_t, 16> keyCheck() const { return m_check; }

    /// A plain integrity hash of any bytes (for the journal's records).
    uint64_t ofBytes(std::span<const uint8_t> data) const;

private:
    static constexpr int Words = int(JournalSectorSize / 4);
    uint32_t m_key[Words];
    uint64_t m_finalA = 0;
    uint64_t m_finalB = 0;
    std::array<uint8_t, 16> m_check{};
};

} // namespace obscurion
