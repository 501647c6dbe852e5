// The unit as a host sees it: the bundle's library loaded, every request
// through BrimvolerantEntry.

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AuTestSupport.h"
#include "ReferenceEngine.h"

namespace {

using autest::Host;

ComponentEntryFunction entry() {
  static brimhost::AudioUnitLibrary library(BRIM_AU_BUNDLE, "BrimvolerantEntry");
  return library.entry();
}

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(unit.open(), noErr); }
  brimhost::AudioUnitInstance unit{entry()};
};

TEST_F(EntryTest, FreshUnitDescribesItsOneParameter) {
  Float32 value = -1.0f;
  ASSERT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(unit.version(), 0x00010000);

  AudioUnitParameterInfo info;
  std::memset(&info, 0xA5, sizeof(info));
  const CFStringRef hostUnitName = info.unitName;
  const UInt32 hostClump = info.clumpID;
  UInt32 size = sizeof(info);
  ASSERT_EQ(unit.getProperty(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, &info, &size), noErr);
  EXPECT_EQ(size, sizeof(info));
  EXPECT_STREQ(info.name, "Distnce");
  ASSERT_NE(info.cfNameString, nullptr);
  EXPECT_STREQ(info.cfNameString->utf8, "Distnce");
  EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Generic);
  EXPECT_EQ(info.minValue, 0.0f);
  EXPECT_EQ(info.maxValue, 1.0f);
  EXPECT_EQ(info.defaultValue, 0.0f);
  EXPECT_EQ(info.flags, 0xC8000000u);
  EXPECT_EQ(info.unitName, hostUnitName);
  EXPECT_EQ(info.clumpID, hostClump);

  UInt32 ids[2] = {99, 99};
  size = sizeof(ids);
  ASSERT_EQ(unit.getProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids, &size), noErr);
  EXPECT_EQ(size, sizeof(UInt32));
  EXPECT_EQ(ids[0], 0u);
  size = sizeof(ids);
  ASSERT_EQ(unit.getProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Input, 0, ids, &size), noErr);
  EXPECT_EQ(size, 0u);
}

TEST_F(EntryTest, ParameterInfoForAnythingElseFailsWithOnlyTheFlagsWritten) {
  struct Case {
    AudioUnitScope scope;
    AudioUnitParameterID id;
  };
  for (const Case c : {Case{kAudioUnitScope_Global, 1}, Case{kAudioUnitScope_Input, 0}, Case{kAudioUnitScope_Output, 0}}) {
    AudioUnitParameterInfo info, before;
    std::memset(&info, 0x5A, sizeof(info));
    before = info;
    UInt32 size = sizeof(info);
    EXPECT_EQ(unit.getProperty(kAudioUnitProperty_ParameterInfo, c.scope, c.id, &info, &size),
              kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(info.flags, 0xC0000000u);
    info.flags = before.flags;
    EXPECT_EQ(std::memcmp(&info, &before, sizeof(info)), 0) << "scope " << c.scope << " id " << c.id;
  }
}

TEST_F(EntryTest, FixedAnswers) {
  UInt32 size = 0;
  Boolean writable = 7;
  EXPECT_EQ(unit.getPropertyInfo(kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, 0, &size, &writable),
            kAudioUnitErr_InvalidProperty);
  CFArrayRef strings = nullptr;
  size = sizeof(strings);
  EXPECT_EQ(unit.getProperty(kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, 0, &strings, &size),
            kAudioUnitErr_InvalidProperty);
  EXPECT_EQ(strings, nullptr);

  for (const AudioUnitPropertyID id : {kAudioUnitProperty_Latency, kAudioUnitProperty_TailTime}) {
    ASSERT_EQ(unit.getPropertyInfo(id, kAudioUnitScope_Global, 0, &size, &writable), noErr);
    EXPECT_EQ(size, sizeof(Float64));
    EXPECT_EQ(writable, 0);
    Float64 seconds = -1.0;
    ASSERT_EQ(unit.get(id, kAudioUnitScope_Global, 0, seconds), noErr);
    EXPECT_EQ(seconds, 0.0);
    EXPECT_EQ(unit.get(id, kAudioUnitScope_Input, 0, seconds), kAudioUnitErr_InvalidScope);
  }
  // Zero samples are zero seconds at any rate, including a rate of 0.
  ASSERT_EQ(unit.set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, Float64{0.0}), noErr);
  Float64 latency = -1.0, tail = -1.0;
  ASSERT_EQ(unit.get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, latency), noErr);
  ASSERT_EQ(unit.get(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, tail), noErr);
  EXPECT_EQ(latency, 0.0);
  EXPECT_EQ(tail, 0.0);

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

