// The binding called as a host calls it, against the VST module's 32-bit
// output and the plain reference transcription, with the same seeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "BrimvolerantIdentity.h"
#include "Lv2Module.h"
#include "ReferenceEngine.h"
#include "ReferenceTarget.h"
#include "SignalFixtures.h"
#include "VstHost.h"

namespace lv2test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The draws glibc's rand() gives after srand(seed): what the next instance,
// of either module, seeds itself from.
std::vector<int> drawsAfter(unsigned seed) {
  // Records the draws by making them. Sixteen is enough for NewRateByReinstantiation, whose five
  // instances use two each, ten in all.
  srand(seed);
  std::vector<int> draws;
  for (int i = 0; i < 16; ++i) draws.push_back(rand());
  // Rewinds the generator, so the next instance starts at draws[0]. Without this it would start at
  // the seventeenth draw and match none of the predicted seeds.
  srand(seed);
  return draws;
}

struct Signal {
  std::vector<float> left, right;
};

// The right channel uses the next seed, so the channels differ and a swap of left and right would
// show in the comparisons.
Signal signal(size_t frames, uint32_t seed) {
  return {fixtures::toFloat(fixtures::mixedSignal(frames, seed)),
          fixtures::toFloat(fixtures::mixedSignal(frames, seed + 1))};
}

// One call to run, with the knob held at one value throughout. Zero frames is a valid length and
// must leave the state alone.
struct Block {
  uint32_t frames;
  float distance;
};

