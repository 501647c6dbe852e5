#pragma once
// A host's-eye fixture for the Audio Unit tests: a unit opened through an
// entry or the factory, configured, fed from per-channel sample vectors and
// rendered.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "AudioUnitHost.h"

namespace brimhost {
inline void PrintTo(const UnitRoad& road, std::ostream* out) { *out << road.name; }
}  // namespace brimhost

namespace autest {

// The ways into the unit under test. Every test program that runs the shared
// cases defines roads(): the Linux build's library, or a macOS slice.
const std::vector<brimhost::UnitRoad>& roads();
std::vector<brimhost::UnitRoad> entryRoads();
std::vector<brimhost::UnitRoad> factoryRoads();
// The text of a CFStringRef the unit handed out, whatever strings it speaks.
std::string cfText(const void* string);

inline std::string roadName(const ::testing::TestParamInfo<brimhost::UnitRoad>& info) { return info.param.name; }

// Feeds the unit's input from one vector per channel, slice after slice.
struct InputFeed {
  std::vector<std::vector<Float32>> channels;
  bool interleaved = false;
  bool markSilent = false;
  UInt32 position = 0;
  int calls = 0;

  static OSStatus render(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32 bus,
                         UInt32 frames, AudioBufferList* data) {
    auto& feed = *static_cast<InputFeed*>(refCon);
    ++feed.calls;
    if (bus != 0) return paramErr;
    AudioBuffer* buffers = buffersOf(*data);
    const auto count = static_cast<UInt32>(feed.channels.size());
    for (UInt32 c = 0; c < count; ++c) {
      for (UInt32 k = 0; k < frames; ++k) {
        const Float32 x = feed.position + k < feed.channels[c].size() ? feed.channels[c][feed.position + k] : 0.0f;
        if (feed.interleaved) {
          static_cast<Float32*>(buffers[0].mData)[size_t{k} * count + c] = x;
        } else {
          static_cast<Float32*>(buffers[c].mData)[k] = x;
        }
      }
    }
    feed.position += frames;
    if (feed.markSilent) *flags |= kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
  }
};

// A deterministic signal that never falls under the input guard.
inline std::vector<Float32> testSignal(size_t frames, uint32_t seed) {
  std::vector<Float32> out(frames);
  uint32_t x = seed | 1u;
  for (auto& s : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const float v = static_cast<float>(static_cast<int32_t>(x)) / 2147483648.0f;
    s = v >= 0.0f ? v * 0.8f + 0.01f : v * 0.8f - 0.01f;
  }
  return out;
}

class Host {
 public:
  explicit Host(ComponentEntryFunction entry) : unit(entry) {}
  explicit Host(const brimhost::UnitRoad& road) : unit(road) {}

  // Opens and configures; leaves initialisation to the caller.
  void configure(double rate, UInt32 channels, bool interleaved, UInt32 maxFrames = 1024) {
    ASSERT_EQ(unit.open(), noErr);
    format = brimhost::floatFormat(rate, channels, interleaved);
    feed.interleaved = interleaved;
    ASSERT_EQ(unit.setFormat(format), noErr);
    ASSERT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, maxFrames), noErr);
    ASSERT_EQ(unit.setInputCallback(&InputFeed::render, &feed), noErr);
  }

  // Renders `frames` in slices of `slice`, into host buffers or (withData
  // false) into the unit's own; returns the output per channel.
  std::vector<std::vector<Float32>> render(UInt32 frames, UInt32 slice, bool withData = true,
                                           OSStatus* failure = nullptr) {
    std::vector<std::vector<Float32>> out(format.mChannelsPerFrame);
    for (UInt32 done = 0; done < frames;) {
      const UInt32 n = std::min(slice, frames - done);
      brimhost::OwnedBufferList list(format, n, withData);
      AudioUnitRenderActionFlags flags = 0;
      AudioTimeStamp stamp{};
      const OSStatus status = unit.render(&flags, &stamp, 0, n, list.list());
      lastFlags = flags;
      if (status != noErr) {
        if (failure != nullptr) *failure = status;
        ADD_FAILURE() << "render failed with " << status;
        return out;
      }
      for (UInt32 c = 0; c < format.mChannelsPerFrame; ++c) {
        for (UInt32 k = 0; k < n; ++k) out[c].push_back(list.sample(c, k));
      }
      done += n;
    }
    return out;
  }

  Float32 parameter() {
    Float32 value = -99.0f;
    EXPECT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
    return value;
  }

  brimhost::AudioUnitInstance unit;
  AudioStreamBasicDescription format{};
  InputFeed feed;
  AudioUnitRenderActionFlags lastFlags = 0;
};

// The seeds the next `count` resets will draw, without disturbing the
// generator's sequence for the unit: call srand(seed) again afterwards.
inline std::vector<uint32_t> seedsAfterSrand(unsigned seed, int count) {
  std::srand(seed);
  std::vector<uint32_t> seeds;
  for (int i = 0; i < count; ++i) {
    uint32_t state = 1;
    do {
      state = 0u - static_cast<uint32_t>(std::rand());
    } while (state < 16386u);
    seeds.push_back(state);
  }
  std::srand(seed);
  return seeds;
}

}  // namespace autest
