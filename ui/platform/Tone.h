// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace obscurion {

/// The frequencies a tone may have, as the PC speaker call of Windows accepts them.
inline constexpr int LowestToneHertz = 37;
inline constexpr int HighestToneHertz = 32767;
/// The length of the fade at each end of a tone.
inline constexpr int ToneFadeMilliseconds = 5;

/// Whether a tone of that frequency and length sounds at all.
bool toneAudible(int hertz, int milliseconds);

/// A sine tone sampled at `sampleRate` samples per second, one sample per 1/sampleRate
/// second of its length, in [-1, 1], faded in and out over a few milliseconds so the
/// loudspeaker does not click. A frequency the sample rate cannot carry (half the rate or
/// more) gives silence of the same length; a tone that is not audible has no samples.
/// Samples are computed one by one, so a long tone takes no memory.
class ToneShape
{
public:
    ToneShape(int hertz, int milliseconds, int sampleRate);

    int64_t sampleCount() const { return m_count; }
    float sample(int64_t index) const;

private:
    int64_t m_hertz = 0;
    int64_t m_rate = 0;
    int64_t m_count = 0;
    int64_t m_fade = 0;
    bool m_silent = true;
};

/// All samples of a tone at once.
std::vector<float> toneSamples(int hertz, int milliseconds, int sampleRate);

/// Plays the tone through the default audio output and returns when it has ended; returns
/// at once when it is not audible or there is no output to play it on (Linux). May be called
/// from any thread while the application's thread handles its events.
void playTone(int hertz, int milliseconds);

} // namespace obscurion
