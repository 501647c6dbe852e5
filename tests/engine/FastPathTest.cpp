// The block functions against the direct transcription, bit for bit, on every
// cascade path of this build: long random runs over every stage count, the host
// rates of the tables, control changes between blocks, silence, tiny, huge and
// non-finite samples.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "BlockProcessing.h"
#include "BuiltPaths.h"
#include "EngineStateMatch.h"
#include "RateTable.h"
#include "CascadePath.h"
#include "ReferenceEngine.h"
#include "SignalFixtures.h"
#include "StageCascadeAvx2.h"

using namespace brimvolerant;

namespace {

using brimtest::bitsOf;
using brimtest::expectSameState;
using brimtest::kHostRates;
using brimtest::pathsOfThisBuild;

std::string pathLabel(CascadePath path) {
  std::string name = cascadePathName(path);
  // Needs a name that starts with a lower-case ASCII letter: s, 115, becomes 115 - 97 + 65 = 83,
  // which is S. The label becomes part of a GoogleTest name.
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// Every later block of this process runs on `path`; a processor that cannot
// run it fails the test with the reason, so no path goes untested unnoticed.
// The 512-bit path is the exception: a processor without it skips it, saying
// so (its band scheme is tested on every processor, in BandSchemeTest).
void pinPath(CascadePath path) {
  if (forceCascadePath(path)) return;
  const ProcessorFeatures f = processorFeatures();
  if (path == CascadePath::Avx512) {
    GTEST_SKIP() << std::noboolalpha << "this processor (\"" << f.name << "\", family " << f.family << " model "
                 << f.model << ") lacks AVX-512 F, DQ, VL or their saving by its system (they read "
                 << f.avx512f << f.avx512dq << f.avx512vl << f.zmmSaved
                 << "): the 512-bit instructions are not run here";
  }
  FAIL() << "this machine cannot run the " << cascadePathName(path) << " path (processor \""
         << f.name << "\", avx " << f.avx << ", avx2 " << f.avx2 << ", 256-bit registers saved by "
         << "the system " << f.ymmSaved << ", avx512 f/dq/vl " << f.avx512f << f.avx512dq
         << f.avx512vl << ", 512-bit registers saved " << f.zmmSaved
         << "), so that path is not tested here";
}

// Pins the path of its parameter for the test, then gives back the choice the
// process would make by itself.
template <typename Param>
class OnPath : public ::testing::TestWithParam<Param> {
 protected:
  // Left to the subclass because the parameter differs: for EveryPath it is the path itself, for
  // FastPath a tuple that holds one.
  virtual CascadePath path() const = 0;
  // A fatal failure in SetUp makes GoogleTest skip the test body but still call TearDown, so a
  // path that cannot run is never compared under another path's name.
  void SetUp() override { pinPath(path()); }
  // The forced path is process-wide. Without this reset, later tests would inherit it, and
  // CascadeChoice, which expects the automatic choice, would depend on the test order.
  void TearDown() override { forceCascadePath(detectedCascadePath()); }
};

class EveryPath : public OnPath<CascadePath> {
 protected:
  CascadePath path() const override { return GetParam(); }
};


// The distance whose square lands in stage count n, with a random fraction.
float distanceForStages(int n, std::mt19937& rng) {
  // Inverts square = (distance * 7.28)^2: n = 13 with fraction 0.2496 gives sqrt(13.2496) / 7.28 =
  // 0.5. Stopping at 0.999 leaves room for the rounding to float, which could otherwise tip the
  // square over to n + 1.
  std::uniform_real_distribution<double> fraction(0.0, 0.999);
  return static_cast<float>(std::sqrt(n + fraction(rng)) / 7.28);
}

enum class Kind { Audio, Silence, Tiny, Huge, Mixed };

// Samples of one kind; Mixed sprinkles every awkward value into audio.
double sample(Kind kind, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  switch (kind) {
    case Kind::Audio:
      return unit(rng);
    case Kind::Silence:
      return 0.0;
    case Kind::Tiny: {
      // Around the guard threshold, either side, both signs, and denormals.
      const double scale = std::ldexp(1.0, -static_cast<int>(rng() % 40) - 60);
      // The scale runs from 2^-60 down to 2^-99. The threshold value 1.18e-23 used below lies just
      // under 2^-76, well inside that span.
      return unit(rng) * scale;
    }
    case Kind::Huge:
      // The last factor can push a double slightly past FLT_MAX, yet by at most one part in 1e9.
      // That is less than half a float step there, so a cast to float rounds back to FLT_MAX and
      // stays finite.
      return unit(rng) * static_cast<double>(FLT_MAX) * (1.0 + 1e-9 * unit(rng));
    case Kind::Mixed:
      break;
  }
  // Seven of the sixteen draws give an awkward value and the other nine plain audio. The recursive
  // calls name a kind other than Mixed, so they go one level deep.
  switch (rng() % 16) {
    case 0:
      return 0.0;
    case 1:
      return -0.0;
    case 2:
      return std::numeric_limits<double>::quiet_NaN();
    case 3:
      return (rng() & 1) ? INFINITY : -INFINITY;
    case 4:
      return sample(Kind::Tiny, rng);
    case 5:
      return sample(Kind::Huge, rng);
    case 6:
      return 1.18e-23;
    default:
      return sample(Kind::Audio, rng);
  }
}

// The seed also ends the test's name, so two cases of one suite must not share it, even when their
// kinds differ.
struct RunCase {
  uint32_t seed;
  Kind kind;
};

class FastPath : public OnPath<std::tuple<CascadePath, RunCase>> {
 protected:
  CascadePath path() const override { return std::get<0>(GetParam()); }
  RunCase run() const { return std::get<1>(GetParam()); }
};

// One random schedule of blocks: sizes 0..700, a new distance (any stage
// count 0..52 and beyond) and often a new host rate between blocks.
struct Schedule {
  explicit Schedule(uint32_t seed) : rng(seed) {}
  // The tests draw block sizes, distances, rates and samples from this one generator, so a seed
  // fixes the whole run. Adding or removing a single draw changes everything after it.
  std::mt19937 rng;
  uint32_t next() { return static_cast<uint32_t>(rng()); }
  int blocks = 160;
  int frames() {
    // A third of the draws go to very short blocks, 0 to 3 frames or exactly 1. Empty blocks must
    // pass too and leave both engines in matching states.
    switch (rng() % 6) {
      case 0:
        return static_cast<int>(rng() % 4);
      case 1:
        return 1;
      default:
        return static_cast<int>(rng() % 700);
    }
  }
  float distance() {
    // 0 to 56 are stage counts, and those above 52 need a distance beyond 1.0. 57 stands for a
    // distance of exactly zero, which the random fraction would hardly ever hit.
    const int n = static_cast<int>(rng() % 58);
    if (n == 57) return 0.0f;
    return distanceForStages(n, rng);
  }
  float rate() { return kHostRates[rng() % std::size(kHostRates)]; }
};

// One stereo block of either width through both forms; false on the first
// differing sample (reported).
template <typename Sample>
bool sameStereoBlock(StereoEngine& fast, reference::Engine<2>& ref, float rate, float distance,
                     int n, Kind kind, std::mt19937& rng, const std::string& where) {
  std::vector<Sample> inL(n), inR(n), outL(n), outR(n), refL(n), refR(n);
  for (int i = 0; i < n; ++i) {
    inL[i] = static_cast<Sample>(sample(kind, rng));
    inR[i] = static_cast<Sample>(sample(kind, rng));
  }
  // The sample width picks the pair of functions at compile time, so the float and double entry
  // points share one comparison.
  if constexpr (sizeof(Sample) == 4) {
    processStereo32(fast, rate, distance, inL.data(), inR.data(), outL.data(), outR.data(), n);
    reference::stereo32(ref, rate, distance, inL.data(), inR.data(), refL.data(), refR.data(), n);
  } else {
    processStereo64(fast, rate, distance, inL.data(), inR.data(), outL.data(), outR.data(), n);
    reference::stereo64(ref, rate, distance, inL.data(), inR.data(), refL.data(), refR.data(), n);
  }
  for (int i = 0; i < n; ++i) {
    // Bits are compared, not values: equal NaNs then count as a match, and 0.0 against -0.0 counts
    // as a difference.
    if (bitsOf(outL[i]) != bitsOf(refL[i]) || bitsOf(outR[i]) != bitsOf(refR[i])) {
      ADD_FAILURE() << where << " frame " << i << ": " << outL[i] << " " << outR[i]
                    << " instead of " << refL[i] << " " << refR[i];
      // Returns a result instead of asserting, since GoogleTest's fatal assertions need a function
      // that returns void. The caller turns false into a fatal failure, so a run stops at its
      // first bad block.
      return false;
    }
  }
  return true;
}

// Both widths on one engine, switching between blocks as a host may.
TEST_P(FastPath, StereoMatchesDirectForm) {
  const RunCase run = this->run();
  Schedule schedule(run.seed);
  const StereoEngine::Seeds seeds = {schedule.next() | 0x80000000u, schedule.next() | 0x80000000u};
  StereoEngine fast(kBaseRate44k1, seeds);
  reference::Engine<2> ref(kBaseRate44k1);
  ref.ch[0].dither = seeds[0];
  ref.ch[1].dither = seeds[1];
  float rate = schedule.rate();
  for (int b = 0; b < 2 * schedule.blocks; ++b) {
    const int n = schedule.frames();
    const float distance = schedule.distance();
    if (schedule.next() % 3 == 0) rate = schedule.rate();
    const bool wide = schedule.next() % 2 == 0;
    const std::string where = std::string(wide ? "64-bit" : "32-bit") + " block " +
                              std::to_string(b) + " frames " + std::to_string(n) + " distance " +
                              std::to_string(distance) + " rate " + std::to_string(rate);
    const bool same =
        wide ? sameStereoBlock<double>(fast, ref, rate, distance, n, run.kind, schedule.rng, where)
             : sameStereoBlock<float>(fast, ref, rate, distance, n, run.kind, schedule.rng, where);
    ASSERT_TRUE(same);
    expectSameState(fast, ref, where);
  }
}

TEST_P(FastPath, MonoKernelMatchesDirectForm) {
  const RunCase run = this->run();
  Schedule schedule(run.seed + 2000);
  const MonoEngine::Seeds seeds = {schedule.next() | 0x80000000u};
  MonoEngine fast(kBaseRate48k, seeds);
  reference::Engine<1> ref(kBaseRate48k);
  ref.ch[0].dither = seeds[0];
  double rate = schedule.rate();
  for (int b = 0; b < schedule.blocks; ++b) {
    const int n = schedule.frames();
    const uint32_t stride = 1 + schedule.next() % 3;
    const float distance = schedule.distance();
    if (schedule.next() % 3 == 0) rate = schedule.rate();
    std::vector<float> in(static_cast<size_t>(n) * stride), out(in.size(), 7.0f),
        expected(in.size(), 7.0f);
    for (auto& x : in) x = static_cast<float>(sample(run.kind, schedule.rng));
    processMono(fast, rate, distance, in.data(), out.data(), static_cast<uint32_t>(n), stride);
    reference::mono(ref, rate, distance, in.data(), expected.data(), static_cast<uint32_t>(n),
                    stride);
    const std::string where = "block " + std::to_string(b) + " stride " + std::to_string(stride) +
                              " frames " + std::to_string(n) + " distance " +
                              std::to_string(distance) + " rate " + std::to_string(rate);
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_EQ(bitsOf(out[i]), bitsOf(expected[i])) << where << " sample " << i;
    }
    expectSameState(fast, ref, where);
  }
}

INSTANTIATE_TEST_SUITE_P(
    RandomRuns, FastPath,
    ::testing::Combine(::testing::ValuesIn(pathsOfThisBuild()),
                       ::testing::Values(RunCase{1, Kind::Audio}, RunCase{2, Kind::Audio},
                                         RunCase{3, Kind::Silence}, RunCase{4, Kind::Tiny},
                                         RunCase{5, Kind::Huge}, RunCase{6, Kind::Mixed},
                                         RunCase{7, Kind::Mixed})),
    [](const auto& info) {
      // Gives names such as the path label followed by Run3. Two paths and seven runs make 14
      // instances of each FastPath test in an SSE2 build.
      return pathLabel(std::get<0>(info.param)) + "Run" +
             std::to_string(std::get<1>(info.param).seed);
    });

// Every stage count on its own, from a fresh engine and after every other, at
// the base rate (a tick per frame) and at 96000 (interpolated frames).
TEST_P(EveryPath, EveryStageCountFromEveryOther) {
  std::mt19937 rng(99);
  for (float rate : {44100.0f, 96000.0f}) {
    StereoEngine fast(kBaseRate44k1, {0x9E3779B9u, 0x7F4A7C15u});
    reference::Engine<2> ref(kBaseRate44k1);
    ref.ch[0].dither = 0x9E3779B9u;
    ref.ch[1].dither = 0x7F4A7C15u;
    for (int n = 0; n <= 54; ++n) {
      for (int again : {n, (n * 17) % 55}) {
        const float distance =
            again >= 53 ? 1.0f + 0.01f * static_cast<float>(again) : distanceForStages(again, rng);
        const int frames = 300;
        std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames), refL(frames),
            refR(frames);
        for (int i = 0; i < frames; ++i) {
          inL[i] = static_cast<float>(sample(Kind::Audio, rng));
          inR[i] = static_cast<float>(sample(Kind::Audio, rng));
        }
        processStereo32(fast, rate, distance, inL.data(), inR.data(), outL.data(), outR.data(),
                        frames);
        reference::stereo32(ref, rate, distance, inL.data(), inR.data(), refL.data(), refR.data(),
                            frames);
        for (int i = 0; i < frames; ++i) {
          ASSERT_EQ(bitsOf(outL[i]), bitsOf(refL[i])) << "count " << again << " frame " << i;
          ASSERT_EQ(bitsOf(outR[i]), bitsOf(refR[i])) << "count " << again << " frame " << i;
        }
        expectSameState(fast, ref, "count " + std::to_string(again));
      }
    }
  }
}

