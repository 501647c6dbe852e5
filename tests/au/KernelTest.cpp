// The effect and its kernels from inside the process: how many kernels there
// are, when they are reset and seeded, and what one kernel computes.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "AuTestSupport.h"
#include "BlockProcessing.h"
#include "Brimvolerant.h"
#include "RateTable.h"
#include "ReferenceEngine.h"

namespace {

using Kernel = Brimvolerant::BrimvolerantKernel;
using autest::Host;

ComponentEntryFunction inProcessEntry() { return &ComponentEntryPoint<Brimvolerant>::Dispatch; }

// Valid only for a host opened through inProcessEntry, where the instance's storage points to an
// object of this very class.
Brimvolerant& effectOf(Host& host) { return *static_cast<Brimvolerant*>(host.unit.record().storage); }

// The effect hands out kernels by their base type; the cast gives access to the engine and the
// pending seed. The reference ends with the kernels, at the latest when the unit is uninitialised.
const Kernel& kernelOf(Host& host, size_t channel) {
  return *static_cast<const Kernel*>(effectOf(host).Kernel(channel));
}

// A reset is applied by the kernel's next Process; until then its seed waits.
uint32_t seedOf(const Kernel& kernel) {
  // 0 stands for no waiting reset. The result is then the engine's current dither state, which
  // need not be a seed any more once samples have been processed.
  return kernel.pendingSeed() != 0 ? kernel.pendingSeed() : kernel.engine().state().ditherState[0];
}
uint32_t seedOf(Host& host, size_t channel) { return seedOf(kernelOf(host, channel)); }

// The engine of a kernel once its pending reset, if any, is applied.
const brimvolerant::MonoEngine& appliedEngine(Host& host, size_t channel) {
  auto& kernel = *static_cast<Kernel*>(effectOf(host).Kernel(channel));
  float sample = 0.0f;
  bool silence = false;
  // Processes a single zero sample in place, which makes the kernel apply its waiting reset. The
  // engine has therefore advanced by one frame, and zero input keeps a freshly reset output at 0.
  kernel.Process(&sample, &sample, 0, 1, silence);
  return kernel.engine();
}

TEST(Kernels, OnePerOutputChannel) {
  struct Case {
    UInt32 in, out;
    size_t kernels;
  };
  // The mismatched pair, two in and one out, must end with no kernels; the matching pairs get one
  // for each channel, numbered from 0.
  for (const Case c : {Case{2, 1, 0}, Case{1, 1, 1}, Case{2, 2, 2}, Case{8, 8, 8}}) {
    Host host(inProcessEntry());
    ASSERT_EQ(host.unit.open(), noErr);
    host.unit.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, brimhost::floatFormat(48000, c.in, false));
    host.unit.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, brimhost::floatFormat(48000, c.out, false));
    // The status is not checked here, because the list includes a pair that is expected not to
    // work; the kernel count gives the result.
    host.unit.initialize();
    EXPECT_EQ(effectOf(host).KernelCount(), c.kernels) << c.in << " in, " << c.out << " out";
    for (size_t i = 0; i < c.kernels; ++i) EXPECT_EQ(effectOf(host).Kernel(i)->GetChannelNum(), i);
  }
}

TEST(Kernels, CreatedUnseededAndZeroed) {
  ComponentInstanceRecord record{nullptr};
  // Built directly on an empty record, without a host, so that nothing but the kernel's
  // constructor can touch the random generator below.
  Brimvolerant effect(&record);
  std::srand(77);
  // Peeks at the next number and rewinds. The constructor must not use it up, so the same number
  // is still the next one afterwards.
  const int next = std::rand();
  std::srand(77);
  Kernel kernel(&effect);
  EXPECT_EQ(std::rand(), next);
  EXPECT_EQ(kernel.engine().state().ditherState[0], 0u);
}

