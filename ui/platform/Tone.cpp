// SPDX-License-Identifier: GPL-3.0-or-later
#include "Tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace obscurion {

namespace {
constexpr double Loudness = 0.5;
}

bool toneAudible(int hertz, int milliseconds)
{
    return hertz >= LowestToneHertz && hertz <= HighestToneHertz && milliseconds > 0;
}

ToneShape::ToneShape(int hertz, int milliseconds, int sampleRate)
{
    if (!toneAudible(hertz, milliseconds) || sampleRate <= 0)
        return;
    m_hertz = hertz;
    m_rate = sampleRate;
    m_count = int64_t(milliseconds) * sampleRate / 1000;
    // Above half the sample rate a sine folds back into a lower, wrong pitch.
    m_silent = 2 * m_hertz >= m_rate;
    // A raised-cosine fade, at most a quarter of the tone at each end.
    m_fade = std::min(m_count / 4, int64_t(ToneFadeMilliseconds) * sampleRate / 1000);
}

float ToneShape::sample(int64_t index) const
{
    if (m_silent || index < 0 || index >= m_count)
        return 0.0f;
    // The phase in whole cycles is dropped exactly, so a long tone keeps its pitch.
    const double phase = double((m_hertz * index) % m_rate) / double(m_rate);
    double gain = Loudness;
    if (const int64_t edge = std::min(index, m_count - 1 - index); edge < m_fade)
        gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * double(edge) / double(m_fade));
    return float(gain * std::sin(2.0 * std::numbers::pi * phase));
}

std::vector<float> toneSamples(int hertz, int milliseconds, int sampleRate)
{
    const ToneShape shape(hertz, milliseconds, sampleRate);
    std::vector<float> samples(size_t(shape.sampleCount()));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = shape.sample(int64_t(i));
    return samples;
}

} // namespace obscurion
