// The unit as a host sees it, every request through one road: the Component
// Manager entry or the factory's plug-in interface. The same cases run on the
// Linux build and on each macOS slice (tests/macho), each program supplying
// its own roads().

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AuTestSupport.h"
#include "ReferenceEngine.h"
#include "SignalFixtures.h"

namespace {

using autest::Host;
using brimhost::UnitRoad;

// Drives the unit through the calls a host makes and checks the statuses, properties and samples
// that come back. EntryTest opens a unit in SetUp, while the EntryRender cases build a Host, which
// opens and configures its own. The checks against reference::Engine follow one order: predict the
// dither seeds and reseed rand, initialize so that the unit draws them, give the same seeds to the
// reference, then render both. EntryDispatch and FactoryRoad hold the cases that work on only one
// kind of road.
class EntryTest : public ::testing::TestWithParam<UnitRoad> {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the cases can count on an open
  // unit.
  void SetUp() override { ASSERT_EQ(unit.open(), noErr); }
  brimhost::AudioUnitInstance unit{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Roads, EntryTest, ::testing::ValuesIn(autest::roads()), autest::roadName);

// Has no unit of its own, because format and slice size are refused once a unit is initialized and
// these cases choose them first, through Host.
class EntryRender : public ::testing::TestWithParam<UnitRoad> {};
INSTANTIATE_TEST_SUITE_P(Roads, EntryRender, ::testing::ValuesIn(autest::roads()), autest::roadName);

TEST_P(EntryTest, FreshUnitDescribesItsOneParameter) {
  // Starts outside the parameter's range of 0 to 1, so a call that returns noErr without writing
  // cannot pass for the default of 0.
  Float32 value = -1.0f;
  ASSERT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
  EXPECT_EQ(value, 0.0f);
  // The factory's hosts read the version from Info.plist; Lookup has no method for it.
  EXPECT_EQ(unit.version(), GetParam().entry != nullptr ? 0x00010000 : badComponentSelector);

  AudioUnitParameterInfo info;
  // The fill pattern tells fields the unit sets from fields it leaves alone: unitName and clumpID
  // have to come back with these same bytes.
  std::memset(&info, 0xA5, sizeof(info));
  const CFStringRef hostUnitName = info.unitName;
  const UInt32 hostClump = info.clumpID;
  UInt32 size = sizeof(info);
  ASSERT_EQ(unit.getProperty(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, &info, &size), noErr);
  EXPECT_EQ(size, sizeof(info));
  EXPECT_STREQ(info.name, "Distnce");
  ASSERT_NE(info.cfNameString, nullptr);
  EXPECT_EQ(autest::cfText(info.cfNameString), "Distnce");
  EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Generic);
  EXPECT_EQ(info.minValue, 0.0f);
  EXPECT_EQ(info.maxValue, 1.0f);
  EXPECT_EQ(info.defaultValue, 0.0f);
  EXPECT_EQ(info.flags, 0xC8000000u);
  EXPECT_EQ(info.unitName, hostUnitName);
  EXPECT_EQ(info.clumpID, hostClump);

  // Offers room for two IDs (8 bytes), so a returned size of 4 shows that the unit reports what it
  // wrote and not what it was offered.
  UInt32 ids[2] = {99, 99};
  size = sizeof(ids);
  ASSERT_EQ(unit.getProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids, &size), noErr);
  EXPECT_EQ(size, sizeof(UInt32));
  EXPECT_EQ(ids[0], 0u);
  // The call above overwrote size, so it is set again. The input scope has no parameters, which is
  // an empty list with noErr and not an error.
  size = sizeof(ids);
  ASSERT_EQ(unit.getProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Input, 0, ids, &size), noErr);
  EXPECT_EQ(size, 0u);
}

