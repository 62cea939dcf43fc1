// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace obscurion {

/// The 24-bit linear congruential generator whose sequences define the file formats.
/// Every random number of the program comes from the process's one instance,
/// processRandom(); separate instances exist for tests and table building.
class RuntimeRandom
{
public:
    static constexpr uint32_t Multiplier = 0x43FD43FD;
    static constexpr uint32_t Increment = 0xC39EC3;
    static constexpr uint32_t Mask = 0xFFFFFF;
    static constexpr uint32_t InitialState = 0x50000;
    static constexpr uint32_t Period = 1u << 24;
    /// The negative number every caller passes to reset().
    static constexpr int ResetNumber = -1;

    explicit RuntimeRandom(uint32_t state = InitialState) : m_state(state & Mask) {}

    static constexpr uint32_t step(uint32_t state)
    {
        return (state * Multiplier + Increment) & Mask;
    }

    /// One step; the new state divided by 2^24.
    float draw()
    {
        m_state = step(m_state);
        return float(m_state) / float(Period);
    }

    /// Replaces the whole state by a value derived from the single-precision bits of x,
    /// then steps once.
    float reset(double x);

    /// Replaces bits 8..23 of the state by a hash of the upper 32 bits of v as a double.
    void mix(double v);

    /// Advances the state by n steps in O(log n).
    void skip(uint64_t n) { m_state = advance(m_state, n); }

    static uint32_t advance(uint32_t state, uint64_t n);

    uint32_t state() const { return m_state; }
    void setState(uint32_t state) { m_state = state & Mask; }

private:
    uint32_t m_state;
};

/// The process's generator; its state lives as long as the process.
RuntimeRandom &processRandom();

} // namespace obscurion
