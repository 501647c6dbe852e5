#pragma once
// The magnitude response of the effect, measured through it with an impulse
// and an FFT, and its chart as SVG.

#include <complex>
#include <string>
#include <vector>

#include "StereoProcessor.h"

namespace brimrender {

inline constexpr float kResponseDistances[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
inline constexpr double kResponseFloorDb = -120.0;

// In place, radix 2; the size must be a power of two.
void fft(std::vector<std::complex<double>>& data);

struct ResponseCurve {
  float distance = 0.0f;
  std::vector<double> frequencies;  // Hz, log-spaced from 20 Hz to half the rate
  std::vector<double> levels;       // dB
};

// The left channel's response through a fresh instance at this distance.
ResponseCurve measureResponse(StereoProcessor& processor, double sampleRate, float distance);

std::string responseSvg(const std::vector<ResponseCurve>& curves, double sampleRate);

}  // namespace brimrender
