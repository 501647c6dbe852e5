// The band scheme of the 512-bit cascade (StageBands.h) on an emulation of its
// eight-lane instructions in plain C++, so that its layout, lane shifts,
// masks and phases are checked against the direct form on any processor; the
// instructions themselves are checked in FastPathTest where the processor has
// them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "EngineStateMatch.h"
#include "ReferenceEngine.h"
#include "SignalFixtures.h"
#include "StageBands.h"

namespace {

using brimtest::bitsOf;
using brimvolerant::kStageCapacity;

// What each instruction does to each lane, NaN payloads included: the x86
// addition keeps its first operand's NaN, the conversions keep a NaN's top bits.
struct Emulated {
  struct V {
    double lane[8];
  };
  template <typename F>
  static V each(F f) {
    V r;
    for (int j = 0; j < 8; ++j) r.lane[j] = f(j);
    return r;
  }
  static bool on(unsigned mask, int j) { return (mask >> j) & 1; }
  static double narrowedLane(double x) {
    volatile float rounded = static_cast<float>(x);
    return static_cast<double>(rounded);
  }

  static V zero() { return each([](int) { return 0.0; }); }
  static V load(const double* p) { return each([&](int j) { return p[j]; }); }
  static void store(double* p, V v) { std::memcpy(p, v.lane, sizeof v.lane); }
  static double first(double s, double y) { return std::isnan(s) ? s + s : s + y; }
  static V sum(V s, V y) { return each([&](int j) { return first(s.lane[j], y.lane[j]); }); }
  static V sum(V s, V y, unsigned m) {
    return each([&](int j) { return on(m, j) ? first(s.lane[j], y.lane[j]) : y.lane[j]; });
  }
  static V half(V y) { return each([&](int j) { return y.lane[j] * 0.5; }); }
  static V half(V y, unsigned m) {
    return each([&](int j) { return on(m, j) ? y.lane[j] * 0.5 : y.lane[j]; });
  }
  static V narrowed(V y) { return each([&](int j) { return narrowedLane(y.lane[j]); }); }
  static V narrowed(V keep, unsigned m, V y) {
    return each([&](int j) { return on(m, j) ? narrowedLane(y.lane[j]) : keep.lane[j]; });
  }
  static V zeroed(unsigned m, V y) {
    return each([&](int j) { return on(m, j) ? y.lane[j] : 0.0; });
  }
  template <int Shift>
  static V shifted(V own, V below) {
    return each([&](int j) { return j + Shift < 8 ? below.lane[j + Shift] : own.lane[j + Shift - 8]; });
  }
  static V inputPair(const double* p) { return each([&](int j) { return p[j % 2]; }); }
  static V inputOne(const double* p) { return each([&](int) { return *p; }); }
  static void storeTopPair(double* p, V v) {
    p[0] = v.lane[6];
    p[1] = v.lane[7];
  }
  static void storeTopOne(double* p, V v) { *p = v.lane[7]; }
};

template <int Channels, int Groups>
void expectSchemeMatches(uint32_t seed) {
  fixtures::CascadeExtremes values(seed);
  // Tick counts around the bands' filling (2 steps per band) and beyond it.
  constexpr int kBands = Groups * 8 / Channels;
  const int tickCounts[] = {3, 4, 2 * kBands - 3, 2 * kBands - 2, 2 * kBands - 1, 2 * kBands,
                            2 * kBands + 1, 2 * kBands + 2, 97, 256};
  for (int count = 1; count <= kStageCapacity; ++count) {
    for (int ticks : tickCounts) {
      float fast[Channels][kStageCapacity];
      float plain[Channels][kStageCapacity];
      for (int c = 0; c < Channels; ++c) {
        for (int k = 0; k < kStageCapacity; ++k) {
          fast[c][k] = plain[c][k] = static_cast<float>(values.nextFinite());
        }
      }
      std::vector<double> carry(static_cast<size_t>(ticks) * Channels);
      std::vector<double> expected(carry.size());
      for (int t = 0; t < ticks; ++t) {
        for (int c = 0; c < Channels; ++c) {
          const double y = values.nextFinite();
          carry[t * Channels + c] = y;
          expected[t * Channels + c] = reference::cascade(plain[c], count, y);
        }
      }
      brimvolerant::bands::runBands<Emulated, Channels, Groups>(fast, count, carry.data(), ticks);
      for (size_t i = 0; i < carry.size(); ++i) {
        ASSERT_EQ(bitsOf(carry[i]), bitsOf(expected[i]))
            << Channels << " channels, " << Groups << " groups, count " << count << ", ticks "
            << ticks << ", tick " << i / Channels;
      }
      for (int c = 0; c < Channels; ++c) {
        for (int k = 0; k < kStageCapacity; ++k) {
          ASSERT_EQ(bitsOf(fast[c][k]), bitsOf(plain[c][k]))
              << Channels << " channels, " << Groups << " groups, count " << count << ", ticks "
              << ticks << ", stage " << k;
        }
      }
    }
  }
}

// Every stage count, over chunks shorter than the bands' filling and longer,
// with extreme states and inputs; one to three groups of both lane layouts.
TEST(BandScheme, MatchesTheDirectFormOnExtremeValues) {
  expectSchemeMatches<2, 1>(1);
  expectSchemeMatches<2, 2>(2);
  expectSchemeMatches<2, 3>(3);
  expectSchemeMatches<1, 1>(4);
  expectSchemeMatches<1, 2>(5);
  expectSchemeMatches<1, 3>(6);
}

}  // namespace
