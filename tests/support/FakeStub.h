// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the self-decryptor image: as long as the real one and marked as an archive
// the way the real one is, but made of pattern bytes, so tests see what the engine copies.
#pragma once

#include "ArchiveMarker.h"
#include "BuildSelfDecryptor.h"
#include "EngineFakes.h"

#include <cstring>
#include <vector>

namespace obscurion::testing {

/// A 12,288-byte image with the headers of a Windows executable, one section named as the
/// archive marker's, and the marker of `version` in it; pattern bytes elsewhere.
inline std::vector<uint8_t> markedStubImage(uint32_t version = ArchiveFormatVersion,
                                            uint32_t seed = 91)
{
    const QByteArray pattern = patternBytes(PayloadOffset, seed);
    std::vector<uint8_t> image(pattern.begin(), pattern.end());
    const auto put = [&image](size_t at, uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            image[at + size_t(i)] = uint8_t(value >> (8 * i));
    };
    constexpr size_t pe = 0x80, table = pe + 24, data = 0x400;
    image[0] = 'M';
    image[1] = 'Z';
    put(0x3C, pe, 4);
    std::memcpy(&image[pe], "PE\0\0", 4);
    put(pe + 6, 1, 2);  // one section
    put(pe + 20, 0, 2); // no optional header
    std::memset(&image[table], 0, 40);
    std::memcpy(&image[table], ArchiveMarkerSection, sizeof ArchiveMarkerSection - 1);
    put(table + 16, 0x200, 4); // its size in the file
    put(table + 20, data, 4);  // and where it lies
    std::memset(&image[data], 0, ArchiveMarkerNameSize);
    std::memcpy(&image[data], ArchiveMarkerName, sizeof ArchiveMarkerName - 1);
    put(data + ArchiveMarkerNameSize, version, 4);
    return image;
}

} // namespace obscurion::testing