TEST_P(EntryTest, ParameterInfoForAnythingElseFailsWithOnlyTheFlagsWritten) {
  struct Case {
    AudioUnitScope scope;
    AudioUnitParameterID id;
  };
  for (const Case c : {Case{kAudioUnitScope_Global, 1}, Case{kAudioUnitScope_Input, 0}, Case{kAudioUnitScope_Output, 0}}) {
    AudioUnitParameterInfo info, before;
    std::memset(&info, 0x5A, sizeof(info));
    before = info;
    UInt32 size = sizeof(info);
    // For ParameterInfo the element argument carries the parameter ID, hence c.id in that place.
    EXPECT_EQ(unit.getProperty(kAudioUnitProperty_ParameterInfo, c.scope, c.id, &info, &size),
              kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(info.flags, 0xC0000000u);
    // Puts the caller's flags back so that one memcmp over the whole struct catches a write to any
    // other field.
    info.flags = before.flags;
    EXPECT_EQ(std::memcmp(&info, &before, sizeof(info)), 0) << "scope " << c.scope << " id " << c.id;
  }
}

TEST_P(EntryTest, FixedAnswers) {
  UInt32 size = 0;
  // Starts at 7, neither 0 nor 1, so the later check for 0 needs a real write by the unit.
  Boolean writable = 7;
  EXPECT_EQ(unit.getPropertyInfo(kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, 0, &size, &writable),
            kAudioUnitErr_InvalidProperty);
  CFArrayRef strings = nullptr;
  size = sizeof(strings);
  EXPECT_EQ(unit.getProperty(kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, 0, &strings, &size),
            kAudioUnitErr_InvalidProperty);
  // A refused request has to leave the caller's pointer alone, or a host might use or release an
  // array it was never given.
  EXPECT_EQ(strings, nullptr);

  for (const AudioUnitPropertyID id : {kAudioUnitProperty_Latency, kAudioUnitProperty_TailTime}) {
    ASSERT_EQ(unit.getPropertyInfo(id, kAudioUnitScope_Global, 0, &size, &writable), noErr);
    EXPECT_EQ(size, sizeof(Float64));
    EXPECT_EQ(writable, 0);
    Float64 seconds = -1.0;
    ASSERT_EQ(unit.get(id, kAudioUnitScope_Global, 0, seconds), noErr);
    EXPECT_EQ(seconds, 0.0);
    // Both values belong to the unit as a whole, so asking in the input scope is a scope error and
    // not another zero.
    EXPECT_EQ(unit.get(id, kAudioUnitScope_Input, 0, seconds), kAudioUnitErr_InvalidScope);
  }
  // Zero samples are zero seconds at any rate, including a rate of 0.
  ASSERT_EQ(unit.set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, Float64{0.0}), noErr);
  Float64 latency = -1.0, tail = -1.0;
  ASSERT_EQ(unit.get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, latency), noErr);
  ASSERT_EQ(unit.get(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, tail), noErr);
  EXPECT_EQ(latency, 0.0);
  EXPECT_EQ(tail, 0.0);

  // The output's rate was set to 0 just above, so 44100 here also shows that the input scope keeps
  // a rate of its own.
  AudioStreamBasicDescription format{};
  ASSERT_EQ(unit.get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, format), noErr);
  EXPECT_EQ(format.mSampleRate, 44100.0);
  EXPECT_EQ(format.mChannelsPerFrame, 2u);
  EXPECT_EQ(format.mBitsPerChannel, 32u);
  EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved);
  UInt32 count = 0;
  ASSERT_EQ(unit.get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, count), noErr);
  EXPECT_EQ(count, 1u);
}

// Each scope accepts its format alone; a mismatch surfaces only at initialize, once both sides are
// settled. One, two and six channels all pass as long as input and output agree.
TEST_P(EntryTest, ChannelCountsMustMatch) {
  struct Case {
    UInt32 in, out;
    OSStatus result;
  };
  for (const Case c : {Case{2, 1, kAudioUnitErr_FormatNotSupported}, Case{1, 2, kAudioUnitErr_FormatNotSupported},
                       Case{1, 1, noErr}, Case{2, 2, noErr}, Case{6, 6, noErr}}) {
    // Each pair gets a new unit, because a successful initialize locks the formats against the
    // next pair.
    brimhost::AudioUnitInstance u(GetParam());
    ASSERT_EQ(u.open(), noErr);
    ASSERT_EQ(u.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, brimhost::floatFormat(48000, c.in, false)),
              noErr);
    ASSERT_EQ(u.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, brimhost::floatFormat(48000, c.out, false)),
              noErr);
    EXPECT_EQ(u.initialize(), c.result) << c.in << " in, " << c.out << " out";
  }
}

