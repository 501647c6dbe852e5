/*
 * Pins down how the block calls behave whatever the signal: an empty block leaves the state alone,
 * cutting a run into blocks changes nothing, the float and double paths drive one filter and one
 * generator, output may overwrite input, and a non-finite sample counts as silence. Most tests
 * build two or more engines with the same seeds and base rate, feed them the same frames by
 * different routes, and compare the results exactly. An engine carries its state from call to
 * call, so each route needs a new engine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "BlockProcessing.h"
#include "SignalFixtures.h"

using namespace brimvolerant;
using fixtures::sameBits;

namespace {

// Engines can agree on dithered samples only if their generators start alike, so every stereo
// engine here takes this one pair.
const StereoEngine::Seeds kSeeds = {4294967255u, 4294948829u};

// Both channels have the same length and start as zeros, so a frame the engine fails to write
// shows up as silence.
template <typename T>
struct Stereo {
  std::vector<T> left, right;
  explicit Stereo(size_t n) : left(n), right(n) {}
};

// The right channel uses the next seed, so the two channels differ and a mix-up between them
// shows. Two calls with neighbouring seeds would share one signal: the right of seed 3 is the left
// of seed 4.
Stereo<float> noise32(size_t n, uint32_t seed) {
  Stereo<float> s(n);
  s.left = fixtures::toFloat(fixtures::mixedSignal(n, seed));
  s.right = fixtures::toFloat(fixtures::mixedSignal(n, seed + 1));
  return s;
}

// Runs the input through one engine in blocks of the given sizes (cycled).
Stereo<float> runInBlocks(const Stereo<float>& in, const std::vector<int>& sizes, float distance,
                          float rate) {
  // A new engine on each call makes two runs comparable; within the call its state carries over
  // from block to block.
  StereoEngine engine(kBaseRate44k1, kSeeds);
  Stereo<float> out(in.left.size());
  size_t at = 0;
  // A size of 0 moves on to the next size without advancing the position, so the list needs at
  // least one positive size or the loop never ends.
  for (size_t b = 0; at < in.left.size(); ++b) {
    // The last block is cut to what remains: 5000 frames in blocks of 4096 give 4096 and then 904.
    const int n = std::min<int>(sizes[b % sizes.size()], static_cast<int>(in.left.size() - at));
    processStereo32(engine, rate, distance, in.left.data() + at, in.right.data() + at,
                    out.left.data() + at, out.right.data() + at, n);
    at += n;
  }
  return out;
}

}  // namespace

TEST(Processing, EmptyBlocksTouchNothing) {
  StereoEngine engine(kBaseRate44k1, kSeeds);
  auto in = noise32(64, 3);
  std::vector<float> l(64), r(64);
  // One real block first moves the state away from its starting values, so an empty block that
  // reset the engine would be noticed too.
  processStereo32(engine, 48000, 0.7f, in.left.data(), in.right.data(), l.data(), r.data(), 64);
  // This is a copy, not a reference, so it keeps the state from before the empty calls.
  const auto before = engine.state();
  // Null buffers prove that nothing is read or written.
  processStereo32(engine, 96000, 1.0f, nullptr, nullptr, nullptr, nullptr, 0);
  processStereo64(engine, 96000, 1.0f, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(std::memcmp(&engine.state(), &before, sizeof(before)), 0);
  MonoEngine mono(kBaseRate48k, {16386u});
  processMono(mono, 44100, 1.0f, nullptr, nullptr, 0, 1);
  // The generator state still equals the seed, so the empty block did not advance it.
  EXPECT_EQ(mono.state().ditherState[0], 16386u);
}

TEST(Processing, BlockSizesDoNotChangeTheOutput) {
  const auto in = noise32(5000, 4);
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    // The whole run in a single call is the yardstick for every way of splitting it.
    const auto whole = runInBlocks(in, {5000}, 0.8f, rate);
    for (const std::vector<int>& sizes :
         std::vector<std::vector<int>>{{1}, {3, 1, 64}, {511, 0, 2}, {4096}}) {
      const auto split = runInBlocks(in, sizes, 0.8f, rate);
      EXPECT_TRUE(sameBits(split.left, whole.left)) << rate << " " << sizes[0];
      EXPECT_TRUE(sameBits(split.right, whole.right)) << rate << " " << sizes[0];
    }
  }
}

TEST(Processing, BothWidthsContinueOneFilterAndOneGenerator) {
  const size_t n = 3000;
  const auto signal = noise32(n, 5);
  // The generator sequence depends only on the seeds and the number of frames.
  StereoEngine a(kBaseRate44k1, kSeeds), b(kBaseRate44k1, kSeeds);
  Stereo<float> out32(n);
  Stereo<double> in64(n), out64(n);
  // Widening a float to double is exact, so both engines receive the same values.
  for (size_t i = 0; i < n; ++i) {
    in64.left[i] = signal.left[i];
    in64.right[i] = signal.right[i];
  }
  processStereo32(a, 44100, 0.6f, signal.left.data(), signal.right.data(), out32.left.data(),
                  out32.right.data(), static_cast<int32_t>(n));
  processStereo64(b, 44100, 0.6f, in64.left.data(), in64.right.data(), out64.left.data(),
                  out64.right.data(), static_cast<int32_t>(n));
  EXPECT_EQ(a.state().ditherState[0], b.state().ditherState[0]);
  EXPECT_EQ(a.state().ditherState[1], b.state().ditherState[1]);
  EXPECT_EQ(std::memcmp(&a.state().stages, &b.state().stages, sizeof(a.state().stages)), 0);
  // Outputs differ only where the 32-bit path dithered a zero.
  for (size_t i = 0; i < n; ++i) {
    if (out64.left[i] != 0.0) {
      // The float result is widened before the comparison, so this passes only where the 64-bit
      // path gives a value that a float can hold exactly.
      EXPECT_EQ(static_cast<double>(out32.left[i]), out64.left[i]) << i;
    }
  }

  // Alternating widths block by block equals one width throughout, apart from the dither.
  StereoEngine mixed(kBaseRate44k1, kSeeds);
  std::vector<double> mixedLeft(n);
  // 3000 frames in blocks of 100 make 30 blocks; the even ones go through the 32-bit path and the
  // odd ones through the 64-bit path.
  for (size_t at = 0, block = 0; at < n; at += 100, ++block) {
    const int32_t len = static_cast<int32_t>(std::min<size_t>(100, n - at));
    if (block % 2 == 0) {
      std::vector<float> l(len), r(len);
      processStereo32(mixed, 44100, 0.6f, signal.left.data() + at, signal.right.data() + at,
                      l.data(), r.data(), len);
      for (int32_t i = 0; i < len; ++i) mixedLeft[at + i] = l[i];
    } else {
      std::vector<double> r(len);
      processStereo64(mixed, 44100, 0.6f, in64.left.data() + at, in64.right.data() + at,
                      mixedLeft.data() + at, r.data(), len);
    }
  }
  // The generator must advance equally in blocks of either width, or the mixed run would end in a
  // different state.
  EXPECT_EQ(mixed.state().ditherState[1], b.state().ditherState[1]);
  for (size_t i = 0; i < n; ++i) {
    if (out64.left[i] != 0.0) {
      EXPECT_EQ(mixedLeft[i], out64.left[i]) << i;
    }
  }
}

TEST(Processing, InPlaceAndCrossedBuffersEqualSeparateOnes) {
  const size_t n = 2000;
  const auto in = noise32(n, 6);
  StereoEngine separate(kBaseRate44k1, kSeeds), inPlace(kBaseRate44k1, kSeeds),
      crossed(kBaseRate44k1, kSeeds);
  Stereo<float> out(n);
  processStereo32(separate, 96000, 0.9f, in.left.data(), in.right.data(), out.left.data(),
                  out.right.data(), static_cast<int32_t>(n));

  auto buf = in;
  processStereo32(inPlace, 96000, 0.9f, buf.left.data(), buf.right.data(), buf.left.data(),
                  buf.right.data(), static_cast<int32_t>(n));
  EXPECT_TRUE(sameBits(buf.left, out.left));
  EXPECT_TRUE(sameBits(buf.right, out.right));

  auto cross = in;
  // The left output lands on the right input. Both inputs of a frame must therefore be read before
  // either output is written, or the right channel would filter the left result.
  processStereo32(crossed, 96000, 0.9f, cross.left.data(), cross.right.data(), cross.right.data(),
                  cross.left.data(), static_cast<int32_t>(n));
  EXPECT_TRUE(sameBits(cross.right, out.left));
  EXPECT_TRUE(sameBits(cross.left, out.right));

  std::vector<double> l(in.left.begin(), in.left.end()), r(in.right.begin(), in.right.end());
  std::vector<double> sepL(n), sepR(n);
  StereoEngine d1(kBaseRate44k1, kSeeds), d2(kBaseRate44k1, kSeeds);
  processStereo64(d1, 48000, 0.9f, l.data(), r.data(), sepL.data(), sepR.data(),
                  static_cast<int32_t>(n));
  processStereo64(d2, 48000, 0.9f, l.data(), r.data(), r.data(), l.data(), static_cast<int32_t>(n));
  // The outputs were passed crossed, so r now holds the left result and l the right one.
  EXPECT_TRUE(sameBits(r, sepL));
  EXPECT_TRUE(sameBits(l, sepR));
}

TEST(Processing, ABadSampleCostsOneSampleOfSilenceNotTheSession) {
  const size_t n = 4000;
  auto clean = noise32(n, 7);
  // With the fixture's own non-finite samples set to zero, the two samples placed below are the
  // only bad ones.
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(clean.left[i])) clean.left[i] = 0.0f;
    if (!std::isfinite(clean.right[i])) clean.right[i] = 0.0f;
  }
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (float b : bad) {
    auto dirty = clean;
    auto silenced = clean;
    // One bad sample goes into each channel, in different blocks: with blocks of 256, frame 100
    // lies in the first and frame 2000 in the eighth (1792 to 2047).
    dirty.left[100] = b;
    dirty.right[2000] = b;
    silenced.left[100] = 0.0f;
    silenced.right[2000] = 0.0f;
    const auto expected = runInBlocks(silenced, {256}, 1.0f, 48000);
    const auto got = runInBlocks(dirty, {256}, 1.0f, 48000);
    EXPECT_TRUE(sameBits(got.left, expected.left)) << b;
    EXPECT_TRUE(sameBits(got.right, expected.right)) << b;
    // Equal bits alone would also hold if both runs had gone non-finite, so this is checked
    // separately.
    for (size_t i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(got.left[i])) << i;
  }

  // In the 64-bit path anything a float cannot hold counts as silence too.
  std::vector<double> l(n, 0.25), r(n, -0.25), l0(n, 0.25), outA(n), outB(n), spare(n);
  // The value is finite as a double but far above the largest float, so a finiteness test on the
  // double alone would let it through.
  l[10] = 1e300;
  l0[10] = 0.0;
  StereoEngine a(kBaseRate44k1, kSeeds), b2(kBaseRate44k1, kSeeds);
  processStereo64(a, 44100, 0.5f, l.data(), r.data(), outA.data(), spare.data(), (int32_t)n);
  processStereo64(b2, 44100, 0.5f, l0.data(), r.data(), outB.data(), spare.data(), (int32_t)n);
  EXPECT_TRUE(sameBits(outA, outB));
}
