// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace obscurion {

/// Every self-decryptor image carries the marker of the archive format in a section of its
/// own, so that an archive is recognised whichever build made its self-decryptor: the
/// section is named ArchiveMarkerSection, and its data begins with ArchiveMarkerName padded
/// with zeros to ArchiveMarkerNameSize bytes, then the format version as a 32-bit
/// little-endian number.
inline constexpr char ArchiveMarkerSection[] = ".obscur";
inline constexpr char ArchiveMarkerName[] = "Obscurion self-decrypting archive";
inline constexpr int ArchiveMarkerNameSize = 36;
/// The version of the format this program reads and writes: the self-decryptor image of
/// 12,288 bytes, then the payload encrypted as a whole file of its length.
inline constexpr uint32_t ArchiveFormatVersion = 1;

/// The format version that the Windows executable image at the start of `head` marks
/// itself with, found through the image's headers and section table within `head`; nothing
/// when `head` is no such image or carries no marker.
std::optional<uint32_t> archiveFormatVersion(std::span<const uint8_t> head);

} // namespace obscurion
