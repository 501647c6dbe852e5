/*
 * Checks how computeBlockParameters turns a base rate, host rate and distance into a rate step, a
 * stage count and a fraction. The rate tests also run a mono engine frame by frame, so that the
 * tick spacing is checked along with the computed step. The distance tests look at the parameters
 * alone, first for ordinary distances, then for NaN, infinities and squares beyond a 32-bit
 * integer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DistanceEngine.h"
#include "RateTable.h"

using namespace brimvolerant;

namespace {

// Frames from one tick to the next, counted on an engine already past its first tick.
int framesPerTick(double baseRate, double hostRate) {
  MonoEngine engine(baseRate, {16386u});
  engine.beginBlock(hostRate, 0.0f);
  const double in[1] = {0.5};
  float out[1];
  // Stays -1 until the first frame that leaves the phase at exactly zero; the next such frame
  // gives the spacing. With marks at frames 1 and 3 the result is 2. Without two marks in 64
  // frames the result is -1, so the loop ends even if the clock stalls.
  int sinceTick = -1;
  for (int frame = 0; frame < 64; ++frame) {
    engine.stepFrame(in, out);
    if (engine.state().phase == 0.0f) {
      if (sinceTick >= 0) return frame - sinceTick;
      sinceTick = frame;
    }
  }
  return -1;
}

template <size_t N>
void checkRates(double baseRate, const brimtest::RateCase (&cases)[N]) {
  for (const auto& c : cases) {
    const BlockParameters block = computeBlockParameters(baseRate, c.hostRate, 0.0f);
    EXPECT_FLOAT_EQ(block.rateStep, c.rateStep) << c.hostRate;
    EXPECT_EQ(framesPerTick(baseRate, c.hostRate), c.framesPerTick) << c.hostRate;
  }
}

}  // namespace

TEST(BlockStart, RateStepAndTickSpacingAt44100) {
  checkRates(kBaseRate44k1, brimtest::kRateTable44100);
  // These ratios are powers of two, exact in binary, so strict equality holds where the table's
  // ratios get a few units of rounding tolerance.
  EXPECT_EQ(computeBlockParameters(kBaseRate44k1, 44100, 0).rateStep, 1.0f);
  EXPECT_EQ(computeBlockParameters(kBaseRate44k1, 88200, 0).rateStep, 0.5f);
}

TEST(BlockStart, RateStepAndTickSpacingAt48000) {
  checkRates(kBaseRate48k, brimtest::kRateTable48000);
  EXPECT_EQ(computeBlockParameters(kBaseRate48k, 48000, 0).rateStep, 1.0f);
  EXPECT_EQ(computeBlockParameters(kBaseRate48k, 96000, 0).rateStep, 0.5f);
}

TEST(BlockStart, RatesThatCannotRunTheClockTickEveryFrame) {
  const double rates[] = {0.0, -0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::infinity()};
  for (double rate : rates) {
    EXPECT_EQ(computeBlockParameters(kBaseRate44k1, rate, 0.5f).rateStep,
              std::numeric_limits<float>::infinity())
        << rate;
    EXPECT_EQ(framesPerTick(kBaseRate44k1, rate), 1) << rate;
  }
}

TEST(BlockStart, DistanceGivesStageCountAndFraction) {
  struct Case {
    float distance;
    float square;
    int32_t stageCount;
    float stageFraction;
  };
  // Distance 0.5 scales by 7.28 to 3.64, whose square 13.2496 splits into 13 stages and about
  // 0.2496. Squaring drops the sign, so -0.5 expects the same.
  const Case cases[] = {
      {0.0f, 0.0f, 0, 0.0f},
      {0.1f, 0.52998406f, 0, 0.52998406f},
      {0.2f, 2.1199362f, 2, 0.11993623f},
      {0.5f, 13.2496f, 13, 0.24960041f},
      {0.75f, 29.8116f, 29, 0.81159973f},
      {1.0f, 52.998402f, 52, 0.99840164f},
      {-0.5f, 13.2496f, 13, 0.24960041f},
      {0.1374f, 1.0005442f, 1, 0.00054419f},
      {0.9905f, 51.996216f, 51, 0.99621582f},
  };
  for (const auto& c : cases) {
    const BlockParameters block = computeBlockParameters(kBaseRate44k1, 44100, c.distance);
    EXPECT_EQ(block.stageCount, c.stageCount) << c.distance;
    EXPECT_NEAR(block.stageFraction, c.stageFraction, 2e-6f) << c.distance;
    EXPECT_FLOAT_EQ(static_cast<float>(block.stageCount) + block.stageFraction, c.square)
        << c.distance;
  }
  // The square is one single-precision rounding of the exact square.
  const float scaled = 0.5f * 7.28f;
  // A product of two floats fits a double exactly, so the cast is the only rounding; subtracting
  // 13 adds none.
  EXPECT_EQ(computeBlockParameters(kBaseRate44k1, 44100, 0.5f).stageFraction,
            static_cast<float>(static_cast<double>(scaled) * scaled) - 13.0f);
}

TEST(BlockStart, DistancesNoIntegerCanHoldStayDefined) {
  const float largest = 2147483520.0f;  // the largest float below 2^31
  struct Case {
    float distance;
    int32_t stageCount;
  };
  // 6365 * 7.28 squares to just under 2^31, while 6366 passes it and expects the cap.
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), static_cast<int32_t>(largest)},
      {-std::numeric_limits<float>::infinity(), static_cast<int32_t>(largest)},
      {1e30f, static_cast<int32_t>(largest)},
      {std::numeric_limits<float>::max(), static_cast<int32_t>(largest)},
      {6365.0f, 2147136384},  // a square still inside the range
      {6366.0f, static_cast<int32_t>(largest)},
      {2.0f, 211},
  };
  for (const auto& c : cases) {
    const BlockParameters block = computeBlockParameters(kBaseRate44k1, 44100, c.distance);
    EXPECT_EQ(block.stageCount, c.stageCount) << c.distance;
    // Floats this large hold only whole numbers, so no fraction can remain; 2.0 squares to about
    // 211.99 and keeps one.
    if (c.stageCount > 1000) {
      EXPECT_EQ(block.stageFraction, 0.0f) << c.distance;
    }
  }
}