// The folded carry runs up to 2^52 times the true value: at both ends of the
// range (just above the guard threshold, with opposite signs cancelling, and at
// the single-precision limit) the results still match at every stage count.
TEST_P(EveryPath, FoldingHoldsAtTheEndsOfTheRange) {
  const double tiny = 1.18e-23;
  const double huge = static_cast<double>(FLT_MAX);
  const std::vector<std::pair<double, double>> pairs = {{tiny, -tiny},
                                                        {tiny, std::nextafter(tiny, 1.0)},
                                                        {-huge, huge},
                                                        {huge, huge},
                                                        {huge, -std::nextafter(tiny, 1.0)}};
  for (int n = 1; n <= kStageCapacity; ++n) {
    for (const auto& [a, b] : pairs) {
      StereoEngine fast(kBaseRate44k1, {0x80000001u, 0xC0000001u});
      reference::Engine<2> ref(kBaseRate44k1);
      ref.ch[0].dither = 0x80000001u;
      ref.ch[1].dither = 0xC0000001u;
      std::mt19937 rng(static_cast<uint32_t>(n));
      const float distance = distanceForStages(n, rng);
      const int frames = 200;
      std::vector<double> inL(frames), inR(frames), outL(frames), outR(frames), refL(frames),
          refR(frames);
      for (int i = 0; i < frames; ++i) {
        inL[i] = (i / 3) % 2 ? a : b;
        inR[i] = (i % 2) ? b : a;
      }
      processStereo64(fast, 44100.0f, distance, inL.data(), inR.data(), outL.data(), outR.data(),
                      frames);
      reference::stereo64(ref, 44100.0f, distance, inL.data(), inR.data(), refL.data(), refR.data(),
                          frames);
      for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(bitsOf(outL[i]), bitsOf(refL[i])) << "count " << n << " frame " << i;
        ASSERT_EQ(bitsOf(outR[i]), bitsOf(refR[i])) << "count " << n << " frame " << i;
      }
      expectSameState(fast, ref, "count " + std::to_string(n));
    }
  }
}