// Buffers that a 32-bit byte count cannot describe: the layer's thrown status
// comes back as the answer, through whatever frames it crossed.
TEST_P(EntryTest, InitializeRefusesBuffersBeyondFourGigabytes) {
  ASSERT_EQ(unit.setFormat(brimhost::floatFormat(48000, 1, false)), noErr);
  // 0x40000000 mono frames of 4 bytes make 2^32 bytes, one more than a UInt32 can hold, so the
  // count would wrap to 0. A unit may also refuse the size right here, and then there is no
  // failing initialize to check.
  if (unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, UInt32{0x40000000}) == noErr) {
    EXPECT_EQ(unit.initialize(), kAudioUnitErr_FailedInitialization);
    ASSERT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, UInt32{512}), noErr);
  }
  // Neither refusal may leave the unit unusable: it still has to initialize, with 512 frames after
  // a failed attempt or with its earlier limit if the huge one was never accepted.
  EXPECT_EQ(unit.initialize(), noErr);
}

// Rate, format and slice limit are refused in whichever scope they are set while the unit is
// initialized, and the rate is accepted again after uninitialize.
TEST_P(EntryTest, FormatsChangeOnlyWhileUninitialised) {
  Host host(GetParam());
  host.configure(48000, 2, false);
  ASSERT_EQ(host.unit.initialize(), noErr);
  EXPECT_EQ(host.unit.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, brimhost::floatFormat(96000, 2, false)),
            kAudioUnitErr_Initialized);
  EXPECT_EQ(host.unit.set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, Float64{96000}),
            kAudioUnitErr_Initialized);
  EXPECT_EQ(host.unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, UInt32{64}),
            kAudioUnitErr_Initialized);
  ASSERT_EQ(host.unit.uninitialize(), noErr);
  EXPECT_EQ(host.unit.set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, Float64{96000}), noErr);

  // Begins as a valid description and changes one field. The unit is uninitialized by now, so the
  // refusal has to come from the format and not from the unit's state.
  AudioStreamBasicDescription odd = brimhost::floatFormat(48000, 2, false);
  odd.mBitsPerChannel = 16;
  EXPECT_EQ(host.unit.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, odd),
            kAudioUnitErr_FormatNotSupported);
  // Two interleaved 32-bit channels take 8 bytes a frame, so a claim of 4 contradicts the rest of
  // the description.
  odd = brimhost::floatFormat(48000, 2, true);
  odd.mBytesPerFrame = 4;
  EXPECT_EQ(host.unit.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, odd),
            kAudioUnitErr_FormatNotSupported);
}

// Every render through the entry matches the plain transcription fed the
// same seeds: resets happen where they should and draw what they should.
TEST_P(EntryRender, MatchesReferenceAcrossResetsAndBypass) {
  // Not a multiple of the 256-frame slice: each pass runs as 256, 256 and 188 frames, so a short
  // last slice is covered too.
  constexpr UInt32 kFrames = 700;
  Host host(GetParam());
  host.configure(44100, 2, false, 256);
  // Holds four passes of input: after initialize, after the reset, during bypass and after it. The
  // feed never rewinds, so each pass reads the next 700 frames.
  host.feed.channels = {autest::testSignal(4 * kFrames, 3), autest::testSignal(4 * kFrames, 4)};
  ASSERT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, 0.6f), noErr);

  // Six seeds cover two channels in each of three restarts. The helper seeds rand again before it
  // returns, so the unit draws the same numbers, provided nothing else calls rand in between.
  const auto seeds = autest::seedsAfterSrand(1234, 6);
  ASSERT_EQ(host.unit.initialize(), noErr);
  // The reference is built with 48000 whatever the test's rate; the rate being rendered goes to
  // reference::mono with each call.
  reference::Engine<1> ref[2] = {reference::Engine<1>(48000.0), reference::Engine<1>(48000.0)};
  auto restart = [&](int round) {
    for (int c = 0; c < 2; ++c) {
      ref[c] = reference::Engine<1>(48000.0);
      // Seeds are drawn channel by channel within a restart, so round 1, channel 1 takes seeds[3].
      ref[c].ch[0].dither = seeds[2 * round + c];
    }
  };
  // The unit reads on from feed.position while the reference indexes the same signal by `from`, so
  // `from` has to equal the number of frames already fed.
  auto expectRender = [&](UInt32 from, const char* what) {
    const auto out = host.render(kFrames, 256);
    for (int c = 0; c < 2; ++c) {
      std::vector<Float32> want(kFrames);
      // The reference reads distance once per call, as the kernel does per slice.
      for (UInt32 k = 0; k < kFrames; k += 256) {
        // Makes the same cuts as host.render; the last one, at k = 512, is 188 frames long.
        const UInt32 n = std::min<UInt32>(256, kFrames - k);
        reference::mono(ref[c], 44100.0, 0.6f, host.feed.channels[c].data() + from + k, want.data() + k, n, 1);
      }
      ASSERT_EQ(out[c].size(), kFrames);
      for (UInt32 k = 0; k < kFrames; ++k) {
        ASSERT_EQ(out[c][k], want[k]) << what << ", channel " << c << ", frame " << k;
      }
    }
  };
  restart(0);
  expectRender(0, "after initialize");
  // A host reset clears the running state and draws a new seed for each channel, so the reference
  // starts afresh with seeds 2 and 3.
  ASSERT_EQ(host.unit.reset(), noErr);
  restart(1);
  expectRender(kFrames, "after a host reset");

  UInt32 on = 1, off = 0;
  ASSERT_EQ(host.unit.set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, on), noErr);
  // Bypass copies the input through but still consumes it: frames 1400 to 2099 go by here, which
  // is why the last pass starts at 3 * kFrames.
  const auto bypassed = host.render(kFrames, 256);
  for (UInt32 k = 0; k < kFrames; ++k) ASSERT_EQ(bypassed[1][k], host.feed.channels[1][2 * kFrames + k]);
  ASSERT_EQ(host.unit.set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, off), noErr);
  // Turning bypass off restarts the engine with seeds 4 and 5. Had turning it on drawn seeds as
  // well, these two would not match.
  restart(2);
  expectRender(3 * kFrames, "after bypass off");
}