// With inPlace set, the LV2 instance reads from the buffers it writes to; the VST module and the
// reference still read the separate input.
struct Case {
  const char* name;
  float rate;
  std::vector<Block> blocks;
  bool inPlace;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The first case gives 0 + 1 + 4096 + 517 = 4614 frames, which sizes both the input and the output
// buffers.
size_t totalFrames(const Case& c) {
  size_t n = 0;
  for (const Block& b : c.blocks) n += b.frames;
  return n;
}

// A pattern no processing call writes; a block must leave it past its end.
constexpr uint32_t kUntouched = 0x7fa5a5a5u;
// The pattern is a NaN, which is not equal even to itself, so callers check it with memcmp and not
// with ==. The bytes are copied because the constant is an integer.
float untouched() {
  float f;
  std::memcpy(&f, &kUntouched, 4);
  return f;
}

class BindingMatches : public testing::TestWithParam<Case> {};

TEST_P(BindingMatches, VstModuleAndReference) {
  const Case& c = GetParam();
  const size_t frames = totalFrames(c);
  const Signal in = signal(frames, 11);
  const unsigned seed = 4242;

  const brimtest::Seeds seeds = brimtest::seedsFromDraws(drawsAfter(seed));
  // Must follow drawsAfter with no other use of rand() in between, as the instance seeds itself
  // from the generator just rewound.
  Instance lv2(c.rate);
  // The LV2 instance has consumed draws by now. Rewinding again gives the VST module the same
  // ones, so all three engines start from equal seeds.
  srand(seed);
  auto vst = brimhost::VstPlugin::load(BRIM_VST_PLUGIN);
  vst->setSampleRate(c.rate);
  vst->resume();
  reference::Engine<2> ref(44100.0);
  ref.ch[0].dither = seeds.left;
  ref.ch[1].dither = seeds.right;

  // One element longer than the signal. The last one keeps the pattern and shows whether the final
  // block wrote too far.
  std::vector<float> lv2L(frames + 1, untouched()), lv2R(lv2L), vstL(lv2L), vstR(lv2L), refL(lv2L),
      refR(lv2L);
  if (c.inPlace) {
    // The input is laid into the output buffers before the loop, and each block then overwrites
    // its own stretch. Later stretches must still hold input when their turn comes, so a write
    // past a block's end would also spoil the next block.
    std::copy(in.left.begin(), in.left.end(), lv2L.begin());
    std::copy(in.right.begin(), in.right.end(), lv2R.begin());
  }
  float control = 0.0f;
  size_t at = 0;
  for (const Block& b : c.blocks) {
    // The control port is connected to this variable's address, so the new value has to be stored
    // before run reads it.
    control = b.distance;
    const float* srcL = c.inPlace ? &lv2L[at] : &in.left[at];
    const float* srcR = c.inPlace ? &lv2R[at] : &in.right[at];
    lv2.connectAll(srcL, srcR, &lv2L[at], &lv2R[at], &control);
    lv2.run(b.frames);

    // The VST call takes non-const pointers. The casts rely on it leaving its inputs alone,
    // because the reference reads the same arrays right after.
    float* vin[] = {const_cast<float*>(&in.left[at]), const_cast<float*>(&in.right[at])};
    float* vout[] = {&vstL[at], &vstR[at]};
    vst->setParameter(0, b.distance);
    vst->processReplacing(vin, vout, static_cast<int32_t>(b.frames));
    // The same reference engine serves all blocks, so its filter and generators carry over from
    // one to the next as they do in the two modules.
    reference::stereo32(ref, c.rate, b.distance, &in.left[at], &in.right[at], &refL[at], &refR[at],
                        static_cast<int32_t>(b.frames));
    // In the first case the blocks start at 0, 0, 1 and 4097: an empty block does not move the
    // position.
    at += b.frames;
  }
  EXPECT_EQ(std::memcmp(&lv2L.back(), &kUntouched, 4), 0) << "wrote past the last block";
  // SIZE_MAX stands for no difference. Matching the VST module shows that the builds agree;
  // matching the reference shows that they are not wrong in the same way.
  EXPECT_EQ(fixtures::firstDifference(lv2L, vstL), SIZE_MAX);
  EXPECT_EQ(fixtures::firstDifference(lv2R, vstR), SIZE_MAX);
  EXPECT_EQ(fixtures::firstDifference(lv2L, refL), SIZE_MAX);
  EXPECT_EQ(fixtures::firstDifference(lv2R, refR), SIZE_MAX);
}

// Blocks of 0 and 1 frames sit next to long and uneven ones to test the state carried between
// calls, and several cases move the knob from block to block. The value 1.000016 lies just above
// the port's maximum of 1.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BindingMatches,
    testing::Values(
        Case{"rate44100_blocks_0_1_4096",
             44100.0f,
             {{0, 0.5f}, {1, 0.5f}, {4096, 0.5f}, {517, 0.5f}},
             false},
        Case{"rate44100_in_place",
             44100.0f,
             {{1, 1.0f}, {4096, 1.0f}, {0, 1.0f}, {300, 1.0f}},
             true},
        Case{"rate48000_distance_0", 48000.0f, {{4096, 0.0f}, {1, 0.0f}, {999, 0.0f}}, false},
        Case{"rate48000_in_place_knob_moves",
             48000.0f,
             {{1, 0.0f}, {700, 0.5f}, {0, 0.2f}, {4096, 0.2f}, {300, 0.5f}, {500, 1.0f}},
             true},
        Case{"rate96000", 96000.0f, {{4096, 0.25f}, {1, 0.75f}, {1000, 1.0f}}, false},
        Case{"rate22050", 22050.0f, {{1000, 1.0f}, {1, 0.1f}, {4096, 0.6f}}, true},
        // What a host may write to a control port: the engine's
        // guards handle it exactly as in the VST build.
        Case{"control_out_of_range_and_nan",
             44100.0f,
             {{300, kNaN},
              {300, 2.0f},
              {300, -1.0f},
              {300, kInf},
              {300, 1.5f},
              {300, -kInf},
              {300, 1.000016f},
              {300, 0.3f}},
             false}));