// The cascade itself on states the engine's guard keeps it from: subnormal and
// zero floats, the single-precision limit and the rounding edge above it,
// infinities and NaNs with payloads (where both operands are NaN the stage's
// survives, in every path), cancelling pairs, against the direct form, for
// every stage count and both lane widths, over runs of ticks on either side of
// where the wider groups take over.
TEST_P(EveryPath, CascadeMatchesHalfSumsOnExtremeStates) {
  fixtures::CascadeExtremes values(2024);
  std::mt19937& rng = values.rng();
  constexpr int kMostTicks = 80;
  for (int count = 1; count <= kStageCapacity; ++count) {
    for (int kTicks : {1, 2, 3, 7, 24, 60, kMostTicks}) {
      float plain[2][kStageCapacity];
      float fast[2][kStageCapacity];
      float single[2][kStageCapacity];
      for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < kStageCapacity; ++k) {
          plain[c][k] = fast[c][k] = single[c][k] = static_cast<float>(values.nextFinite());
        }
      }
      alignas(16) double carry[kMostTicks * 2];
      double expected[kMostTicks * 2];
      double mono[kMostTicks];
      float monoStages[1][kStageCapacity];
      std::memcpy(monoStages[0], plain[1], sizeof monoStages[0]);
      for (int t = 0; t < kTicks; ++t) {
        for (int c = 0; c < 2; ++c) {
          // A cascade input cancelling the first stage now and then.
          const double y = (rng() % 4 == 0)
                               ? -static_cast<double>(plain[c][count - 1]) * (1.0 + 0x1p-40)
                               : values.nextFinite();
          carry[t * 2 + c] = y;
          if (c == 1) mono[t] = y;
          expected[t * 2 + c] = reference::cascade(plain[c], count, y);
          double tick = y;
          cascade::runTickLanes<1>(&single[c], count, &tick);
          ASSERT_EQ(bitsOf(tick), bitsOf(expected[t * 2 + c])) << "count " << count << " tick " << t;
        }
      }
      cascade::runCascadeOn<2>(GetParam(), fast, count, carry, kTicks);
      cascade::runCascadeOn<1>(GetParam(), monoStages, count, mono, kTicks);
      for (int t = 0; t < kTicks; ++t) {
        for (int c = 0; c < 2; ++c) {
          ASSERT_EQ(bitsOf(carry[t * 2 + c]), bitsOf(expected[t * 2 + c]))
              << "count " << count << " ticks " << kTicks << " tick " << t << " channel " << c;
        }
        ASSERT_EQ(bitsOf(mono[t]), bitsOf(expected[t * 2 + 1]))
            << "count " << count << " ticks " << kTicks << " tick " << t;
      }
      for (int k = 0; k < kStageCapacity; ++k) {
        ASSERT_EQ(bitsOf(fast[0][k]), bitsOf(plain[0][k])) << "count " << count << " stage " << k;
        ASSERT_EQ(bitsOf(fast[1][k]), bitsOf(plain[1][k])) << "count " << count << " stage " << k;
        ASSERT_EQ(bitsOf(monoStages[0][k]), bitsOf(plain[1][k])) << "count " << count;
      }
    }
  }
}

