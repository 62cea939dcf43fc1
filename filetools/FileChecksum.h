// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ByteTotal.h"
#include "CryptFile.h"

#include <array>
#include <optional>

namespace obscurion {

struct ChecksumResult
{
    /// "L0/L1/L2/L3" in upper-case hexadecimal without leading zeros.
    QString text;
    /// The file's length (0 when it could not be opened).
    int64_t length = 0;
    /// Set when the file could not be read; the text then covers what was read (for a file
    /// that could not be opened, "0/0/0/0").
    std::optional<EngineError> error;
    bool stopped = false;
};

/// The four XOR lanes of a byte string taken as groups of four bytes; missing bytes of the
/// last group count as 0.
class ChecksumLanes
{
public:
    /// Adds bytes that start at a multiple of 4 from the start of the file.
    void add(const uint8_t *data, size_t n);
    QString text() const;
    std::array<uint8_t, 4> lanes() const { return m_lanes; }

private:
    std::array<uint8_t, 4> m_lanes{};
};

/// The checksum of the file at `path`, opened for reading only. Its length is added to the
/// byte total, also after a stop; a failure to add is ignored.
ChecksumResult FileChecksum(const QString &path, ByteTotal &total, EngineContext context);

} // namespace obscurion
