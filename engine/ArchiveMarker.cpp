// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveMarker.h"

#include <algorithm>
#include <cstring>

namespace obscurion {

namespace {

// Offsets of the executable image format that the marker is found through.
constexpr uint64_t NewHeaderPointer = 0x3C; // of the PE signature, in the MZ header
constexpr uint64_t SignatureSize = 4;
constexpr uint64_t SectionCountAt = SignatureSize + 2; // in the file header
constexpr uint64_t OptionalHeaderSizeAt = SignatureSize + 16;
constexpr uint64_t FileHeaderEnd = SignatureSize + 20;
constexpr uint64_t SectionEntrySize = 40;
constexpr uint64_t SectionNameSize = 8;
constexpr uint64_t RawSizeAt = 16; // in a section entry
constexpr uint64_t RawPointerAt = 20;
constexpr uint64_t MarkerSize = ArchiveMarkerNameSize + 4;

// Reads little-endian numbers where the whole field lies inside the bytes.
class Reader
{
public:
    explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool holds(uint64_t at, uint64_t size) const
    {
        return at <= m_bytes.size() && size <= m_bytes.size() - at;
    }

    std::optional<uint64_t> number(uint64_t at, int size) const
    {
        if (!holds(at, uint64_t(size)))
            return std::nullopt;
        uint64_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | m_bytes[at + uint64_t(i)];
        return value;
    }

    bool equals(uint64_t at, const void *expected, uint64_t size) const
    {
        return holds(at, size) && std::memcmp(m_bytes.data() + at, expected, size) == 0;
    }

private:
    std::span<const uint8_t> m_bytes;
};

} // namespace

std::optional<uint32_t> archiveFormatVersion(std::span<const uint8_t> head)
{
    const Reader image(head);
    if (!image.equals(0, "MZ", 2))
        return std::nullopt;
    const std::optional<uint64_t> pe = image.number(NewHeaderPointer, 4);
    if (!pe || !image.equals(*pe, "PE\0\0", SignatureSize))
        return std::nullopt;
    const std::optional<uint64_t> sections = image.number(*pe + SectionCountAt, 2);
    const std::optional<uint64_t> optionalSize = image.number(*pe + OptionalHeaderSizeAt, 2);
    if (!sections || !optionalSize)
        return std::nullopt;

    char name[SectionNameSize] = {};
    std::memcpy(name, ArchiveMarkerSection, sizeof ArchiveMarkerSection - 1);
    char markerName[ArchiveMarkerNameSize] = {};
    std::memcpy(markerName, ArchiveMarkerName, sizeof ArchiveMarkerName - 1);

    const uint64_t table = *pe + FileHeaderEnd + *optionalSize;
    for (uint64_t i = 0; i < *sections; ++i) {
        const uint64_t entry = table + i * SectionEntrySize;
        if (!image.holds(entry, SectionEntrySize))
            return std::nullopt;
        if (!image.equals(entry, name, SectionNameSize))
            continue;
        // The entry lies inside the bytes, so both of its fields do.
        const uint64_t rawSize = image.number(entry + RawSizeAt, 4).value_or(0);
        const uint64_t data = image.number(entry + RawPointerAt, 4).value_or(0);
        // The whole marker, version included, must lie inside the section and the bytes.
        if (rawSize < MarkerSize || !image.holds(data, MarkerSize) ||
            !image.equals(data, markerName, ArchiveMarkerNameSize))
            return std::nullopt;
        const std::optional<uint64_t> version = image.number(data + ArchiveMarkerNameSize, 4);
        if (!version)
            return std::nullopt;
        return uint32_t(*version);
    }
    return std::nullopt;
}

} // namespace obscurion
