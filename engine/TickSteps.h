#pragma once
// The steps of a tick around the cascade, and the clock, shared by the
// frame-by-frame path and the block paths so that both round alike.
// Internal to the engine.

#include <cstdint>

#include "DistanceEngine.h"

namespace brimvolerant::tick {

inline constexpr double kThreshold = 0.9999999;
inline constexpr double kHalf = 0.5;

inline bool due(float phase) { return static_cast<double>(phase) > kThreshold; }

// The pre-average's half-sum, then the crossfade that enters the cascade.
inline double crossfade(float& preAverage, double guarded, float fraction, float dryWeight) {
  const double average = (static_cast<double>(preAverage) + guarded) * kHalf;
  preAverage = static_cast<float>(average);
  const float dry = dryWeight * static_cast<float>(guarded);
  return static_cast<double>(dry) + static_cast<double>(fraction) * average;
}

// Stages from the high-water mark up take the value, so a rise of the
// distance never starts from silence.
inline void prime(float* stages, int32_t from, double value) {
  const float primeValue = static_cast<float>(value);
  for (int k = from; k < kStageCapacity; ++k) stages[k] = primeValue;
}

inline float interpolate(float previous, float current, float phase) {
  return (current - previous) * phase + previous;
}

}  // namespace brimvolerant::tick
