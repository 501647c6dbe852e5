#pragma once
// Per-channel xorshift generator: the denormal guard on the way in, the
// output dither on the way out.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace brimvolerant {

using RandomDraw = int (*)();

inline constexpr uint32_t kSeedFloor = 16386;
inline constexpr double kGuardThreshold = 1.18e-23;
inline constexpr double kGuardScale = 1.18e-17;
inline constexpr double kDitherCentre = 2147483647.0;
inline constexpr double kDitherScale = 3.553e-44;
inline constexpr long double kDitherScaleExtended = 3.553e-44L;
inline constexpr int kDitherExponentOffset = 62;
inline constexpr uint32_t kSeparationDistance = 0x40000000u;

// Draws from the process's own rand() (never seeded here) until the negated
// value clears the floor; a draw of 0 is the usual repeat.
inline uint32_t seedDitherState(RandomDraw draw = &std::rand) {
  uint32_t state = 1;
  do {
    state = 0u - static_cast<uint32_t>(draw());
  } while (state < kSeedFloor);
  return state;
}

inline constexpr uint32_t nextDitherState(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Silence, denormals, non-finite samples and anything a float cannot hold are
// all replaced by tiny positive noise, so none of them ever reaches a stage.
inline double guardInput(double x, uint32_t state) {
  const double magnitude = std::fabs(x);
  if (magnitude >= kGuardThreshold && magnitude <= static_cast<double>(FLT_MAX)) {
    return x;
  }
  return static_cast<double>(state) * kGuardScale;
}

inline uint32_t separateRightState(uint32_t left, uint32_t right) {
  if (left - right < kSeparationDistance || right - left < kSeparationDistance) {
    return nextDitherState(right);
  }
  return right;
}

// The term lies ~2^-52 below the output's own exponent, so it can only change
// an output of exactly zero. ldexp is the exact power of two (as pow(2, n) is).
inline double applyDither(double out, uint32_t state) {
  int exponent = 0;
  std::frexp(out, &exponent);
  const double centred = (static_cast<double>(state) - kDitherCentre) * kDitherScale;
  return out + std::ldexp(1.0, exponent + kDitherExponentOffset) * centred;
}

// The extended-precision variant: the same term carried in long double and
// rounded to double, then to float.
inline float applyDitherExtended(float out, uint32_t state) {
  int exponent = 0;
  std::frexp(out, &exponent);
  const double centred = static_cast<double>(state) - kDitherCentre;
  const long double term = kDitherScaleExtended * static_cast<long double>(centred) *
                           static_cast<long double>(std::ldexp(1.0, exponent + kDitherExponentOffset));
  return static_cast<float>(static_cast<double>(static_cast<long double>(out) + term));
}

}  // namespace brimvolerant
