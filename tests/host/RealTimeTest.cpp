// The processing path of the shipped libraries allocates nothing and takes no
// lock. The libraries are loaded as hosts load them; this program defines the
// allocator and the mutex entry points itself (tests/support/CountByInterposing.cpp),
// so every call the plug-ins make to them is counted while a block runs.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AllocationCounter.h"
#include "AudioUnitHost.h"
#include "Lv2Module.h"
#include "VstHost.h"

namespace {

using brimtest::Counts;

template <typename Call>
Counts during(Call call) {
  return brimtest::countDuring(call);
}

TEST(RealTime, CountingSeesThePluginsOwnCalls) {
  // Proof that the interposition reaches inside the libraries: a new instance
  // allocates in the VST plug-in, and opening an Audio Unit takes its open lock.
  auto plugin = brimhost::VstPlugin::load(BRIM_VST_PLUGIN);
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so the entry found
  // below belongs to the same image the host loaded. It still adds a reference, which the dlclose
  // further down gives back.
  void* loaded = dlopen(BRIM_VST_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(loaded, nullptr);
  const auto pluginMain = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(loaded, "VSTPluginMain"));
  AEffect* second = nullptr;
  // Calling the entry directly leaves the host wrapper's own allocations out of the count.
  EXPECT_GT(during([&] { second = pluginMain(&brimhost::hostCallback); }).allocations, 0);
  ASSERT_NE(second, nullptr);
  // No wrapper owns this instance, so it is closed by hand, and before the library reference is
  // dropped.
  second->dispatcher(second, effClose, 0, 0, nullptr, 0.0f);
  dlclose(loaded);

  brimhost::AudioUnitLibrary library(BRIM_AU_BUNDLE, "BrimvolerantEntry");
  brimhost::AudioUnitInstance unit(library.entry());
  EXPECT_GT(during([&] { unit.open(); }).locks, 0);
}

TEST(RealTime, VstProcessingAllocatesNothingAndTakesNoLock) {
  auto plugin = brimhost::VstPlugin::load(BRIM_VST_PLUGIN);
  // The calls go through the effect's own function pointers, so nothing the host wrapper does
  // around a block is counted.
  AEffect* effect = plugin->effect();
  plugin->resume();
  // 4096 is the largest block below. Processing is in place, so these values feed only the first
  // block; later ones work on earlier output.
  std::vector<float> l32(4096, 0.25f), r32(4096, -0.0f);
  std::vector<double> l64(4096, 1e-30), r64(4096, 0.5);
  float* in32[2] = {l32.data(), r32.data()};
  double* in64[2] = {l64.data(), r64.data()};
  for (float rate : {44100.0f, 96000.0f}) {
    plugin->setSampleRate(rate);
    for (float distance : {0.0f, 0.5f, 1.0f}) {
      plugin->setParameter(0, distance);
      for (int32_t frames : {1, 64, 512, 4096}) {
        const Counts c = during([&] {
          effect->processReplacing(effect, in32, in32, frames);
          effect->processDoubleReplacing(effect, in64, in64, frames);
        });
        // The checks stand outside the counted lambda, as the test framework may allocate itself.
        EXPECT_EQ(c.allocations, 0) << rate << " " << distance << " " << frames;
        EXPECT_EQ(c.locks, 0) << rate << " " << distance << " " << frames;
      }
    }
  }
}

TEST(RealTime, Lv2RunAllocatesNothingAndTakesNoLock) {
  std::vector<float> left(4096, 0.25f), right(4096, -0.0f);
  for (double rate : {44100.0, 96000.0}) {
    lv2test::Instance plugin(rate);
    float distance = 0.0f;
    plugin.connectAll(left.data(), right.data(), left.data(), right.data(), &distance);
    for (float value : {0.0f, 0.5f, 1.0f}) {
      // The control port was connected to this variable, so writing to it is all a host does to
      // move the parameter.
      distance = value;
      for (uint32_t frames : {1u, 64u, 512u, 4096u}) {
        const Counts c = during([&] { plugin.run(frames); });
        EXPECT_EQ(c.allocations, 0) << rate << " " << value << " " << frames;
        EXPECT_EQ(c.locks, 0) << rate << " " << value << " " << frames;
      }
    }
  }
}

// A save allocates nothing either: every chunk request hands out the same
// block, which holds the latest value until the instance closes.
TEST(RealTime, VstChunkIsOneFixedBlock) {
  auto plugin = brimhost::VstPlugin::load(BRIM_VST_PLUGIN);
  void* first = nullptr;
  void* second = nullptr;
  plugin->setParameter(0, 0.5f);
  EXPECT_EQ(during([&] { plugin->dispatch(effGetChunk, 0, 0, &first); }).allocations, 0);
  plugin->setParameter(0, 0.25f);
  EXPECT_EQ(during([&] { plugin->dispatch(effGetChunk, 1, 0, &second); }).allocations, 0);
  EXPECT_EQ(first, second);
  const float quarter = 0.25f;
  // first was handed out while the value was 0.5. It now reads 0.25, so a pointer from an earlier
  // save follows the later ones.
  EXPECT_EQ(std::memcmp(first, &quarter, 4), 0);
}

OSStatus feedInput(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                   AudioBufferList* data) {
  for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
    auto* samples = static_cast<Float32*>(data->mBuffers[b].mData);
    // Interleaved stereo comes as one buffer of two channels, so 64 frames are 128 samples;
    // otherwise there are two buffers of 64. A buffer without memory is passed over. The callback
    // runs inside the counted render, so it must not allocate either.
    for (UInt32 i = 0; samples && i < frames * data->mBuffers[b].mNumberChannels; ++i) {
      samples[i] = (i % 7 == 0) ? 0.0f : 0.3f;
    }
  }
  return noErr;
}

