// SPDX-License-Identifier: GPL-3.0-or-later
#include "Keystream.h"

#include "RuntimeRandom.h"

#include <algorithm>
#include <cstring>

namespace obscurion {

uint8_t Keystream::keyCheckByte(const QByteArray &key)
{
    uint8_t k = 0;
    for (char c : key)
        k ^= uint8_t(c);
    return k;
}

uint32_t Keystream::seedStateFor(const QByteArray &key, int64_t length)
{
    RuntimeRandom random;
    random.reset(RuntimeRandom::ResetNumber);
    random.mix(double(length ^ int64_t(keyCheckByte(key))));
    return random.state();
}

Keystream::Keystream(const QByteArray &key, int64_t length) : m_seedState(seedStateFor(key, length))
{
    const int64_t size = std::min(length, Period);
    if (size <= 0 || key.isEmpty())
        return;
    m_table = BlockBuffer(size_t(size));
    if (!m_table.data()) {
        m_ok = false;
        return;
    }

    // The index is floor(r * K) with r = state / 2^24, i.e. (state * K) >> 24, exactly.
    const uint64_t keyLength = uint64_t(key.size());
    const auto *keyBytes = reinterpret_cast<const uint8_t *>(key.constData());

    // Eight independent stretches of the sequence keep the multiplier pipeline busy.
    constexpr int Lanes = 8;
    const int64_t stretch = (size + Lanes - 1) / Lanes;
    uint32_t state[Lanes];
    int64_t begin[Lanes], end[Lanes];
    for (int l = 0; l < Lanes; ++l) {
        begin[l] = std::min<int64_t>(size, l * stretch);
        end[l] = std::min<int64_t>(size, begin[l] + stretch);
        state[l] = RuntimeRandom::advance(m_seedState, uint64_t(begin[l]));
    }
    for (int64_t i = 0; i < stretch; ++i) {
        for (int l = 0; l < Lanes; ++l) {
            const int64_t pos = begin[l] + i;
            if (pos >= end[l])
                continue;
            state[l] = RuntimeRandom::step(state[l]);
            m_table.data()[pos] = keyBytes[(uint64_t(state[l]) * keyLength) >> 24];
        }
    }
}

void xorInto(uint8_t *dst, const uint8_t *src, size_t n)
{
    // One word at a time through scalars: GCC turns this into vector XORs, where copying
    // whole arrays of words through memcpy left them on the stack at a third of the speed.
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        for (size_t k = 0; k < 64; k += 8) {
            uint64_t a, b;
            std::memcpy(&a, dst + i + k, 8);
            std::memcpy(&b, src + i + k, 8);
            a ^= b;
            std::memcpy(dst + i + k, &a, 8);
        }
    }
    for (; i < n; ++i)
        dst[i] ^= src[i];
}

void Keystream::apply(int64_t offset, std::span<uint8_t> data) const
{
    if (!m_table.data())
        return;
    const int64_t period = int64_t(m_table.size()) < Period ? int64_t(m_table.size()) : Period;
    size_t done = 0;
    while (done < data.size()) {
        const int64_t at = (offset + int64_t(done)) % period;
        const size_t n = std::min<size_t>(data.size() - done, size_t(period - at));
        xorInto(data.data() + done, m_table.data() + at, n);
        done += n;
    }
}

} // namespace obscurion