// Each reset draws one new seed per kernel, in channel order; bypass on draws
// nothing, bypass off and the host's reset draw again, and a fresh
// initialise makes fresh kernels.
TEST(Kernels, ResetsAndSeedsInOrder) {
  Host host(inProcessEntry());
  host.configure(48000, 2, false);
  host.feed.channels = {autest::testSignal(256, 1), autest::testSignal(256, 2)};
  ASSERT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, 0.7f), noErr);
  // Eight seeds for four resets of two kernels: 0 and 1 for the first initialise, 2 and 3 for
  // bypass off, 4 and 5 for the host's reset, 6 and 7 for the second initialise. Any other use of
  // the generator in between would shift the indexes.
  const auto seeds = autest::seedsAfterSrand(4242, 8);
  ASSERT_EQ(host.unit.initialize(), noErr);
  EXPECT_EQ(seedOf(host, 0), seeds[0]);
  EXPECT_EQ(seedOf(host, 1), seeds[1]);
  // Initialising again changes nothing.
  ASSERT_EQ(host.unit.initialize(), noErr);
  // Had the repeated request reset the kernels, channel 1 would now hold seeds[3].
  EXPECT_EQ(seedOf(host, 1), seeds[1]);

  // Applies the waiting reset and runs the engines, so the next checks start from a kernel that is
  // in use.
  host.render(64, 64);
  const UInt32 on = 1, off = 0;
  ASSERT_EQ(host.unit.set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, on), noErr);
  // Read with bypass already on; setting it on a second time must leave the kernel's state as it
  // is.
  const uint32_t running = seedOf(host, 0);
  ASSERT_EQ(host.unit.set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, on), noErr);
  EXPECT_EQ(seedOf(host, 0), running);
  ASSERT_EQ(host.unit.set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, off), noErr);
  // That this is seeds[2] also proves that neither of the two bypass-on requests drew a seed.
  EXPECT_EQ(seedOf(host, 0), seeds[2]);
  EXPECT_EQ(seedOf(host, 1), seeds[3]);
  // The old output stays in the engine until the reset is applied, so the check has to go through
  // appliedEngine.
  EXPECT_EQ(appliedEngine(host, 0).state().currentOut[0], 0.0f);

  host.render(64, 64);
  // Makes sure that there is something to clear; otherwise the zeros after the reset would prove
  // nothing.
  EXPECT_NE(kernelOf(host, 0).engine().state().currentOut[0], 0.0f);
  ASSERT_EQ(host.unit.reset(), noErr);
  EXPECT_EQ(seedOf(host, 0), seeds[4]);
  EXPECT_EQ(seedOf(host, 1), seeds[5]);
  // A reference into the kernel, usable only until the unit is uninitialised below.
  const auto& state = appliedEngine(host, 0).state();
  EXPECT_EQ(state.currentOut[0], 0.0f);
  EXPECT_EQ(state.phase, 0.0f);
  EXPECT_EQ(state.primedStages, 0);

  ASSERT_EQ(host.unit.uninitialize(), noErr);
  EXPECT_EQ(effectOf(host).KernelCount(), 0u);
  // The parameter belongs to the effect and not to its kernels, so it outlives them.
  EXPECT_EQ(host.parameter(), 0.7f);
  ASSERT_EQ(host.unit.initialize(), noErr);
  EXPECT_EQ(seedOf(host, 0), seeds[6]);
  EXPECT_EQ(seedOf(host, 1), seeds[7]);
}

// Drives one kernel of a live effect directly.
class KernelTest : public ::testing::Test {
 protected:
  // Order matters: the format and the parameter are set first, because the kernels come into being
  // with initialize.
  void start(double rate, UInt32 channels = 1, float distance = 0.5f) {
    host.configure(rate, channels, false);
    ASSERT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, distance), noErr);
    ASSERT_EQ(host.unit.initialize(), noErr);
  }
  Kernel& kernel(size_t c = 0) { return *static_cast<Kernel*>(effectOf(host).Kernel(c)); }
  void setDistance(float d) { ASSERT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, d), noErr); }
  // googletest builds a new fixture for each test, so no kernel state passes from one test to the
  // next.
  Host host{inProcessEntry()};
};

// Uses a new host for each row of the table, since a rate is configured before the unit is
// initialised.
TEST_F(KernelTest, RateStepAndTickSpacingForBase48000) {
  for (const brimtest::RateCase& c : brimtest::kRateTable48000) {
    Host h(inProcessEntry());
    h.configure(c.hostRate, 1, false);
    ASSERT_EQ(h.unit.initialize(), noErr);
    auto& k = *static_cast<Kernel*>(effectOf(h).Kernel(0));
    float x = 0.25f, y = 0.0f;
    bool silence = false;
    int ticks = 0;
    constexpr int kFrames = 16;
    for (int i = 0; i < kFrames; ++i) {
      // One frame per call, so the phase can be read after every frame and not just at the end of
      // a block.
      k.Process(&x, &y, 1, 1, silence);
      // The phase is back at exactly 0 on a frame that ticks. With a tick every 2 frames, for
      // example, 16 frames give 8 ticks.
      if (k.engine().state().phase == 0.0f) ++ticks;
    }
    EXPECT_EQ(k.engine().block().rateStep, c.rateStep) << c.hostRate;
    EXPECT_EQ(ticks, kFrames / c.framesPerTick) << c.hostRate;
  }
}