TEST_F(EntryTest, ChannelCountsMustMatch) {
  struct Case {
    UInt32 in, out;
    OSStatus result;
  };
  for (const Case c : {Case{2, 1, kAudioUnitErr_FormatNotSupported}, Case{1, 2, kAudioUnitErr_FormatNotSupported},
                       Case{1, 1, noErr}, Case{2, 2, noErr}, Case{6, 6, noErr}}) {
    brimhost::AudioUnitInstance u(entry());
    ASSERT_EQ(u.open(), noErr);
    ASSERT_EQ(u.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, brimhost::floatFormat(48000, c.in, false)),
              noErr);
    ASSERT_EQ(u.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, brimhost::floatFormat(48000, c.out, false)),
              noErr);
    EXPECT_EQ(u.initialize(), c.result) << c.in << " in, " << c.out << " out";
  }
}

TEST_F(EntryTest, FormatsChangeOnlyWhileUninitialised) {
  Host host(entry());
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

  AudioStreamBasicDescription odd = brimhost::floatFormat(48000, 2, false);
  odd.mBitsPerChannel = 16;
  EXPECT_EQ(host.unit.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, odd),
            kAudioUnitErr_FormatNotSupported);
  odd = brimhost::floatFormat(48000, 2, true);
  odd.mBytesPerFrame = 4;
  EXPECT_EQ(host.unit.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, odd),
            kAudioUnitErr_FormatNotSupported);
}

// Every render through the entry matches the plain transcription fed the
// same seeds: resets happen where they should and draw what they should.
TEST(EntryRender, MatchesReferenceAcrossResetsAndBypass) {
  constexpr UInt32 kFrames = 700;
  Host host(entry());
  host.configure(44100, 2, false, 256);
  host.feed.channels = {autest::testSignal(4 * kFrames, 3), autest::testSignal(4 * kFrames, 4)};
  ASSERT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, 0.6f), noErr);

  const auto seeds = autest::seedsAfterSrand(1234, 6);
  ASSERT_EQ(host.unit.initialize(), noErr);
  reference::Engine<1> ref[2] = {reference::Engine<1>(48000.0), reference::Engine<1>(48000.0)};
  auto restart = [&](int round) {
    for (int c = 0; c < 2; ++c) {
      ref[c] = reference::Engine<1>(48000.0);
      ref[c].ch[0].dither = seeds[2 * round + c];
    }
  };
  auto expectRender = [&](UInt32 from, const char* what) {
    const auto out = host.render(kFrames, 256);
    for (int c = 0; c < 2; ++c) {
      std::vector<Float32> want(kFrames);
      // The reference reads distance once per call, as the kernel does per slice.
      for (UInt32 k = 0; k < kFrames; k += 256) {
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
  ASSERT_EQ(host.unit.reset(), noErr);
  restart(1);
  expectRender(kFrames, "after a host reset");

  UInt32 on = 1, off = 0;
  ASSERT_EQ(host.unit.set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, on), noErr);
  const auto bypassed = host.render(kFrames, 256);
  for (UInt32 k = 0; k < kFrames; ++k) ASSERT_EQ(bypassed[1][k], host.feed.channels[1][2 * kFrames + k]);
  ASSERT_EQ(host.unit.set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, off), noErr);
  restart(2);
  expectRender(3 * kFrames, "after bypass off");
}

TEST(EntryRender, InterleavedAndInPlaceGiveTheSameSamples) {
  constexpr UInt32 kFrames = 500;
  const auto left = autest::testSignal(kFrames, 11), right = autest::testSignal(kFrames, 12);
  auto run = [&](bool interleaved, bool inPlace, bool hostBuffers) {
    Host host(entry());
    host.configure(88200, 2, interleaved, 512);
    host.feed.channels = {left, right};
    const UInt32 flag = inPlace ? 1 : 0;
    EXPECT_EQ(host.unit.set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, flag), noErr);
    EXPECT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, 0.8f), noErr);
    std::srand(99);
    EXPECT_EQ(host.unit.initialize(), noErr);
    return host.render(kFrames, 128, hostBuffers);
  };
  const auto expected = run(false, true, false);
  EXPECT_EQ(run(false, false, false), expected);
  EXPECT_EQ(run(false, true, true), expected);
  EXPECT_EQ(run(true, true, false), expected);
  EXPECT_EQ(run(true, false, true), expected);
}

