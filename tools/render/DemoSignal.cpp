#include "DemoSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace brimrender {
namespace {

// Its own noise source: the process's rand() belongs to the plug-in's seeds.
struct Noise {
  uint32_t state = 0x2545F491u;
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

}  // namespace

std::vector<float> demoSignal(int sampleRate, double seconds) {
  const double rate = static_cast<double>(sampleRate);
  const size_t frames = static_cast<size_t>(seconds * rate);
  const double beat = 60.0 / 120.0 / 2.0;  // eighth notes at 120 bpm
  const double chord[] = {220.0, 277.18, 329.63, 440.0};
  std::vector<float> out(frames * 2);
  Noise noise;
  double hatLowpass = 0.0;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const int step = static_cast<int>(t / beat);
    const double inStep = t - step * beat;
    const double white = noise.next();
    double left = 0.0, right = 0.0;
    if (step % 4 == 0) {  // kick: a falling sine with a fast decay
      const double phase = 2.0 * std::numbers::pi * (50.0 * inStep + 60.0 * (1.0 - std::exp(-inStep * 30.0)));
      const double kick = std::sin(phase) * std::exp(-inStep * 9.0);
      left += 0.5 * kick;
      right += 0.5 * kick;
    }
    if (step % 4 == 2) {  // snare: a noise burst on a short tone
      const double snare = (0.7 * white + 0.3 * std::sin(2.0 * std::numbers::pi * 190.0 * inStep)) *
                           std::exp(-inStep * 18.0);
      left += 0.28 * snare;
      right += 0.3 * snare;
    }
    // hi-hat on every step: high-passed noise, short
    hatLowpass += 0.4 * (white - hatLowpass);
    const double hat = (white - hatLowpass) * std::exp(-inStep * 60.0);
    left += 0.12 * hat;
    right += 0.09 * hat;
    double pad = 0.0;
    for (double f : chord) {
      pad += std::sin(2.0 * std::numbers::pi * f * t);
    }
    const double fade = std::min({1.0, t / 0.05, (seconds - t) / 0.05});
    left += 0.04 * pad;
    right += 0.04 * pad;
    out[2 * i] = static_cast<float>(left * fade);
    out[2 * i + 1] = static_cast<float>(right * fade);
  }
  return out;
}

}  // namespace brimrender