// Bit for bit against the plain transcription, guard values, NaN, infinities
// and distance changes between calls included.
TEST_F(KernelTest, MatchesReferenceOnLongRandomRuns) {
  for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0, 22050.0}) {
    Host h(inProcessEntry());
    h.configure(rate, 1, false);
    ASSERT_EQ(h.unit.initialize(), noErr);
    auto& k = *static_cast<Kernel*>(effectOf(h).Kernel(0));
    // The base rate is 48000 whatever the host's rate is, 44100 included; the host's rate is
    // passed with each call instead.
    reference::Engine<1> ref(48000.0);
    // Must be read before the first Process: the seed is still waiting then, and the reference has
    // to start its dither from the same one.
    ref.ch[0].dither = seedOf(k);
    std::vector<Float32> in = autest::testSignal(20000, static_cast<uint32_t>(rate));
    // Scatters exact zeros and values of 1e-30 through the signal; with the NaN and the infinity
    // at 300 and 301, the first call of 500 frames already meets all of the special inputs.
    for (size_t i = 0; i < in.size(); i += 97) in[i] = 0.0f;
    for (size_t i = 5; i < in.size(); i += 1013) in[i] = 1e-30f;
    in[300] = std::numeric_limits<float>::quiet_NaN();
    in[301] = std::numeric_limits<float>::infinity();
    std::vector<Float32> got(in.size()), want(in.size());
    const float distances[] = {0.0f, 0.3f, 1.0f, 0.05f, 1.2f, 0.7f};
    bool silence = false;
    size_t at = 0, round = 0;
    while (at < in.size()) {
      // Call lengths grow as 500, 537, 574 and so on, so state is carried over uneven boundaries.
      // The 20000 frames take 23 calls, the last cut to the 453 that remain, and every distance
      // comes up at least three times.
      const auto n = static_cast<UInt32>(std::min<size_t>(in.size() - at, 500 + 37 * round));
      const float d = distances[round % std::size(distances)];
      ASSERT_EQ(h.unit.setParameter(0, kAudioUnitScope_Global, 0, d), noErr);
      k.Process(in.data() + at, got.data() + at, n, 1, silence);
      reference::mono(ref, rate, d, in.data() + at, want.data() + at, n, 1);
      at += n;
      ++round;
    }
    for (size_t i = 0; i < in.size(); ++i) {
      // Compares bytes because NaN never equals itself, and because == would let 0 and -0 pass as
      // the same.
      ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(float)), 0) << rate << " Hz, frame " << i;
    }
  }
}

// At 44100 Hz both bindings tick every frame; with no guarded input and no
// zero output, dither leaves both untouched and the samples agree.
TEST_F(KernelTest, AgreesWithTheVstPathAt44100) {
  start(44100, 1, 0.65f);
  const auto in = autest::testSignal(8192, 31);
  std::vector<Float32> au(in.size()), left(in.size()), right(in.size());
  bool silence = false;
  kernel().Process(in.data(), au.data(), static_cast<UInt32>(in.size()), 1, silence);
  // These seeds are unrelated to the one the kernel drew, so the outputs can agree only where
  // dither does not show.
  brimvolerant::StereoEngine vst(brimvolerant::kBaseRate44k1, {12345u, 67890u});
  // The mono signal goes to both sides, but only the left output is compared.
  brimvolerant::processStereo32(vst, 44100.0f, 0.65f, in.data(), in.data(), left.data(), right.data(),
                                static_cast<int32_t>(in.size()));
  // The first frame after a reset interpolates to 0 and is dither alone.
  for (size_t i = 1; i < in.size(); ++i) {
    // States the condition the comparison rests on: at an output of zero the dither would show,
    // and the two seeds differ.
    ASSERT_NE(left[i], 0.0f);
    ASSERT_EQ(au[i], left[i]) << "frame " << i;
  }
  EXPECT_LT(std::fabs(au[0]), 4e-16f);
}

