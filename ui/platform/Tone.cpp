// SPDX-License-Identifier: GPL-3.0-or-later
#include "Tone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace obscurion {

namespace {
constexpr float Loudness = 0.5f;
}

bool toneAudible(int hertz, int milliseconds)
{
    return hertz >= LowestToneHertz && hertz <= HighestToneHertz && milliseconds > 0;
}

std::vector<float> toneSamples(int hertz, int milliseconds, int sampleRate)
{
    if (!toneAudible(hertz, milliseconds) || sampleRate <= 0)
        return {};
    const auto count = static_cast<size_t>(int64_t(milliseconds) * sampleRate / 1000);
    std::vector<float> samples(count, 0.0f);
    // Above half the sample rate a sine folds back into a lower, wrong pitch.
    if (2 * int64_t(hertz) >= sampleRate)
        return samples;

    // A raised-cosine fade, at most a quarter of the tone at each end.
    const size_t fade =
        std::min(count / 4, size_t(int64_t(ToneFadeMilliseconds) * sampleRate / 1000));
    const double step = 2.0 * std::numbers::pi * hertz / sampleRate;
    for (size_t i = 0; i < count; ++i) {
        double gain = 1.0;
        const size_t fromEnd = count - 1 - i;
        if (const size_t edge = std::min(i, fromEnd); edge < fade)
            gain = 0.5 - 0.5 * std::cos(std::numbers::pi * double(edge) / double(fade));
        samples[i] = float(Loudness * gain * std::sin(step * double(i)));
    }
    return samples;
}

} // namespace obscurion
