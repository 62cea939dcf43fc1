// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the archive marker reader over any bytes, as the head of a file.
#include "ArchiveMarker.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace obscurion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<uint32_t> version =
        archiveFormatVersion(std::span<const uint8_t>(data, size));
    if (!version)
        return 0;
    // A version found is one that the bytes hold: the marker's name, then the number.
    char marker[ArchiveMarkerNameSize + 4] = {};
    std::memcpy(marker, ArchiveMarkerName, sizeof ArchiveMarkerName - 1);
    for (int i = 0; i < 4; ++i)
        marker[ArchiveMarkerNameSize + i] = char(*version >> (8 * i));
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    if (bytes.find(std::string_view(marker, sizeof marker)) == std::string_view::npos)
        std::abort();
    return 0;
}