TEST(EntryRender, ScheduledEventsCutTheSlice) {
  constexpr UInt32 kFrames = 300;
  Host host(entry());
  host.configure(48000, 1, false, 512);
  host.feed.channels = {autest::testSignal(2 * kFrames, 21)};
  const auto seeds = autest::seedsAfterSrand(5, 1);
  ASSERT_EQ(host.unit.initialize(), noErr);

  AudioUnitParameterEvent events[3]{};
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
  reference::mono(ref, 48000.0, 0.0f, in, want.data(), 90, 1);
  reference::mono(ref, 48000.0, 1.0f, in + 90, want.data() + 90, 110, 1);
  reference::mono(ref, 48000.0, 0.3f, in + 200, want.data() + 200, 100, 1);
  EXPECT_EQ(out[0], want);
  // The event past the end lands before the next cycle.
  EXPECT_EQ(host.parameter(), 0.5f);

  AudioUnitParameterEvent bad = events[0];
  bad.parameter = 1;
  EXPECT_EQ(host.unit.scheduleParameters(&bad, 1), kAudioUnitErr_InvalidParameter);
}

TEST(EntryRender, SilenceMarkOfTheInputComesBack) {
  Host host(entry());
  host.configure(48000, 2, false);
  host.feed.channels = {std::vector<Float32>(64, 0.0f), std::vector<Float32>(64, 0.0f)};
  ASSERT_EQ(host.unit.initialize(), noErr);
  host.feed.markSilent = true;
  const auto out = host.render(64, 64);
  EXPECT_NE(host.lastFlags & kAudioUnitRenderAction_OutputIsSilence, 0u);
  // The kernels still ran: silent input becomes the tiny guard and dither values.
  EXPECT_NE(out[0][0], 0.0f);
  EXPECT_LT(std::fabs(out[0][0]), 1e-15f);
  host.feed.markSilent = false;
  host.render(64, 64);
  EXPECT_EQ(host.lastFlags & kAudioUnitRenderAction_OutputIsSilence, 0u);
}

TEST(EntryRender, MisbehavingHostsGetAStatus) {
  Host host(entry());
  host.configure(48000, 2, false, 256);
  AudioUnitRenderActionFlags flags = 0;
  AudioTimeStamp stamp{};
  brimhost::OwnedBufferList list(host.format, 256);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, list.list()), kAudioUnitErr_Uninitialized);
  ASSERT_EQ(host.unit.initialize(), noErr);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, nullptr), paramErr);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 257, list.list()), kAudioUnitErr_TooManyFramesToProcess);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 1, 256, list.list()), kAudioUnitErr_InvalidElement);
  buffersOf(*list.list())[1].mDataByteSize = 255 * 4;
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, list.list()), paramErr);
  brimhost::OwnedBufferList interleaved(brimhost::floatFormat(48000, 2, true), 256);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, interleaved.list()), paramErr);
  ASSERT_EQ(host.unit.setInputCallback(nullptr, nullptr), noErr);
  brimhost::OwnedBufferList fine(host.format, 256);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, fine.list()), kAudioUnitErr_NoConnection);
  // An input that hands back no samples.
  const AURenderCallback empty = [](void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                    AudioBufferList* data) -> OSStatus {
    buffersOf(*data)[0].mData = nullptr;
    return noErr;
  };
  ASSERT_EQ(host.unit.setInputCallback(empty, nullptr), noErr);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, fine.list()), paramErr);
  const AURenderCallback failing = [](void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                      AudioBufferList*) -> OSStatus { return -1234; };
  ASSERT_EQ(host.unit.setInputCallback(failing, nullptr), noErr);
  EXPECT_EQ(host.unit.render(&flags, &stamp, 0, 256, fine.list()), -1234);
}

