/*
 * Checks the arithmetic of a 32-bit dither state against worked values: how it steps, how it is
 * seeded from a rand-style function and how the right channel's state is kept away from the
 * left's. The later tests cover where the state meets the signal, first as a replacement for
 * near-silent input, then as a term added to output. Only seeding needs setup: seedFrom loads a
 * script of draws into globals, which scriptedRand hands out in order.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "DitherGenerator.h"

using namespace brimvolerant;

namespace {

std::vector<int> gDraws;
size_t gNext = 0;
// Passed as a plain function pointer with no context, so the script has to live in globals. at()
// throws once the script runs out, so an unexpected extra draw fails the test instead of reading
// past the end.
int scriptedRand() { return gDraws.at(gNext++); }

uint32_t seedFrom(std::vector<int> draws, size_t* used = nullptr) {
  gDraws = std::move(draws);
  gNext = 0;
  const uint32_t seed = seedDitherState(&scriptedRand);
  if (used) *used = gNext;
  return seed;
}

}  // namespace

// With shifts of left 13, right 17 and left 5, each XORed in, 1 becomes 8193, stays 8193, then
// becomes 270369. Zero maps to itself, so a generator in state 0 would never leave it.
TEST(Generator, StepExamples) {
  EXPECT_EQ(nextDitherState(1u), 270369u);
  EXPECT_EQ(nextDitherState(4294967295u), 253983u);
  EXPECT_EQ(nextDitherState(0u), 0u);
}

// The seed is the draw negated modulo 2^32: 41 gives 4294967296 - 41 = 4294967255. A result below
// 16386 is dropped and the next draw is taken, which the count of used draws confirms.
TEST(Generator, SeedingDrawsAgainOnlyBelowTheFloor) {
  struct Case {
    std::vector<int> draws;
    uint32_t seed;
    size_t used;
  };
  const Case cases[] = {
      {{41}, 4294967255u, 1},                 // the usual case
      {{0, 0, 7}, 4294967289u, 3},            // 0 negates to 0: drawn again
      {{32767}, 4294934529u, 1},              // lowest seed of a 15-bit rand()
      {{2147483647}, 2147483649u, 1},         // lowest seed of a 31-bit rand()
      {{-16385, 5}, 4294967291u, 2},          // 16385 is below the floor
      {{-16386, 5}, 16386u, 1},               // 16386 is the floor itself
  };
  for (const auto& c : cases) {
    size_t used = 0;
    EXPECT_EQ(seedFrom(c.draws, &used), c.seed) << c.draws.front();
    EXPECT_EQ(used, c.used) << c.draws.front();
  }
}

// Distance is taken around the 32-bit circle, so 5 and 0xFFFFFFF0 are only 21 apart. Below
// 0x40000000 the right state takes one step; otherwise it comes back unchanged.
TEST(Generator, SeparationFiresOnlyWhenTheStatesAreClose) {
  struct Case {
    uint32_t left, right;
    bool steps;
  };
  const Case cases[] = {
      {12345u, 12345u, true},               // difference 0
      {0x40000000u, 0x00000001u, true},     // 0x3FFFFFFF one way
      {0x00000001u, 0x40000000u, true},     // and the other
      {0x40000000u, 0x00000000u, false},    // exactly 0x40000000
      {0x00000000u, 0x40000000u, false},
      {0x80000000u, 0x00000000u, false},    // as far apart as can be
      {0x00000005u, 0xFFFFFFF0u, true},     // close across the wrap
  };
  for (const auto& c : cases) {
    const uint32_t expected = c.steps ? nextDitherState(c.right) : c.right;
    EXPECT_EQ(separateRightState(c.left, c.right), expected) << std::hex << c.left << " " << c.right;
  }
}

TEST(Generator, GuardReplacesSilenceWithPositiveNoise) {
  const uint32_t state = 123456789u;
  const double replacement = static_cast<double>(state) * 1.18e-17;
  const float nearest = 1.18e-23f;  // lies just below the double threshold
  // The nearest and nextUp cases need the threshold to lie between these two adjacent floats, so
  // the test stops here if that does not hold.
  ASSERT_LT(static_cast<double>(nearest), 1.18e-23);
  const float nextUp = std::nextafter(nearest, 1.0f);
  struct Case {
    double in;
    double out;
  };
  const Case cases[] = {
      {0.0, replacement},
      {-0.0, replacement},
      {1e-23, replacement},
      {-1e-23, replacement},  // judged by magnitude, replaced by a positive value
      {static_cast<double>(std::numeric_limits<float>::denorm_min()), replacement},
      {1e-310, replacement},
      {1.18e-23, 1.18e-23},  // the threshold itself passes
      {-1.18e-23, -1.18e-23},
      {static_cast<double>(nearest), replacement},
      {static_cast<double>(nextUp), static_cast<double>(nextUp)},
      {0.5, 0.5},
      {-0.75, -0.75},
      {static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)},
      // Non-finite input and anything a float cannot hold count as silence.
      {std::numeric_limits<double>::quiet_NaN(), replacement},
      {std::numeric_limits<double>::infinity(), replacement},
      {-std::numeric_limits<double>::infinity(), replacement},
      {1e39, replacement},
      {-1e300, replacement},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guardInput(c.in, state), c.out) << c.in;
  }
  EXPECT_EQ(guardInput(0.0, 4294967295u), 4294967295.0 * 1.18e-17);
  EXPECT_GT(guardInput(0.0, 1u), 0.0);
}

TEST(Generator, DitherChangesOnlyZeroOutputs) {
  // Zero output: the term itself, with exponent 0.
  const uint32_t state = 3000000000u;
  // The term is centred on state 2147483647, where it is exactly zero; lower states make it
  // negative. Here 852516353 * 3.553e-44 * 2^62 is about 1.4e-16.
  const double term = std::pow(2.0, 62) * ((3000000000.0 - 2147483647.0) * 3.553e-44);
  EXPECT_EQ(applyDither(0.0, state), term);
  EXPECT_LT(std::fabs(applyDither(0.0, 4294967295u)), 3.53e-16);
  EXPECT_EQ(applyDither(0.0, 2147483647u), 0.0);

  const float outputs[] = {1.0f, -1.0f, 0.3f, 1e-30f, std::numeric_limits<float>::denorm_min(),
                           -std::numeric_limits<float>::denorm_min(), FLT_MAX, 1e-8f};
  const uint32_t states[] = {1u, 16386u, 2147483647u, 2147483648u, 4294967295u};
  for (float o : outputs) {
    for (uint32_t s : states) {
      // Narrowed before comparing, because the double result may carry a term too small for a
      // float of this size to hold.
      EXPECT_EQ(static_cast<float>(applyDither(static_cast<double>(o), s)), o) << o << " " << s;
      EXPECT_EQ(applyDitherExtended(o, s), o) << o << " " << s;
    }
  }
  EXPECT_EQ(applyDitherExtended(0.0f, 2147483647u), 0.0f);
  EXPECT_NE(applyDitherExtended(0.0f, 1u), 0.0f);
}