TEST_F(KernelTest, StrideTouchesOnlyItsOwnChannel) {
  start(48000, 2);
  constexpr UInt32 kFrames = 64;
  std::vector<Float32> buffer(2 * kFrames);
  for (UInt32 i = 0; i < kFrames; ++i) {
    // Runs from 0.01 to 0.61, never zero, so processing has something to change on the even
    // samples.
    buffer[2 * i] = 0.1f * static_cast<float>(i % 7) + 0.01f;
    buffer[2 * i + 1] = -7.0f;
  }
  const auto before = buffer;
  bool silence = false;
  // Processes in place with a stride of 2: channel 0 owns samples 0, 2, 4 and so on, and the -7
  // markers between them must survive.
  kernel(0).Process(buffer.data(), buffer.data(), kFrames, 2, silence);
  for (UInt32 i = 0; i < kFrames; ++i) ASSERT_EQ(buffer[2 * i + 1], -7.0f);
  // Guards against an empty success: a kernel that wrote nothing would leave the markers untouched
  // as well.
  EXPECT_NE(buffer, before);
  std::vector<Float32> odd(2 * kFrames, 3.0f);
  const auto oddBefore = odd;
  // Channel 1 starts one sample later, so its last access is sample 127, the end of the buffer.
  kernel(1).Process(odd.data() + 1, odd.data() + 1, kFrames, 2, silence);
  for (UInt32 i = 0; i < kFrames; ++i) ASSERT_EQ(odd[2 * i], 3.0f);
}

TEST_F(KernelTest, SilenceFlagAndZeroFramesAreLeftAlone) {
  start(48000);
  const auto in = autest::testSignal(128, 5);
  std::vector<Float32> zeros(128, 0.0f), out(128);
  // Tries both values of the flag with sound and with plain zeros: the kernel neither reports
  // silence nor clears a report it was given.
  for (const bool mark : {true, false}) {
    for (const Float32* source : {in.data(), static_cast<const Float32*>(zeros.data())}) {
      bool silence = mark;
      kernel().Process(source, out.data(), 128, 1, silence);
      EXPECT_EQ(silence, mark);
    }
  }
  // The calls above have applied the first reset, so this copy is of a settled state and a call
  // with zero frames has nothing left to change.
  const auto before = kernel().engine().state();
  float sentinel = 42.0f;
  bool silence = false;
  kernel().Process(in.data(), &sentinel, 0, 1, silence);
  EXPECT_EQ(sentinel, 42.0f);
  EXPECT_EQ(std::memcmp(&before, &kernel().engine().state(), sizeof(before)), 0);
}

TEST_F(KernelTest, ResetForgetsEverythingButDrawsANewSeed) {
  start(96000, 2);
  const auto in = autest::testSignal(1000, 8);
  std::vector<Float32> scratch(1000), a(1000), b(1000);
  bool silence = false;
  // Gives kernel 0 a history of 1000 frames while kernel 1 stays unused, so anything that survives
  // the reset makes the two outputs differ.
  kernel(0).Process(in.data(), scratch.data(), 1000, 1, silence);
  std::srand(606);
  kernel(0).Reset();
  // Rewinds the generator so that both kernels draw the same seed; without this their dither would
  // differ.
  std::srand(606);
  kernel(1).Reset();
  kernel(0).Process(in.data(), a.data(), 1000, 1, silence);
  kernel(1).Process(in.data(), b.data(), 1000, 1, silence);
  EXPECT_EQ(a, b);
}

// Another thread moves the knob while the render thread runs: the value is
// read whole at each call, and nothing breaks.
TEST_F(KernelTest, ParameterWrittenFromAnotherThread) {
  host.configure(48000, 2, false, 128);
  host.feed.channels = {autest::testSignal(128 * 200, 1), autest::testSignal(128 * 200, 2)};
  ASSERT_EQ(host.unit.initialize(), noErr);
  std::atomic<bool> done{false};
  std::thread knob([&] {
    for (int i = 0; !done.load(); ++i) {
      // Writes to the effect directly, alternating between the two ends 0 and 1, without going
      // through the host's wrapper on a second thread.
      effectOf(host).SetParameter(0, (i % 2) ? 1.0f : 0.0f);
    }
  });
  // Renders 200 slices of 128 frames, which leaves the writer many chances to fall between and
  // inside calls.
  const auto out = host.render(128 * 200, 128);
  // Stops the writer only once the render is over. No fatal assertion may be put between starting
  // the thread and joining it: leaving early would destroy a running std::thread, which ends the
  // process.
  done = true;
  knob.join();
  // The samples depend on how the threads interleave, so no exact values can be expected.
  for (const Float32 s : out[0]) ASSERT_TRUE(std::isfinite(s));
}

}  // namespace