// Every kind of input the engine meets (noise, tones, silence, values at the
// guard threshold, denormal, huge and non-finite samples), the knob moving
// between slices, at rates from 22050 to 192000 Hz: the samples equal the
// plain transcription's, bit for bit, on every build of the unit.
TEST_P(EntryRender, MatchesReferenceOnMixedSignalsAtEveryRate) {
  constexpr UInt32 kFrames = 3000, kSlice = 300;
  for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    Host host(GetParam());
    host.configure(rate, 1, false, kSlice);
    const auto mixed = fixtures::mixedSignal(kFrames, static_cast<uint32_t>(rate));
    const std::vector<Float32> in(mixed.begin(), mixed.end());
    host.feed.channels = {in};
    // Called anew for each rate, which sets rand back to seed 7. A mono unit draws a single seed
    // at initialize.
    const auto seeds = autest::seedsAfterSrand(7, 1);
    ASSERT_EQ(host.unit.initialize(), noErr);
    reference::Engine<1> ref(48000.0);
    ref.ch[0].dither = seeds[0];
    std::vector<Float32> want(kFrames), got;
    for (UInt32 k = 0; k < kFrames; k += kSlice) {
      // The ten slices step through 0, 0.3, 0.6, 0.9 and 1.2 twice. The last value lies above the
      // parameter's stated maximum of 1 and goes to the unit and the reference alike.
      const float distance = static_cast<float>((k / kSlice) % 5) * 0.3f;
      ASSERT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, distance), noErr);
      // Each call renders one slice and nothing resets in between, so the unit's state carries
      // over from slice to slice, as it does in the one reference engine.
      const auto out = host.render(kSlice, kSlice);
      got.insert(got.end(), out[0].begin(), out[0].end());
      reference::mono(ref, rate, distance, in.data() + k, want.data() + k, kSlice, 1);
    }
    ASSERT_EQ(got.size(), kFrames);
    for (UInt32 k = 0; k < kFrames; ++k) {
      // Compares bit patterns because == would take -0 for +0 and would reject two identical NaNs,
      // and the input includes non-finite samples.
      ASSERT_EQ(std::bit_cast<uint32_t>(got[k]), std::bit_cast<uint32_t>(want[k])) << rate << " Hz, frame " << k;
    }
  }
}

TEST_P(EntryRender, InterleavedAndInPlaceGiveTheSameSamples) {
  constexpr UInt32 kFrames = 500;
  const auto left = autest::testSignal(kFrames, 11), right = autest::testSignal(kFrames, 12);
  // Renders the same stereo signal on a new unit under one buffer arrangement. The result is
  // sorted by channel whatever the layout, so runs can be compared directly.
  auto run = [&](bool interleaved, bool inPlace, bool hostBuffers) {
    Host host(GetParam());
    host.configure(88200, 2, interleaved, 512);
    host.feed.channels = {left, right};
    const UInt32 flag = inPlace ? 1 : 0;
    EXPECT_EQ(host.unit.set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, flag), noErr);
    EXPECT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, 0.8f), noErr);
    // Without the same seed before each initialize, every run would draw other dither seeds and
    // the outputs would differ for that reason alone.
    std::srand(99);
    EXPECT_EQ(host.unit.initialize(), noErr);
    return host.render(kFrames, 128, hostBuffers);
  };
  // The baseline is non-interleaved, in place and rendered into the unit's own buffers. The four
  // runs after it use each setting both ways, though not all eight combinations.
  const auto expected = run(false, true, false);
  EXPECT_EQ(run(false, false, false), expected);
  EXPECT_EQ(run(false, true, true), expected);
  EXPECT_EQ(run(true, true, false), expected);
  EXPECT_EQ(run(true, false, true), expected);
}