// A render request built on the stack, so that the host side allocates nothing.
OSStatus render(brimhost::AudioUnitInstance& unit, ComponentEntryFunction entry, UInt32 frames,
                AudioBufferList* data) {
  AudioUnitRenderActionFlags flags = 0;
  AudioTimeStamp stamp{};
  alignas(intptr_t) unsigned char block[offsetof(ComponentParameters, params) + 6 * sizeof(intptr_t)] = {};
  auto* params = reinterpret_cast<ComponentParameters*>(block);
  // Five slots are used, 40 bytes where a pointer has 8; the block has room for a sixth, which
  // stays zero.
  params->paramSize = 5 * sizeof(intptr_t);
  params->what = kAudioUnitRenderSelect;
  const intptr_t slots[5] = {brimhost::toSlot(&flags), brimhost::toSlot(&stamp), brimhost::toSlot(UInt32{0}),
                             brimhost::toSlot(frames), brimhost::toSlot(data)};
  std::memcpy(block + offsetof(ComponentParameters, params), slots, sizeof(slots));
  return entry(params, unit.record().storage);
}

TEST(RealTime, AudioUnitRenderAllocatesNothingAndTakesNoLock) {
  brimhost::AudioUnitLibrary library(BRIM_AU_BUNDLE, "BrimvolerantEntry");
  for (bool interleaved : {false, true}) {
    brimhost::AudioUnitInstance unit(library.entry());
    ASSERT_EQ(unit.open(), noErr);
    const auto format = brimhost::floatFormat(96000, 2, interleaved);
    ASSERT_EQ(unit.setFormat(format), noErr);
    // The limit has to cover the largest block below and is set before initialize, the point by
    // which a unit is expected to have its memory.
    ASSERT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, UInt32{4096}), noErr);
    ASSERT_EQ(unit.setInputCallback(&feedInput, nullptr), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    brimhost::OwnedBufferList out(format, 4096);
    for (float distance : {0.0f, 0.5f, 1.0f}) {
      ASSERT_EQ(unit.setParameter(0, kAudioUnitScope_Global, 0, distance), noErr);
      for (UInt32 frames : {1u, 64u, 512u, 4096u}) {
        const UInt32 bytes = frames * format.mBytesPerFrame;
        // The list was made for 4096 frames, so its byte sizes are set anew for each block. In
        // float stereo a frame is 8 bytes interleaved and 4 per buffer otherwise: 64 frames give
        // 512 or 256.
        for (UInt32 b = 0; b < out.list()->mNumberBuffers; ++b) out.list()->mBuffers[b].mDataByteSize = bytes;
        OSStatus status = noErr;
        const Counts c = during([&] { status = render(unit, library.entry(), frames, out.list()); });
        // A render that fails early could also count nothing, so zero counts mean something only
        // together with noErr.
        EXPECT_EQ(status, noErr);
        EXPECT_EQ(c.allocations, 0) << interleaved << " " << distance << " " << frames;
        EXPECT_EQ(c.locks, 0) << interleaved << " " << distance << " " << frames;
      }
    }
  }
}

}  // namespace