// Where both operands of a stage are NaN, the stage's payload is the one that
// comes out, on every path and at every stage count (a swapped addition would
// give the input's).
TEST_P(EveryPath, TheStagesNanWinsOverTheInputs) {
  const double inputNan = std::bit_cast<double>(uint64_t{0x7FF8000000ABCDEFu});
  const float stageNan = std::bit_cast<float>(uint32_t{0xFFC12340u});
  for (int count = 1; count <= kStageCapacity; ++count) {
    for (int ticks : {1, 3, 64}) {
      float stages[2][kStageCapacity];
      float expectedStages[kStageCapacity];
      for (int k = 0; k < kStageCapacity; ++k) {
        stages[0][k] = stages[1][k] = expectedStages[k] = k % 2 ? stageNan : 0.25f;
      }
      std::vector<double> carry(2 * static_cast<size_t>(ticks), inputNan);
      std::vector<double> expected(static_cast<size_t>(ticks));
      for (int t = 0; t < ticks; ++t) {
        expected[t] = reference::cascade(expectedStages, count, inputNan);
      }
      cascade::runCascadeOn<2>(GetParam(), stages, count, carry.data(), ticks);
      for (int t = 0; t < ticks; ++t) {
        ASSERT_EQ(bitsOf(carry[2 * t]), bitsOf(expected[t])) << "count " << count << " tick " << t;
        ASSERT_EQ(bitsOf(carry[2 * t + 1]), bitsOf(expected[t])) << "count " << count;
      }
      for (int k = 0; k < kStageCapacity; ++k) {
        ASSERT_EQ(bitsOf(stages[0][k]), bitsOf(expectedStages[k])) << "count " << count << " stage " << k;
      }
    }
  }
  // The two NaNs differ, so the check above can tell which one survived.
  EXPECT_NE(bitsOf(reference::halfSum(stageNan, inputNan)), bitsOf(reference::halfSum(0.25f, inputNan)));
}

