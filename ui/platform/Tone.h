// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace obscurion {

/// The frequencies a tone may have, as the PC speaker call of Windows accepts them.
inline constexpr int LowestToneHertz = 37;
inline constexpr int HighestToneHertz = 32767;
/// The length of the fade at each end of a tone.
inline constexpr int ToneFadeMilliseconds = 5;

/// Whether a tone of that frequency and length sounds at all.
bool toneAudible(int hertz, int milliseconds);

/// The mono samples, in [-1, 1], of a sine tone at `sampleRate` samples per second: one
/// sample per 1/sampleRate second of the duration, faded in and out over a few
/// milliseconds so the loudspeaker does not click. A frequency the sample rate cannot
/// carry (half the rate or more) gives silence of the same length; a tone that is not
/// audible gives no samples.
std::vector<float> toneSamples(int hertz, int milliseconds, int sampleRate);

} // namespace obscurion