TEST_P(EntryRender, ScheduledEventsCutTheSlice) {
  constexpr UInt32 kFrames = 300;
  Host host(GetParam());
  host.configure(48000, 1, false, 512);
  host.feed.channels = {autest::testSignal(2 * kFrames, 21)};
  const auto seeds = autest::seedsAfterSrand(5, 1);
  ASSERT_EQ(host.unit.initialize(), noErr);

  AudioUnitParameterEvent events[3]{};
  // The offsets are out of order, so the unit has to apply 1.0 at frame 90 before 0.3 at frame
  // 200. Offset 1000 lies beyond the 300 frames rendered.
  const UInt32 offsets[3] = {200, 90, 1000};
  const Float32 values[3] = {0.3f, 1.0f, 0.5f};
  for (int i = 0; i < 3; ++i) {
    events[i].scope = kAudioUnitScope_Global;
    events[i].eventType = kParameterEvent_Immediate;
    events[i].eventValues.immediate.bufferOffset = offsets[i];
    events[i].eventValues.immediate.value = values[i];
  }
  ASSERT_EQ(host.unit.scheduleParameters(events, 3), noErr);
  const auto out = host.render(kFrames, kFrames);

  reference::Engine<1> ref(48000.0);
  ref.ch[0].dither = seeds[0];
  std::vector<Float32> want(kFrames);
  const float* in = host.feed.channels[0].data();
  // Cuts at 90 and 200 give runs of 90, 110 and 100 frames with distances 0, 1.0 and 0.3. One
  // engine goes through all three, since a cut changes the distance but must not reset the state.
  reference::mono(ref, 48000.0, 0.0f, in, want.data(), 90, 1);
  reference::mono(ref, 48000.0, 1.0f, in + 90, want.data() + 90, 110, 1);
  reference::mono(ref, 48000.0, 0.3f, in + 200, want.data() + 200, 100, 1);
  EXPECT_EQ(out[0], want);
  // The event past the end lands before the next cycle.
  EXPECT_EQ(host.parameter(), 0.5f);

  // A copy of an accepted event with only the parameter ID changed, so the ID alone explains the
  // refusal.
  AudioUnitParameterEvent bad = events[0];
  bad.parameter = 1;
  EXPECT_EQ(host.unit.scheduleParameters(&bad, 1), kAudioUnitErr_InvalidParameter);
}

TEST_P(EntryRender, SilenceMarkOfTheInputComesBack) {
  Host host(GetParam());
  host.configure(48000, 2, false);
  host.feed.channels = {std::vector<Float32>(64, 0.0f), std::vector<Float32>(64, 0.0f)};
  ASSERT_EQ(host.unit.initialize(), noErr);
  // From here on the input callback sets the silence flag, and the unit has to carry it over to
  // the flags of its own render call.
  host.feed.markSilent = true;
  const auto out = host.render(64, 64);
  EXPECT_NE(host.lastFlags & kAudioUnitRenderAction_OutputIsSilence, 0u);
  // The kernels still ran: silent input becomes the tiny guard and dither values.
  EXPECT_NE(out[0][0], 0.0f);
  // The bound keeps the leftover values far below anything audible, so marking the output silent
  // stays true in effect.
  EXPECT_LT(std::fabs(out[0][0]), 1e-15f);
  host.feed.markSilent = false;
  // The 64 fed frames are used up, so InputFeed now supplies zeros. The input is as silent as
  // before but unmarked, which shows that the output flag follows the mark and not the samples.
  host.render(64, 64);
  EXPECT_EQ(host.lastFlags & kAudioUnitRenderAction_OutputIsSilence, 0u);
}