// stepFrame carries the same folded chain, frame by frame.
TEST(FastPathStages, StepFrameMatchesDirectForm) {
  std::mt19937 rng(5);
  MonoEngine fast(kBaseRate48k, {0x12345678u});
  reference::Engine<1> ref(kBaseRate48k);
  for (int b = 0; b < 60; ++b) {
    const float distance = distanceForStages(static_cast<int>(rng() % 53), rng);
    fast.beginBlock(96000.0, distance);
    reference::begin(ref, 96000.0, distance);
    for (int i = 0; i < 50; ++i) {
      const double in[1] = {sample(Kind::Audio, rng)};
      float out[1];
      float expected[1];
      fast.stepFrame(in, out);
      reference::frame(ref, in, expected);
      ASSERT_EQ(bitsOf(out[0]), bitsOf(expected[0])) << "block " << b << " frame " << i;
    }
  }
}

// In place, crossed, and shifted buffers (where an output reaches a later
// frame's input) all give what the direct form gives on the same buffers.
TEST_P(EveryPath, OverlappingBuffersFollowTheDirectOrder) {
  std::mt19937 rng(11);
  const int frames = 400;
  for (int layout = 0; layout < 5; ++layout) {
    StereoEngine fast(kBaseRate44k1, {0xA5A5A5A5u, 0x5A5A5A5Au});
    reference::Engine<2> ref(kBaseRate44k1);
    ref.ch[0].dither = 0xA5A5A5A5u;
    ref.ch[1].dither = 0x5A5A5A5Au;
    std::vector<float> a(2 * frames + 8), b(2 * frames + 8);
    for (size_t i = 0; i < a.size(); ++i)
      a[i] = b[i] = static_cast<float>(sample(Kind::Audio, rng));
    auto place = [&](std::vector<float>& v, float*& inL, float*& inR, float*& outL, float*& outR) {
      float* base = v.data();
      inL = base;
      inR = base + frames + 4;
      switch (layout) {
        case 0:
          outL = inL;
          outR = inR;
          break;  // in place
        case 1:
          outL = inR;
          outR = inL;
          break;  // crossed
        case 2:
          outL = inL + 1;
          outR = inR + 1;
          break;  // one frame ahead
        case 3:
          outL = inR - 2;
          outR = inL + 3;
          break;  // ahead into the other channel
        default:
          outL = inL;
          outR = inL;
          break;  // both outputs on one buffer
      }
    };
    float *fl, *fr, *fol, *forr, *rl, *rr, *rol, *ror;
    place(a, fl, fr, fol, forr);
    place(b, rl, rr, rol, ror);
    processStereo32(fast, 44100.0f, 0.8f, fl, fr, fol, forr, frames);
    reference::stereo32(ref, 44100.0f, 0.8f, rl, rr, rol, ror, frames);
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(bitsOf(a[i]), bitsOf(b[i])) << "layout " << layout << " sample " << i;
    }
  }
  for (uint32_t stride : {0u, 1u, 2u}) {
    for (int shift : {0, 1, 2, 3}) {
      MonoEngine fast(kBaseRate48k, {0x31415926u});
      reference::Engine<1> ref(kBaseRate48k);
      ref.ch[0].dither = 0x31415926u;
      std::vector<float> a(3 * frames + 8), b(a.size());
      for (size_t i = 0; i < a.size(); ++i)
        a[i] = b[i] = static_cast<float>(sample(Kind::Audio, rng));
      processMono(fast, 44100.0, 0.7f, a.data(), a.data() + shift, frames, stride);
      reference::mono(ref, 44100.0, 0.7f, b.data(), b.data() + shift, frames, stride);
      for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(bitsOf(a[i]), bitsOf(b[i])) << "stride " << stride << " shift " << shift;
      }
    }
  }
}

