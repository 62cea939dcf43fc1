// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace obscurion {

/// Whether a Windows reparse point with this tag stands for another name (a symbolic link,
/// a junction, a WSL link): such tags carry the name-surrogate bit. The other reparse points
/// keep the file's own data elsewhere (cloud files on demand, compressed or deduplicated
/// files) and are files like any other.
constexpr bool isLinkReparseTag(uint32_t tag)
{
    return (tag & 0x20000000u) != 0;
}

} // namespace obscurion