TEST_P(EntryRender, MisbehavingHostsGetAStatus) {
  Host host(GetParam());
  host.configure(48000, 2, false, 256);
  AudioUnitRenderActionFlags flags = 0;
  AudioTimeStamp stamp{};
  brimhost::OwnedBufferList list(host.format, 256);
  // Has to come before initialize; the same request afterwards would get past this check.
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, list.list()), kAudioUnitErr_Uninitialized);
  ASSERT_EQ(host.unit.initialize(), noErr);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, nullptr), paramErr);
  // One frame more than the limit of 256 given to configure.
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 257, list.list()), kAudioUnitErr_TooManyFramesToProcess);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 1, 256, list.list()), kAudioUnitErr_InvalidElement);
  // 255 frames of 4 bytes are 1020 bytes, one frame short of the request. Only the second buffer
  // is short, so checking the first alone would not be enough.
  buffersOf(*list.list())[1].mDataByteSize = 255 * 4;
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, list.list()), paramErr);
  // The unit is configured non-interleaved, so a list laid out the interleaved way has to be
  // refused rather than written as if it had one buffer per channel.
  brimhost::OwnedBufferList interleaved(brimhost::floatFormat(48000, 2, true), 256);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, interleaved.list()), paramErr);
  ASSERT_EQ(host.unit.setInputCallback(nullptr, nullptr), noErr);
  // A new list, because the byte size in the first one was altered above and would bring back
  // paramErr before the missing input is noticed.
  brimhost::OwnedBufferList fine(host.format, 256);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, fine.list()), kAudioUnitErr_NoConnection);
  // An input that hands back no samples.
  const AURenderCallback empty = [](void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                    AudioBufferList* data) -> OSStatus {
    // Returns noErr with a null first buffer, so the unit has to look at the data pointers as well
    // as the status before it processes anything.
    buffersOf(*data)[0].mData = nullptr;
    return noErr;
  };
  ASSERT_EQ(host.unit.setInputCallback(empty, nullptr), noErr);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, fine.list()), paramErr);
  const AURenderCallback failing = [](void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                      AudioBufferList*) -> OSStatus { return -1234; };
  // The input's own status has to reach the host unchanged, not replaced by a general render
  // error.
  ASSERT_EQ(host.unit.setInputCallback(failing, nullptr), noErr);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, fine.list()), -1234);
}

// Notifications come before and after every render, and stop when removed.
TEST_P(EntryRender, NotifiedAroundEachRenderUntilRemoved) {
  Host host(GetParam());
  host.configure(48000, 1, false);
  std::vector<AudioUnitRenderActionFlags> seen;
  const AURenderCallback record = [](void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                                     UInt32, AudioBufferList*) -> OSStatus {
    static_cast<std::vector<AudioUnitRenderActionFlags>*>(refCon)->push_back(*flags);
    return noErr;
  };
  ASSERT_EQ(host.unit.call(kAudioUnitAddRenderNotifySelect, record, static_cast<void*>(&seen)), noErr);
  // Adding the same callback and refCon again must not register it twice: the two 64-frame slices
  // below give four calls, where a double entry would give eight.
  ASSERT_EQ(host.unit.call(kAudioUnitAddRenderNotifySelect, record, static_cast<void*>(&seen)), noErr);
  ASSERT_EQ(host.unit.initialize(), noErr);
  host.render(128, 64);
  EXPECT_EQ(seen, (std::vector<AudioUnitRenderActionFlags>{kAudioUnitRenderAction_PreRender,
                                                           kAudioUnitRenderAction_PostRender,
                                                           kAudioUnitRenderAction_PreRender,
                                                           kAudioUnitRenderAction_PostRender}));
  // One removal is enough even after two adds, so the next render leaves the count at four.
  ASSERT_EQ(host.unit.call(kAudioUnitRemoveRenderNotifySelect, record, static_cast<void*>(&seen)), noErr);
  host.render(64, 64);
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(host.unit.call(kAudioUnitAddRenderNotifySelect, AURenderCallback{nullptr}, nullptr), paramErr);
}

// These cases pass raw selectors and argument slots to the entry function, so they run only on
// roads that have one.
class EntryDispatch : public ::testing::TestWithParam<UnitRoad> {
 protected:
  ComponentEntryFunction entry() const { return GetParam().entry; }
};
INSTANTIATE_TEST_SUITE_P(Roads, EntryDispatch, ::testing::ValuesIn(autest::entryRoads()), autest::roadName);

