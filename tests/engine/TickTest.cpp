/*
 * Steps the engine one frame at a time and checks what a tick does to its state and output.
 * beginBlock sets rate and distance for the frames that follow, stepFrame takes one frame, and a
 * phase of exactly 0 afterwards marks a tick frame. Expected values are computed with the same mix
 * of float and double steps as the engine, which is why most comparisons are exact.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "DistanceEngine.h"
#include "DitherGenerator.h"

using namespace brimvolerant;

namespace {

std::vector<double> noise(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(n);
  for (auto& x : v) x = dist(gen);
  return v;
}

// The crossfade value a tick primes with, from the state before that tick.
double crossfade(float preAverage, double x, float fraction) {
  // With a previous value of 0, x = 0.5 and a fraction of 0.25, the average is 0.25 and the result
  // 0.75 * 0.5 + 0.25 * 0.25 = 0.4375.
  const double average = (static_cast<double>(preAverage) + x) * 0.5;
  // The first product is formed in float and the second in double. Using one width for both could
  // change the last bits and break the exact comparisons.
  return static_cast<double>((1.0f - fraction) * static_cast<float>(x)) +
         static_cast<double>(fraction) * average;
}

}  // namespace

TEST(Tick, DistanceZeroGivesThePreviousFrame) {
  const auto input = noise(200, 1);
  // None of these rates exceeds the base rate, so every frame is a tick and the output lags the
  // input by exactly one frame.
  for (double rate : {22050.0, 32000.0, 44100.0}) {
    MonoEngine engine(kBaseRate44k1, {99999u});
    engine.beginBlock(rate, 0.0f);
    float previous = 0.0f;
    for (double x : input) {
      float out[1];
      const double in[1] = {x};
      engine.stepFrame(in, out);
      EXPECT_EQ(out[0], previous) << rate;
      previous = static_cast<float>(x);
    }
  }
}

TEST(Tick, FirstTickOfANewEngineComesOnFrameKMinusOne) {
  struct Case {
    double rate;
    int firstTick;
  };
  // The expected frame is the rate divided by 44100, rounded up, less one: 96000 / 44100 is about
  // 2.18, which gives 3 - 1 = 2.
  for (const Case c : {Case{22050, 0}, Case{44100, 0}, Case{48000, 1}, Case{96000, 2},
                       Case{192000, 4}}) {
    StereoEngine engine(kBaseRate44k1, {16386u, 20000u});
    engine.beginBlock(c.rate, 0.5f);
    const double in[2] = {0.25, -0.25};
    float out[2];
    int frame = 0;
    for (;; ++frame) {
      engine.stepFrame(in, out);
      EXPECT_EQ(out[0], 0.0f);  // before the first tick's result shows
      // Leaving here skips the increment, so frame is the index of the tick frame itself.
      if (engine.state().phase == 0.0f) break;
    }
    EXPECT_EQ(frame, c.firstTick) << c.rate;
    EXPECT_EQ(engine.state().primedStages, 13);
  }
}

TEST(Tick, OutputInterpolatesBetweenTheLastTwoTicks) {
  struct Case {
    double rate;
    std::vector<float> phases;  // the weight of each frame of one tick period
  };
  // Each period ends on its tick frame.
  const Case cases[] = {{48000, {0.91874999f, 0.0f}}, {96000, {0.45937499f, 0.91874999f, 0.0f}}};
  for (const auto& c : cases) {
    StereoEngine engine(kBaseRate44k1, {16386u, 20000u});
    engine.beginBlock(c.rate, 0.3f);
    const auto input = noise(300, 2);
    size_t frame = 0;
    float out[2];
    // Run to the first tick, then check whole periods.
    do {
      // The right channel gets the negated input, so swapped channels would show.
      const double in[2] = {input[frame], -input[frame]};
      engine.stepFrame(in, out);
      ++frame;
    } while (engine.state().phase != 0.0f);
    // Only whole periods are checked, so frame is always the first one after a tick when this loop
    // starts a round.
    while (frame + c.phases.size() < input.size()) {
      for (size_t p = 0; p < c.phases.size(); ++p, ++frame) {
        const auto before = engine.state();
        const double in[2] = {input[frame], -input[frame]};
        engine.stepFrame(in, out);
        const auto after = engine.state();
        const bool tickFrame = c.phases[p] == 0.0f;
        // The phase must be the exact float sum of the steps, while the table's decimal values are
        // compared with a small tolerance.
        ASSERT_EQ(after.phase, tickFrame ? 0.0f : before.phase + engine.block().rateStep);
        EXPECT_FLOAT_EQ(after.phase, c.phases[p]);
        for (int ch = 0; ch < 2; ++ch) {
          if (tickFrame) {
            EXPECT_EQ(out[ch], before.currentOut[ch]);  // the tick before, exactly
          } else {
            // The formula keeps the engine's order of operations so that it rounds alike. From 0.2
            // to 0.6 at phase 0.459375 it gives 0.4 * 0.459375 + 0.2 = 0.38375.
            const float expected =
                (after.currentOut[ch] - after.previousOut[ch]) * after.phase + after.previousOut[ch];
            EXPECT_EQ(out[ch], expected);
          }
        }
      }
    }
  }
}

TEST(Tick, PrimingOnlyAboveTheHighWaterMark) {
  StereoEngine engine(kBaseRate44k1, {16386u, 20000u});
  const double in[2] = {0.6, -0.4};
  float out[2];
  // At 44100 every frame is a tick, so each call makes exactly one.
  auto tick = [&](float distance) {
    engine.beginBlock(44100, distance);
    engine.stepFrame(in, out);
  };

  tick(0.0f);
  ASSERT_EQ(engine.state().primedStages, 0);

  // 0 -> 0.5: all 52 stages of each channel take the crossfade value.
  {
    const auto before = engine.state();
    tick(0.5f);
    const auto& s = engine.state();
    EXPECT_EQ(s.primedStages, 13);
    for (int ch = 0; ch < 2; ++ch) {
      const float primed = static_cast<float>(
          crossfade(before.preAverage[ch], in[ch], engine.block().stageFraction));
      // Stages from 13 up lie outside the active cascade at this distance, so they still hold the
      // primed value unaveraged.
      for (int k = 13; k < kStageCapacity; ++k) EXPECT_EQ(s.stages[ch][k], primed) << k;
      // No step from zero: the cascade output stays near the crossfade value.
      EXPECT_NEAR(s.currentOut[ch], primed, 1e-6);
    }
  }

  // 0.5 -> 0.2 -> 0.5: nothing primed; stages 2..12 keep what they held.
  tick(0.2f);
  const auto atTwo = engine.state();
  // The mark does not fall when the distance does; that is why the return to 0.5 primes nothing.
  EXPECT_EQ(atTwo.primedStages, 13);
  tick(0.5f);
  {
    const auto& s = engine.state();
    EXPECT_EQ(s.primedStages, 13);
    for (int ch = 0; ch < 2; ++ch) {
      for (int k = 13; k < kStageCapacity; ++k) EXPECT_EQ(s.stages[ch][k], atTwo.stages[ch][k]);
      // Stage 12 met the input first with its old value.
      const double x = crossfade(atTwo.preAverage[ch], in[ch], engine.block().stageFraction);
      // The cascade runs from the highest active stage down, so stage 12 averages its old value
      // with the crossfade itself and can be predicted without the other stages.
      EXPECT_EQ(s.stages[ch][12],
                static_cast<float>((static_cast<double>(atTwo.stages[ch][12]) + x) * 0.5))
          << ch;
    }
  }

  // 0.5 -> 1.0: stages 13..51 primed, the high-water mark goes to 52.
  {
    const auto before = engine.state();
    tick(1.0f);
    const auto& s = engine.state();
    EXPECT_EQ(s.primedStages, 52);
    for (int ch = 0; ch < 2; ++ch) {
      const float primed = static_cast<float>(
          crossfade(before.preAverage[ch], in[ch], engine.block().stageFraction));
      for (int k = 52 - 1; k >= 13; --k) {
        // Primed, then averaged once by the cascade on the same tick.
        EXPECT_NE(s.stages[ch][k], before.stages[ch][k]);
      }
      // Stage 51 is now the first to run: it averages its primed value, already rounded to float,
      // with the unrounded crossfade.
      EXPECT_EQ(s.stages[ch][51], static_cast<float>((static_cast<double>(primed) +
                                                      crossfade(before.preAverage[ch], in[ch],
                                                                engine.block().stageFraction)) *
                                                     0.5));
    }
  }
}

TEST(Tick, BeyondTheCapacityTheCrossfadeRunsAlone) {
  for (float distance : {1.1f, 100.0f, std::numeric_limits<float>::infinity()}) {
    StereoEngine engine(kBaseRate44k1, {16386u, 20000u});
    engine.beginBlock(44100, distance);
    const double in[2] = {0.5, 0.25};
    float out[2];
    engine.stepFrame(in, out);
    const auto& s = engine.state();
    // Here the mark follows the requested stage count beyond the capacity, although only the
    // stages that exist can be filled.
    EXPECT_EQ(s.primedStages, engine.block().stageCount);
    for (int ch = 0; ch < 2; ++ch) {
      // A new engine has no earlier input, so the previous value is 0.
      const float y = static_cast<float>(crossfade(0.0f, in[ch], engine.block().stageFraction));
      // The output equals the crossfade exactly, not just nearly as after a cascade.
      EXPECT_EQ(s.currentOut[ch], y);
      for (int k = 0; k < kStageCapacity; ++k) EXPECT_EQ(s.stages[ch][k], y);
    }
    // Back inside the range nothing is primed again.
    engine.beginBlock(44100, 1.0f);
    engine.stepFrame(in, out);
    EXPECT_GT(engine.state().primedStages, 52);
  }
}