TEST(Binding, DescriptorTable) {
  const LV2_Descriptor* descriptor = moduleDescriptor(0);
  ASSERT_NE(descriptor, nullptr);
  EXPECT_STREQ(descriptor->URI, brim::identity::kLv2Uri);
  EXPECT_EQ(descriptor->extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
  // A host raises the index until it gets null, so index 1 has to end the list. The largest index
  // would be -1 if it were taken as signed.
  EXPECT_EQ(moduleDescriptor(1), nullptr);
  EXPECT_EQ(moduleDescriptor(0xffffffffu), nullptr);
}

// Switched off and on again, the plug-in forgets what it heard: the filter
// starts from silence, the generators run on from where they were. Held DC
// of 0.9 then silence, at several rates and knobs, against the reference with
// its filter cleared between the two blocks.
TEST(Binding, ActivateClearsTheFilterAndKeepsTheGenerators) {
  struct Toggle {
    float rate;
    float distance;
    uint32_t before, after;
  };
  // Two rounds use a single frame, one before the switch and one after it, so neither half depends
  // on a long run.
  for (const Toggle& t : {Toggle{44100.0f, 1.0f, 4000, 2000}, Toggle{48000.0f, 0.5f, 1, 700},
                          Toggle{96000.0f, 0.25f, 3000, 3000}, Toggle{22050.0f, 0.0f, 500, 1}}) {
    // Called in every round, which rewinds the generator, so each new instance starts from the
    // same seeds.
    const brimtest::Seeds seeds = brimtest::seedsFromDraws(drawsAfter(31));
    Instance lv2(t.rate);
    float control = t.distance;
    std::vector<float> dc(t.before, 0.9f), silence(t.after, 0.0f);
    std::vector<float> outL(t.before), outR(outL), afterL(t.after), afterR(afterL);
    lv2.connectAll(dc.data(), dc.data(), outL.data(), outR.data(), &control);
    lv2.run(t.before);
    // The same instance is switched off and on. A new one would draw new seeds and could not show
    // that the generators run on.
    lv2.deactivate();
    lv2.activate();
    lv2.connectAll(silence.data(), silence.data(), afterL.data(), afterR.data(), &control);
    lv2.run(t.after);

    reference::Engine<2> ref(44100.0);
    ref.ch[0].dither = seeds.left;
    ref.ch[1].dither = seeds.right;
    std::vector<float> refL(t.before), refR(refL), refAfterL(t.after), refAfterR(refAfterL);
    reference::stereo32(ref, t.rate, t.distance, dc.data(), dc.data(), refL.data(), refR.data(),
                        static_cast<int32_t>(t.before));
    // A new engine supplies the empty filter. Its dither state is copied from ref after ref has
    // rendered the DC, not from the seeds, so the generators continue where the first block left
    // them.
    reference::Engine<2> cleared(44100.0);
    cleared.ch[0].dither = ref.ch[0].dither;
    cleared.ch[1].dither = ref.ch[1].dither;
    reference::stereo32(cleared, t.rate, t.distance, silence.data(), silence.data(), refAfterL.data(),
                        refAfterR.data(), static_cast<int32_t>(t.after));
    EXPECT_EQ(fixtures::firstDifference(outL, refL), SIZE_MAX) << t.rate;
    EXPECT_EQ(fixtures::firstDifference(afterL, refAfterL), SIZE_MAX) << t.rate;
    EXPECT_EQ(fixtures::firstDifference(afterR, refAfterR), SIZE_MAX) << t.rate;
    float peak = 0.0f;
    for (size_t i = 0; i < t.after; ++i) peak = std::max({peak, std::fabs(afterL[i]), std::fabs(afterR[i])});
    // A bound that does not lean on the reference: even if both sides kept the DC alike, the
    // leftover would have to stay under one millionth.
    EXPECT_LT(peak, 1e-6f) << t.rate << ": the DC before deactivate comes back";
  }
}

// A host changes the rate by a new instance, which draws new seeds and
// starts from silence.
TEST(Binding, NewRateByReinstantiation) {
  const Signal in = signal(3000, 5);
  // The generator is rewound once, before the loop, and then runs on through all five instances.
  // Nothing else in the loop may call rand(), or the predicted seeds slip.
  const std::vector<int> draws = drawsAfter(77);
  size_t used = 0;
  // A rate of 0 ticks on every frame, as in the VST build.
  for (float rate : {44100.0f, 48000.0f, 96000.0f, 32000.0f, 0.0f}) {
    // Skips what earlier instances took: the third rate, 96000, starts at draws[4].
    const std::vector<int> rest(draws.begin() + static_cast<long>(used), draws.end());
    const brimtest::Seeds seeds = brimtest::seedsFromDraws(rest);
    used += 2;  // glibc's draws never fall below the seed floor once negated
    Instance lv2(rate);
    float control = 0.7f;
    std::vector<float> outL(in.left.size()), outR(outL), refL(outL), refR(outL);
    lv2.connectAll(in.left.data(), in.right.data(), outL.data(), outR.data(), &control);
    lv2.run(static_cast<uint32_t>(in.left.size()));
    reference::Engine<2> ref(44100.0);
    ref.ch[0].dither = seeds.left;
    ref.ch[1].dither = seeds.right;
    reference::stereo32(ref, rate, control, in.left.data(), in.right.data(), refL.data(),
                        refR.data(), static_cast<int32_t>(in.left.size()));
    EXPECT_EQ(fixtures::firstDifference(outL, refL), SIZE_MAX) << rate;
    EXPECT_EQ(fixtures::firstDifference(outR, refR), SIZE_MAX) << rate;
  }
}

// A port left unconnected at run: nothing is read or written and nothing
// advances, as with a null buffer in the VST build.
TEST(Binding, NullPortAtRun) {
  const Signal in = signal(512, 9);
  // Leaves out each of the five ports in turn: two inputs, two outputs and the control.
  for (uint32_t missing = 0; missing < 5; ++missing) {
    const std::vector<int> draws = drawsAfter(900 + missing);
    const brimtest::Seeds seeds = brimtest::seedsFromDraws(draws);
    Instance lv2(48000.0);
    float control = 1.0f;
    std::vector<float> outL(in.left.size(), untouched()), outR(outL);
    lv2.connectAll(in.left.data(), in.right.data(), outL.data(), outR.data(), &control);
    // Comes after connectAll, which would otherwise connect the port again.
    lv2.connect(missing, nullptr);
    lv2.run(static_cast<uint32_t>(in.left.size()));
    // Both outputs are checked whichever port is missing, so a missing input or control must also
    // keep the plug-in from writing.
    for (float v : outL) ASSERT_EQ(std::memcmp(&v, &kUntouched, 4), 0) << "port " << missing;
    for (float v : outR) ASSERT_EQ(std::memcmp(&v, &kUntouched, 4), 0) << "port " << missing;

    lv2.connectAll(in.left.data(), in.right.data(), outL.data(), outR.data(), &control);
    // The reference below renders the signal once from the original seeds. This second run can
    // equal it only if the first moved neither the filter nor the generators.
    lv2.run(static_cast<uint32_t>(in.left.size()));
    reference::Engine<2> ref(44100.0);
    ref.ch[0].dither = seeds.left;
    ref.ch[1].dither = seeds.right;
    std::vector<float> refL(outL.size()), refR(outL.size());
    reference::stereo32(ref, 48000.0f, control, in.left.data(), in.right.data(), refL.data(),
                        refR.data(), static_cast<int32_t>(refL.size()));
    EXPECT_EQ(fixtures::firstDifference(outL, refL), SIZE_MAX) << "port " << missing;
    EXPECT_EQ(fixtures::firstDifference(outR, refR), SIZE_MAX) << "port " << missing;
  }
}

// Ports past the last one are not the plug-in's: connecting them changes nothing.
TEST(Binding, UnknownPortIgnored) {
  const Signal in = signal(256, 3);
  const brimtest::Seeds seeds = brimtest::seedsFromDraws(drawsAfter(5));
  Instance lv2(44100.0);
  float control = 0.5f, stray = 1.0f;
  std::vector<float> outL(in.left.size()), outR(outL), refL(outL), refR(outL);
  lv2.connectAll(in.left.data(), in.right.data(), outL.data(), outR.data(), &control);
  // Index 5 is the first past the control port, and the next call tries the largest index. The
  // stray value differs from the knob's 0.5, so reading it as the control would alter the output.
  lv2.connect(5, &stray);
  lv2.connect(0xffffffffu, nullptr);
  lv2.run(static_cast<uint32_t>(in.left.size()));
  reference::Engine<2> ref(44100.0);
  ref.ch[0].dither = seeds.left;
  ref.ch[1].dither = seeds.right;
  reference::stereo32(ref, 44100.0f, control, in.left.data(), in.right.data(), refL.data(),
                      refR.data(), static_cast<int32_t>(refL.size()));
  EXPECT_EQ(fixtures::firstDifference(outL, refL), SIZE_MAX);
  // Still 1.0, so run did not write through the unknown port either.
  EXPECT_EQ(stray, 1.0f);
}

}  // namespace
}  // namespace lv2test