TEST_P(EntryDispatch, MalformedRequests) {
  EXPECT_EQ(entry()(nullptr, nullptr), paramErr);
  brimhost::AudioUnitInstance unit(entry());
  ASSERT_EQ(unit.open(), noErr);
  EXPECT_EQ(unit.call(123), badComponentSelector);
  // CanDo answers 1 or 0 and not a status. Selector 123, refused just above with
  // badComponentSelector, therefore gives 0 here.
  EXPECT_EQ(unit.call(kComponentCanDoSelect, SInt16{kAudioUnitRenderSelect}), 1);
  EXPECT_EQ(unit.call(kComponentCanDoSelect, SInt16{kComponentOpenSelect}), 1);
  EXPECT_EQ(unit.call(kComponentCanDoSelect, SInt16{123}), 0);
  // Listener requests with too few argument slots.
  const AudioUnitPropertyListenerProc listener = [](void*, AudioComponentInstance, AudioUnitPropertyID,
                                                    AudioUnitScope, AudioUnitElement) {};
  EXPECT_EQ(unit.call(kAudioUnitAddPropertyListenerSelect, UInt32{0}, listener), paramErr);
  EXPECT_EQ(unit.call(kAudioUnitRemovePropertyListenerSelect, UInt32{0}), paramErr);
  EXPECT_EQ(unit.call(kAudioUnitRemovePropertyListenerWithUserDataSelect, UInt32{0}, listener), paramErr);
  // Too few argument slots for the selector.
  Float32 value = 0.0f;
  // The pointer for the result is left out. The entry has to compare the slot count with what the
  // selector needs first, or it would read whatever lies past the arguments.
  EXPECT_EQ(unit.call(kAudioUnitGetParameterSelect, UInt32{0}, UInt32{0}, UInt32{0}), paramErr);
  EXPECT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 0, nullptr), paramErr);
  // One argument is wrong at a time, because a bad ID, scope and element each have a status of
  // their own.
  EXPECT_EQ(unit.getParameter(1, kAudioUnitScope_Global, 0, &value), kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(unit.getParameter(0, 7, 0, &value), kAudioUnitErr_InvalidScope);
  EXPECT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 3, &value), kAudioUnitErr_InvalidElement);
  AudioStreamBasicDescription format{};
  // One byte too small. The status depends on the direction: paramErr when reading the property,
  // kAudioUnitErr_InvalidPropertyValue when writing it.
  UInt32 size = sizeof(format) - 1;
  EXPECT_EQ(unit.getProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format, &size), paramErr);
  EXPECT_EQ(unit.setProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format, sizeof(format) - 1),
            kAudioUnitErr_InvalidPropertyValue);
  // A host that overstates its data's size: only the property's bytes are read.
  const UInt32 frames = 333;
  EXPECT_EQ(unit.setProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames, 0xFFFFFFFFu),
            noErr);
  // Latency can be read, so writing it is reported as not writable and not as an unknown property.
  EXPECT_EQ(unit.set(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, Float64{1.0}),
            kAudioUnitErr_PropertyNotWritable);
  // Initialize without a unit's storage and Open with a null instance have nothing to work on, and
  // both must end in a status and not a crash.
  EXPECT_EQ(brimhost::callEntry(entry(), nullptr, kAudioUnitInitializeSelect, {}), paramErr);
  EXPECT_EQ(brimhost::callEntry(entry(), nullptr, kComponentOpenSelect, {0}), paramErr);
}

// The stated minimum and maximum only describe the range to the host: values such as 1000 and
// -0.25 come back exactly as they were set.
TEST_P(EntryRender, ParameterStoredUnclampedFromEveryPath) {
  Host host(GetParam());
  host.configure(48000, 1, false);
  for (const Float32 v : {1.7f, -0.25f, 1000.0f}) {
    ASSERT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, v), noErr);
    EXPECT_EQ(host.parameter(), v);
  }
  // Out of range values still render.
  host.feed.channels = {autest::testSignal(256, 1)};
  ASSERT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, 1.5f), noErr);
  ASSERT_EQ(host.unit.initialize(), noErr);
  const auto out = host.render(256, 256);
  for (const Float32 s : out[0]) ASSERT_TRUE(std::isfinite(s));
}

// These cases need a factory, since they call Open, Close and the looked-up methods on the plug-in
// interface directly.
class FactoryRoad : public ::testing::TestWithParam<UnitRoad> {};
INSTANTIATE_TEST_SUITE_P(Roads, FactoryRoad, ::testing::ValuesIn(autest::factoryRoads()), autest::roadName);

