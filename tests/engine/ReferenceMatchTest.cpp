// The shipped engine against the plain transcription in ReferenceEngine.h, on
// long random runs: every sample and the final state must match bit for bit.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "BlockProcessing.h"
#include "EngineStateMatch.h"
#include "RateTable.h"
#include "ReferenceEngine.h"
#include "SignalFixtures.h"

using namespace brimvolerant;
using fixtures::firstDifference;

namespace {

using brimtest::expectSameState;
constexpr auto kHostRates = brimtest::kHostRatesAndOddOnes;

// About one draw in five comes from the list, which also has values below 0, above 1, NaN and
// infinity; the rest are uniform between 0 and 1. The draws come from the run's shared generator,
// so taking one more or one fewer changes every later block of that run.
float randomDistance(std::mt19937& gen) {
  const float specials[] = {0.0f, 1.0f, 0.5f, 0.1374f, 0.9905f, 1.2f, -0.3f, 40.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
  if (gen() % 5 == 0) return specials[gen() % std::size(specials)];
  return std::uniform_real_distribution<float>(0.0f, 1.0f)(gen);
}

// About a third of the blocks take a listed size, the others 0 to 699 frames. Size 0 is allowed:
// the caller then stays where it is and draws again.
int32_t randomBlock(std::mt19937& gen) {
  const int32_t sizes[] = {0, 1, 2, 3, 64, 511, 512, 1024};
  if (gen() % 3 == 0) return sizes[gen() % std::size(sizes)];
  return static_cast<int32_t>(gen() % 700);
}

// One block through the shipped stereo path and the transcription, at the
// width of Sample; every output sample must match.
template <typename Sample>
void matchStereoBlock(StereoEngine& engine, reference::Engine<2>& ref, float rate, float distance,
                      const std::vector<double>& left, const std::vector<double>& right, size_t at, int32_t n) {
  // Both sides read the same converted copy, so rounding to float cannot cause a difference
  // between them.
  std::vector<Sample> inL(left.begin() + at, left.begin() + at + n);
  std::vector<Sample> inR(right.begin() + at, right.begin() + at + n);
  std::vector<Sample> gotL(n), gotR(n), wantL(n), wantR(n);
  // The branch must be chosen at compile time, because the float calls would not compile with
  // double pointers, nor the reverse.
  if constexpr (std::is_same_v<Sample, float>) {
    processStereo32(engine, rate, distance, inL.data(), inR.data(), gotL.data(), gotR.data(), n);
    reference::stereo32(ref, rate, distance, inL.data(), inR.data(), wantL.data(), wantR.data(), n);
  } else {
    processStereo64(engine, rate, distance, inL.data(), inR.data(), gotL.data(), gotR.data(), n);
    reference::stereo64(ref, rate, distance, inL.data(), inR.data(), wantL.data(), wantR.data(), n);
  }
  // SIZE_MAX means that no sample differs. A fatal assertion leaves only this helper, so callers
  // wrap it in ASSERT_NO_FATAL_FAILURE to end the test as well.
  ASSERT_EQ(firstDifference(gotL, wantL), SIZE_MAX) << sizeof(Sample) * 8 << "-bit, left";
  ASSERT_EQ(firstDifference(gotR, wantR), SIZE_MAX) << sizeof(Sample) * 8 << "-bit, right";
}

}  // namespace

TEST(ReferenceMatch, StereoBothWidthsOnLongRandomRuns) {
  for (uint32_t run = 0; run < 6; ++run) {
    std::mt19937 gen(1000 + run);
    // Setting fixed bits in the random value means that no seed can be zero.
    const uint32_t seeds[2] = {static_cast<uint32_t>(gen()) | 16386u,
                               static_cast<uint32_t>(gen()) | 16386u};
    StereoEngine engine(kBaseRate44k1, {seeds[0], seeds[1]});
    reference::Engine<2> ref(44100.0);
    // The transcription's constructor gets only the base rate, so its generators are seeded by
    // hand to match the engine's.
    ref.ch[0].dither = seeds[0];
    ref.ch[1].dither = seeds[1];

    const size_t total = 60000;
    const auto left = fixtures::mixedSignal(total, 2 * run);
    const auto right = fixtures::mixedSignal(total, 2 * run + 1);
    size_t at = 0;
    while (at < total) {
      const int32_t n = std::min<int32_t>(randomBlock(gen), static_cast<int32_t>(total - at));
      // Rate and distance are drawn again for each block, so the run also covers changes of both
      // in the middle of a signal.
      const float rate = static_cast<float>(kHostRates[gen() % std::size(kHostRates)]);
      const float distance = randomDistance(gen);
      // The width changes at random too, so each path must carry on from the state the other one
      // left.
      if (gen() % 2 == 0) {
        ASSERT_NO_FATAL_FAILURE(matchStereoBlock<float>(engine, ref, rate, distance, left, right, at, n))
            << "run " << run << " at " << at;
      } else {
        ASSERT_NO_FATAL_FAILURE(matchStereoBlock<double>(engine, ref, rate, distance, left, right, at, n))
            << "run " << run << " at " << at;
      }
      at += static_cast<size_t>(n);
    }
    expectSameState(engine.state(), ref);
  }
}

TEST(ReferenceMatch, MonoKernelPathOnLongRandomRuns) {
  for (uint32_t run = 0; run < 6; ++run) {
    std::mt19937 gen(2000 + run);
    const uint32_t seed = static_cast<uint32_t>(gen()) | 16386u;
    MonoEngine engine(kBaseRate48k, {seed});
    reference::Engine<1> ref(48000.0);
    ref.ch[0].dither = seed;

    // Runs 0 to 5 use strides 1, 2, 3, 1, 2, 3.
    const uint32_t stride = 1 + run % 3;
    const size_t total = 40000;
    const auto signal = fixtures::toFloat(fixtures::mixedSignal(total * stride, 50 + run));
    // Both outputs start as copies of the input and are compared in full, so a write into the
    // samples between two strides is caught as well.
    std::vector<float> got(signal), want(signal);
    size_t at = 0;
    while (at < total) {
      const uint32_t n = static_cast<uint32_t>(
          std::min<size_t>(static_cast<size_t>(randomBlock(gen)), total - at));
      const double rate = kHostRates[gen() % std::size(kHostRates)];
      const float distance = randomDistance(gen);
      // Positions count frames while the buffers count samples: frame 100 at stride 3 starts at
      // sample 300.
      const size_t offset = at * stride;
      processMono(engine, rate, distance, signal.data() + offset, got.data() + offset, n, stride);
      reference::mono(ref, rate, distance, signal.data() + offset, want.data() + offset, n, stride);
      at += n;
    }
    ASSERT_EQ(firstDifference(got, want), SIZE_MAX) << "run " << run;
    expectSameState(engine.state(), ref);
  }
}
