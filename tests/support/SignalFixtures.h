#pragma once
// Test signals that reach every corner of the signal path: noise, tones,
// silence, values around the guard threshold, huge and non-finite samples.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace fixtures {

// One generator feeds the run lengths, kinds, frequencies and samples, so adding, dropping or
// moving a draw changes what follows it for the same seed.
inline std::vector<double> mixedSignal(size_t frames, uint32_t seed, bool withNonFinite = true) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> kind(0, 9);
  std::vector<double> out(frames);
  size_t i = 0;
  double phase = 0.0;
  while (i < frames) {
    const size_t run = std::min<size_t>(frames - i, 1 + gen() % 400);
    const int k = kind(gen);
    const double freq = 0.001 + 0.3 * std::fabs(unit(gen));
    for (size_t j = 0; j < run; ++j, ++i) {
      double x = 0.0;
      switch (k) {
        case 0: case 1: case 2: x = unit(gen); break;
        // The phase carries over between runs, so a later tone goes on from where the last one
        // stopped.
        case 3: case 4: x = 0.8 * std::sin(phase += freq); break;
        case 5: x = 0.0; break;  // silence
        case 6: x = unit(gen) * 1.2e-23; break;  // around the guard threshold
        case 7: x = unit(gen) * std::numeric_limits<float>::denorm_min() * 8; break;
        case 8: x = unit(gen) * 1e-7; break;
        case 9: x = unit(gen) * 3e38; break;  // large, still finite as floats
      }
      out[i] = x;
    }
    // With withNonFinite false no draw is taken here, so the two variants of one seed part after
    // the first run.
    if (withNonFinite && gen() % 8 == 0 && i > 0) {
      const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};
      out[i - 1] = specials[gen() % 3];
    }
  }
  return out;
}

// Values for the stage states and inputs of the cascade itself, which the
// engine's guard keeps from most of them: magnitudes over the whole double
// range a tick can meet, zeros, subnormal floats, the single-precision limit
// and the rounding edge above it, infinities, and NaNs with payloads.
class CascadeExtremes {
 public:
  explicit CascadeExtremes(uint32_t seed) : rng_(seed) {}

  double next() {
    const uint32_t r = static_cast<uint32_t>(rng_());
    if (r % 3 == 0) return special(r / 3);
    // Magnitudes over the whole range, either sign.
    return std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(rng_),
                      static_cast<int>(r % 260) - 150);
  }

  // Mostly finite; now and then an infinity or a NaN.
  double nextFinite() {
    for (;;) {
      const double x = next();
      if (std::isfinite(x) || rng_() % 8 == 0) return x;
    }
  }

  std::mt19937& rng() { return rng_; }

 private:
  static double special(uint32_t i) {
    const float fmax = std::numeric_limits<float>::max();
    // Half a unit in the last place above the largest float: a float rounds
    // to infinity from here up.
    const double edge = static_cast<double>(fmax) + std::ldexp(1.0, 103);
    const double values[] = {0.0,
                             -0.0,
                             static_cast<double>(std::numeric_limits<float>::min()),
                             -static_cast<double>(std::numeric_limits<float>::min()),
                             static_cast<double>(std::numeric_limits<float>::min() / 1024.0f),
                             static_cast<double>(std::numeric_limits<float>::denorm_min()),
                             static_cast<double>(fmax),
                             -static_cast<double>(fmax),
                             edge,
                             -std::nextafter(edge, 0.0),
                             1.0e-30,
                             -1.0e-30,
                             0.5,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             nanWithPayload(0x7FF8000012345678u),
                             nanWithPayload(0xFFF80ABCDEF00001u),
                             nanWithPayload(0x7FFC000000000000u),
                             static_cast<double>(floatNanWithPayload(0x7FC0BEEFu)),
                             static_cast<double>(floatNanWithPayload(0xFFE12345u))};
    return values[i % std::size(values)];
  }
  static double nanWithPayload(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }
  static float floatNanWithPayload(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }

  std::mt19937 rng_;
};

inline std::vector<float> toFloat(const std::vector<double>& v) {
  std::vector<float> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = static_cast<float>(v[i]);
  return out;
}

template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Gives SIZE_MAX for equal vectors, and the shorter length when one is a prefix of the other.
template <typename T>
size_t firstDifference(const std::vector<T>& a, const std::vector<T>& b) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return i;
  }
  return a.size() == b.size() ? SIZE_MAX : std::min(a.size(), b.size());
}

}  // namespace fixtures
