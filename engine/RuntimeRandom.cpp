// SPDX-License-Identifier: GPL-3.0-or-later
#include "RuntimeRandom.h"

#include <bit>

namespace obscurion {

float RuntimeRandom::reset(double x)
{
    // Adding the top byte into the low one keeps it from being lost to the 24-bit mask. For -1 the
    // bits are 0xBF800000, the sum is 0xBF8000BF and the state becomes 0x8000BF before the draw.
    const uint32_t u = std::bit_cast<uint32_t>(float(x));
    m_state = (u + (u >> 24)) & Mask;
    return draw();
}

void RuntimeRandom::mix(double v)
{
    const uint32_t hi = uint32_t(std::bit_cast<uint64_t>(v) >> 32);
    const uint32_t h = ((hi & 0xFFFF) ^ (hi >> 16)) & 0xFFFF;
    // The low 8 bits survive, so the result still depends on earlier draws; no step is taken here.
    m_state = (m_state & 0xFF) | (h << 8);
}

uint32_t RuntimeRandom::advance(uint32_t state, uint64_t n)
{
    // Compose the affine map s -> a*s + c with itself by squaring.
    uint32_t accMul = 1, accAdd = 0;
    uint32_t mul = Multiplier & Mask, add = Increment;
    n %= Period;
    while (n) {
        if (n & 1) {
            accMul = (accMul * mul) & Mask;
            accAdd = (accAdd * mul + add) & Mask;
        }
        // This must use the old multiplier, so it comes before the squaring.
        add = (add * mul + add) & Mask;
        mul = (mul * mul) & Mask;
        n >>= 1;
    }
    return (state * accMul + accAdd) & Mask;
}

RuntimeRandom &processRandom()
{
    static RuntimeRandom instance;
    return instance;
}

} // namespace obscurion