// The automatic choice follows what the system reports of the processor.
TEST(CascadeChoice, FollowsTheProcessorsFeatures) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::set<std::string> flags;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string word; words >> word;) flags.insert(word);
    break;
  }
  ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
  const ProcessorFeatures features = processorFeatures();
  EXPECT_EQ(features.sse2, flags.count("sse2") == 1);
  EXPECT_EQ(features.avx2 && features.ymmSaved, flags.count("avx2") == 1);
  EXPECT_EQ(features.fma, flags.count("fma") == 1);
  const bool avx512 = flags.count("avx512f") && flags.count("avx512dq") && flags.count("avx512vl");
  EXPECT_EQ(features.avx512f && features.avx512dq && features.avx512vl && features.zmmSaved, avx512);
#if BRIM_LANES_SSE2
  CascadePath expected = flags.count("avx2") ? CascadePath::Avx2 : CascadePath::Sse2;
  if (BRIM_CASCADE_AVX512 && avx512) expected = CascadePath::Avx512;
#else
  const CascadePath expected = CascadePath::Portable;
#endif
  EXPECT_EQ(detectedCascadePath(), expected);
  EXPECT_EQ(cascadePath(), expected);
  EXPECT_FALSE(forceCascadePath(CascadePath::Portable) && BRIM_LANES_SSE2);
}

INSTANTIATE_TEST_SUITE_P(Paths, EveryPath, ::testing::ValuesIn(pathsOfThisBuild()),
                         [](const auto& info) { return pathLabel(info.param); });

}  // namespace
