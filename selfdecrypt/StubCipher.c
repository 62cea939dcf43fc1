// SPDX-License-Identifier: GPL-3.0-or-later
#include "StubCipher.h"

#include <string.h>

// Turns password codes into key bytes and the key into a keystream, drawing both from one 24-bit
// linear generator. The path is stubPasswordCodes, stubStrengthen, stubSeedState,
// stubFillKeystream, then stubXor over the data. The generator state passes from call to call by
// value and the caller owns the buffers, so nothing is shared between calls.
enum { ResetNumber = -1 };

#define STATE_MASK 0xFFFFFFu
#define STARTING_FACTOR 1.0

static uint32_t stepState(uint32_t state)
{
    // The 32-bit product may wrap; 2^24 divides 2^32, so the masked low 24 bits stay exact.
    return (state * 0x43FD43FDu + 0xC39EC3u) & STATE_MASK;
}

static uint32_t resetState(void)
{
    union {
        float f;
        uint32_t u;
    } bits;
    // -1.0f has the bits 0xBF800000; adding its top byte 0xBF and masking gives 0x8000BF, which is
    // stepped once.
    bits.f = (float)ResetNumber;
    return stepState((bits.u + (bits.u >> 24)) & STATE_MASK);
}

static uint32_t mixState(uint32_t state, double v)
{
    union {
        double d;
        uint64_t u;
    } bits;
    bits.d = v;
    const uint32_t hi = (uint32_t)(bits.u >> 32);
    // Folds the upper half of the double into 16 bits: 1.0 has hi 0x3FF00000, so h is 0x3FF0. The
    // state's low byte survives the mix.
    const uint32_t h = ((hi & 0xFFFFu) ^ (hi >> 16)) & 0xFFFFu;
    return (state & 0xFFu) | (h << 8);
}

static double stateValue(uint32_t state)
{
    return (double)state * (1.0 / 16777216.0);
}

/* Windows-1252 at 0x80..0x9F. */
static const uint16_t HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

int stubCharacterCode(uint16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (unsigned i = 0; i < 32; ++i) {
        if (HighControls[i] == c)
            return (int)(0x80 + i);
    }
    return -1;
}

size_t stubPasswordCodes(const uint16_t *text, size_t length, uint8_t *codes)
{
    for (size_t i = 0; i < length; ++i) {
        /* A surrogate, paired or not, has no code: its character lies beyond the table. */
        const int code = stubCharacterCode(text[i]);
        if (code < 0)
            return StubPasswordRefused;
        codes[i] = (uint8_t)code;
    }
    return length;
}

void stubStrengthen(const uint8_t *codes, size_t n, uint8_t *key)
{
    uint32_t state = 0;
    double factor = STARTING_FACTOR;
    for (size_t i = 1; i <= n; ++i) {
        /* The position times the code is a 32-bit integer before the factor joins. */
        const int32_t product = (int32_t)(i * codes[i - 1]);
        // Each round starts again from the reset state, so earlier characters reach this one
        // through factor alone.
        state = mixState(resetState(), (double)product * factor);
        state = stepState(state);
        const double d1 = stateValue(state);
        state = stepState(state);
        const double d2 = stateValue(state);
        state = stepState(state);
        const double d3 = stateValue(state);
        factor = d3 * d1 * d2 * 10.0;
    }
    state = mixState(resetState(), factor);
    for (size_t i = 0; i < n * StubKeyBytesPerCharacter; ++i) {
        state = stepState(state);
        key[i] = (uint8_t)(state >> 16); /* floor(state / 2^24 * 256) */
    }
}

uint32_t stubSeedState(const uint8_t *key, size_t keyLength, int64_t payloadLength)
{
    uint8_t check = 0;
    for (size_t i = 0; i < keyLength; ++i)
        check ^= key[i];
    return mixState(resetState(), (double)(payloadLength ^ (int64_t)check));
}

void stubFillKeystream(uint32_t seedState, const uint8_t *key, size_t keyLength, uint8_t *table,
                       size_t size)
{
    uint32_t state = seedState;
    for (size_t i = 0; i < size; ++i) {
        // The state is below 2^24, so the index stays below keyLength; a non-empty table needs a
        // non-empty key.
        state = stepState(state);
        /* floor(state / 2^24 * K), exact in integers */
        table[i] = key[((uint64_t)state * keyLength) >> 24];
    }
}

void stubXor(uint8_t *dst, const uint8_t *src, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t a, b;
        // memcpy lets the eight-byte steps work at unaligned addresses.
        memcpy(&a, dst + i, 8);
        memcpy(&b, src + i, 8);
        a ^= b;
        memcpy(dst + i, &a, 8);
    }
    for (; i < n; ++i)
        dst[i] ^= src[i];
}