// The Audio Unit selectors the unit answers (1 to 18 but 8, 12 and 13).
constexpr SInt16 kUnitSelectors[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 16, 17, 18};

bool isUnitSelector(int selector) {
  return std::find(std::begin(kUnitSelectors), std::end(kUnitSelectors), selector) != std::end(kUnitSelectors);
}

// Every selector a host could ask for, through each road: the entry says it
// can do exactly the unit's selectors and the Component Manager's own four;
// Lookup hands out a method, each its own, for exactly the unit's.
TEST_P(EntryTest, EveryRoadAnswersTheSameSelectors) {
  const AudioComponentDescription description{0x61756678u, 0, 0, 0, 0};
  // Stays null on an entry road, and the loop then asks the entry through CanDo instead of Lookup.
  AudioComponentPlugInInterface* plugIn = GetParam().factory != nullptr ? GetParam().factory(&description) : nullptr;
  std::vector<AudioComponentMethod> methods;
  for (int selector = -40; selector <= 300; ++selector) {
    const auto s = static_cast<SInt16>(selector);
    if (plugIn == nullptr) {
      // The Component Manager's own selectors are negative, from Version at -4 up to Open at -1,
      // so this range holds exactly those four.
      const bool component = selector >= kComponentVersionSelect && selector <= kComponentOpenSelect;
      EXPECT_EQ(unit.call(kComponentCanDoSelect, s), isUnitSelector(selector) || component ? 1 : 0) << selector;
      continue;
    }
    const AudioComponentMethod method = brimhost::lookupMethod(plugIn, s);
    // Open and Close are members of the interface, so Lookup gives null for their selectors as for
    // any other that is not the unit's.
    EXPECT_EQ(method != nullptr, isUnitSelector(selector)) << selector;
    if (method == nullptr) continue;
    // A method already in the list would mean that two selectors share one function, and one of
    // them would do the other's work.
    EXPECT_EQ(std::count(methods.begin(), methods.end(), method), 0) << selector;
    methods.push_back(method);
  }
  if (plugIn != nullptr) {
    EXPECT_EQ(methods.size(), std::size(kUnitSelectors));
    // Open was never called on this interface, and Close still has to succeed.
    EXPECT_EQ(plugIn->Close(plugIn), noErr);
  }

}

// Every method reaches the unit only once Open made one.
TEST_P(FactoryRoad, LookupOpenAndClose) {
  const AudioComponentDescription description{0x61756678u, 0, 0, 0, 0};
  AudioComponentPlugInInterface* plugIn = GetParam().factory(&description);
  ASSERT_NE(plugIn, nullptr);
  EXPECT_EQ(plugIn->reserved, nullptr);
  // Lookup works before Open, but there is no unit behind the method yet, so the call has to
  // report paramErr.
  EXPECT_EQ(brimhost::callMethod(plugIn, kAudioUnitInitializeSelect, {}), paramErr) << "before Open";
  ComponentInstanceRecord hostInstance{nullptr};
  ASSERT_EQ(plugIn->Open(plugIn, &hostInstance), noErr);
  EXPECT_EQ(hostInstance.storage, nullptr) << "the host's instance is not the unit's to write";
  // A second Open is refused; replacing the unit would silently drop the first one's settings.
  EXPECT_EQ(plugIn->Open(plugIn, &hostInstance), kAudioUnitErr_Initialized);
  Float32 value = -1.0f;
  EXPECT_EQ(brimhost::callMethod(plugIn, kAudioUnitGetParameterSelect,
                                 {0, 0, 0, brimhost::toSlot(&value)}),
            noErr);
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(brimhost::callMethod(plugIn, kAudioUnitInitializeSelect, {}), noErr);
  // Close gives up the interface itself, so plugIn must not be used after this line.
  EXPECT_EQ(plugIn->Close(plugIn), noErr);

  // Two instances are two units.
  brimhost::AudioUnitInstance a(GetParam()), b(GetParam());
  ASSERT_EQ(a.open(), noErr);
  ASSERT_EQ(b.open(), noErr);
  // If units from one road shared their parameter, this 0.75 would show up in b, which has to keep
  // its default of 0.
  ASSERT_EQ(a.setParameter(0, kAudioUnitScope_Global, 0, 0.75f), noErr);
  Float32 other = -1.0f;
  ASSERT_EQ(b.getParameter(0, kAudioUnitScope_Global, 0, &other), noErr);
  EXPECT_EQ(other, 0.0f);
}

}  // namespace
