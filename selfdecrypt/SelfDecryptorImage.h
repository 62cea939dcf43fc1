// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>

namespace obscurion {

/// The self-decryptor's executable image, exactly 12,288 bytes, built with the program.
std::span<const uint8_t> selfDecryptorImage();

} // namespace obscurion
