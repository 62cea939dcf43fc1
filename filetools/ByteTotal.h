// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineError.h"

#include <cstdint>

namespace obscurion {

/// The running count of bytes shredded and checksummed, kept by the settings store.
class ByteTotal
{
public:
    virtual ~ByteTotal() = default;
    virtual Status add(int64_t bytes) = 0;
};

/// A byte total that counts nothing (the command line keeps no settings).
class NoByteTotal final : public ByteTotal
{
public:
    Status add(int64_t) override { return {}; }
};

} // namespace obscurion
