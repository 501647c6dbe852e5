/*
 * Builds repeatable test signals from a seed and compares buffers by their bits. mixedSignal fills
 * a double buffer run by run, toFloat narrows it so that float code can be fed the same material,
 * and sameBits and firstDifference compare memory, so identical NaN patterns match while 0.0 and
 * -0.0 differ.
 */
#pragma once
// Test signals that reach every corner of the signal path: noise, tones,
// silence, values around the guard threshold, huge and non-finite samples.

#include <cmath>
#include <cstdint>
#include <cstring>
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
