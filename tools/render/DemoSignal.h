#pragma once
// A short demo input made by the tool itself: a drum pattern over a chord,
// so the renders show what the knob does to transients, noise and tones.

#include <vector>

namespace brimrender {

// Interleaved stereo, about -6 dBFS at its peaks; the same every time.
std::vector<float> demoSignal(int sampleRate, double seconds);

}  // namespace brimrender
