// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ByteTotal.h"
#include "CryptFile.h"

#include <array>

namespace obscurion {

/// The four XOR lanes of a byte string taken as groups of four bytes; missing bytes of the
/// last group count as 0.
class ChecksumLanes
{
public:
    /// Adds bytes that start at a multiple of 4 from the start of the file.
    void add(const uint8_t *data, size_t n);
    QString text() const;
    /// The lanes as one word, lane k in bits 8k to 8k + 7.
    uint32_t word() const;
    /// Adds the lanes (as word() gives them) of another stretch that starts at a multiple of 4.
    void addWord(uint32_t word);
    std::array<uint8_t, 4> lanes() const { return m_lanes; }

private:
    std::array<uint8_t, 4> m_lanes{};
};

/// A file's checksum and its length.
struct Checksum
{
    ChecksumLanes lanes;
    int64_t length = 0;
    /// "L0/L1/L2/L3" in upper-case hexadecimal without leading zeros.
    QString text() const { return lanes.text(); }
};

/// The checksum of the file at `path`, opened for reading only. A stop carries the checksum
/// of the groups read so far. The file's length is added to the byte total, also after a
/// stop or a failure to read (0 for a file that could not be opened); a failure to add is
/// ignored.
Outcome<Checksum> FileChecksum(const QString &path, ByteTotal &total, EngineContext context);

} // namespace obscurion