TEST(EntryDispatch, MalformedRequests) {
  EXPECT_EQ(entry()(nullptr, nullptr), paramErr);
  brimhost::AudioUnitInstance unit(entry());
  ASSERT_EQ(unit.open(), noErr);
  EXPECT_EQ(unit.call(123), badComponentSelector);
  EXPECT_EQ(unit.call(kComponentCanDoSelect, SInt16{kAudioUnitRenderSelect}), 1);
  EXPECT_EQ(unit.call(kComponentCanDoSelect, SInt16{kComponentOpenSelect}), 1);
  EXPECT_EQ(unit.call(kComponentCanDoSelect, SInt16{123}), 0);
  // Too few argument slots for the selector.
  Float32 value = 0.0f;
  EXPECT_EQ(unit.call(kAudioUnitGetParameterSelect, UInt32{0}, UInt32{0}, UInt32{0}), paramErr);
  EXPECT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 0, nullptr), paramErr);
  EXPECT_EQ(unit.getParameter(1, kAudioUnitScope_Global, 0, &value), kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(unit.getParameter(0, 7, 0, &value), kAudioUnitErr_InvalidScope);
  EXPECT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 3, &value), kAudioUnitErr_InvalidElement);
  AudioStreamBasicDescription format{};
  UInt32 size = sizeof(format) - 1;
  EXPECT_EQ(unit.getProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format, &size), paramErr);
  EXPECT_EQ(unit.setProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format, sizeof(format) - 1),
            kAudioUnitErr_InvalidPropertyValue);
  // A host that overstates its data's size: only the property's bytes are read.
  const UInt32 frames = 333;
  EXPECT_EQ(unit.setProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames, 0xFFFFFFFFu),
            noErr);
  EXPECT_EQ(unit.set(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, Float64{1.0}),
            kAudioUnitErr_PropertyNotWritable);
  EXPECT_EQ(brimhost::callEntry(entry(), nullptr, kAudioUnitInitializeSelect, {}), paramErr);
  EXPECT_EQ(brimhost::callEntry(entry(), nullptr, kComponentOpenSelect, {0}), paramErr);
}

TEST(EntryParameter, StoredUnclampedFromEveryPath) {
  Host host(entry());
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

// The component's codes as the bundle announces them are the ones the saved
// state carries.
TEST(Bundle, InfoPlistAnnouncesTheComponent) {
  const std::string path = std::string(BRIM_AU_BUNDLE) + "/Contents/Info.plist";
  void* info = brimhost::readPresetFile(path);
  ASSERT_NE(info, nullptr) << path;
  plist_t components = plist_dict_get_item(static_cast<plist_t>(info), "AudioComponents");
  ASSERT_NE(components, nullptr);
  ASSERT_EQ(plist_array_get_size(components), 1u);
  plist_t component = plist_array_get_item(components, 0);
  auto text = [&](const char* key) {
    plist_t node = plist_dict_get_item(component, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::string();
    uint64_t length = 0;
    const char* s = plist_get_string_ptr(node, &length);
    return std::string(s, length);
  };
  auto code = [](const std::string& s) {
    return s.size() == 4 ? (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) |
                               UInt32(UInt8(s[3]))
                         : 0u;
  };
  EXPECT_EQ(text("type"), "aufx");
  const std::string manufacturer = text("manufacturer");
  EXPECT_NE(manufacturer.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << manufacturer;
  EXPECT_NE(text("name").find("Brimvolerant"), std::string::npos);
  uint64_t version = 0;
  plist_t versionNode = plist_dict_get_item(component, "version");
  ASSERT_NE(versionNode, nullptr);
  plist_get_uint_val(versionNode, &version);
  EXPECT_EQ(version, 0x00010000u);
  // Current hosts call the factory, never the Component Manager entry.
  EXPECT_EQ(text("factoryFunction"), "BrimvolerantFactory");
  plist_t sandboxSafe = plist_dict_get_item(component, "sandboxSafe");
  ASSERT_NE(sandboxSafe, nullptr);
  ASSERT_EQ(plist_get_node_type(sandboxSafe), PLIST_BOOLEAN);
  uint8_t safe = 0;
  plist_get_bool_val(sandboxSafe, &safe);
  EXPECT_TRUE(safe);

  brimhost::AudioUnitInstance unit(entry());
  ASSERT_EQ(unit.open(), noErr);
  void* state = nullptr;
  ASSERT_EQ(unit.saveState(&state), noErr);
  auto number = [&](const char* key) {
    uint64_t v = 0;
    plist_get_uint_val(plist_dict_get_item(static_cast<plist_t>(state), key), &v);
    return v;
  };
  EXPECT_EQ(number("type"), code("aufx"));
  EXPECT_EQ(number("subtype"), code(text("subtype")));
  EXPECT_EQ(number("manufacturer"), code(manufacturer));
  brimhost::freePlist(state);
  brimhost::freePlist(info);
}

}  // namespace
