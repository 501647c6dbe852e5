// The unit against hosts that misbehave: absurd sizes, allocations that
// fail, and requests made from inside the unit's own render.

#include <gtest/gtest.h>

#include <cstdlib>

#include "AuTestSupport.h"
#include "Brimvolerant.h"
#include "FailingAllocator.h"

namespace {

using autest::FailAfter;
using autest::FailingAllocator;
using autest::Host;

ComponentEntryFunction inProcessEntry() { return &ComponentEntryPoint<Brimvolerant>::Dispatch; }

Brimvolerant& effectOf(brimhost::AudioUnitInstance& unit) { return *static_cast<Brimvolerant*>(unit.record().storage); }

// The entry with the allocator armed for the request alone, not for the
// host's side of the call: the next request fails at this allocation.
long armedFailure = -1;
OSStatus armedEntry(ComponentParameters* params, void* storage) {
  FailAfter fail(armedFailure);
  armedFailure = -1;
  return ComponentEntryPoint<Brimvolerant>::Dispatch(params, storage);
}

UInt64 unitBufferBytes(brimhost::AudioUnitInstance& unit) {
  Brimvolerant& effect = effectOf(unit);
  return effect.Input(0).AllocatedBytes() + effect.Output(0).AllocatedBytes();
}

AudioStreamBasicDescription formatWithChannels(UInt32 channels, bool interleaved) {
  return brimhost::floatFormat(48000, channels, interleaved);
}

// --- limits -----------------------------------------------------------------

TEST(Limits, ChannelsAndFramesPerSlice) {
  brimhost::AudioUnitInstance unit(inProcessEntry());
  ASSERT_EQ(unit.open(), noErr);
  // 0xFFFFFFFF non-interleaved channels used to create one kernel each.
  for (bool interleaved : {false, true}) {
    for (UInt32 channels : {UInt32{1025}, UInt32{0xFFFFFFFF}}) {
      EXPECT_EQ(unit.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                         formatWithChannels(channels, interleaved)),
                kAudioUnitErr_FormatNotSupported)
          << channels;
    }
  }
  EXPECT_EQ(unit.setFormat(formatWithChannels(1024, false)), noErr);
  // 0x3FFFFFFF frames on a mono unit used to allocate two 4 GiB buffers.
  for (UInt32 frames : {UInt32{0x3FFFFFFF}, Brimvolerant::kMaxFramesPerSlice + 1, UInt32{0xFFFFFFFF}}) {
    EXPECT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames),
              kAudioUnitErr_InvalidPropertyValue);
  }
  UInt32 frames = 0;
  ASSERT_EQ(unit.get(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames), noErr);
  EXPECT_EQ(frames, Brimvolerant::kDefaultMaxFramesPerSlice);
  ASSERT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                     Brimvolerant::kMaxFramesPerSlice),
            noErr);

  // 1024 channels of 2^20 frames, in and out, would be 8 GiB: refused before
  // any kernel or buffer exists.
  const long long live = FailingAllocator::liveBytes.load();
  EXPECT_EQ(unit.initialize(), kAudioUnitErr_TooManyFramesToProcess);
  EXPECT_EQ(effectOf(unit).KernelCount(), 0u);
  EXPECT_FALSE(effectOf(unit).IsInitialized());
  EXPECT_LT(FailingAllocator::liveBytes.load() - live, 4096);

  // Within the total, the largest slice initialises and renders.
  ASSERT_EQ(unit.setFormat(formatWithChannels(8, false)), noErr);
  EXPECT_EQ(unit.initialize(), noErr);
  EXPECT_EQ(effectOf(unit).KernelCount(), 8u);
}

TEST(Limits, UninitializeGivesTheBuffersBack) {
  Host host(inProcessEntry());
  host.configure(48000, 2, false, Brimvolerant::kMaxFramesPerSlice);
  const long long before = FailingAllocator::liveBytes.load();
  ASSERT_EQ(host.unit.initialize(), noErr);
  EXPECT_EQ(unitBufferBytes(host.unit), 16u << 20);
  host.render(1000, 1000);
  ASSERT_EQ(host.unit.uninitialize(), noErr);
  EXPECT_EQ(unitBufferBytes(host.unit), 0u);
  EXPECT_LT(FailingAllocator::liveBytes.load() - before, 64 * 1024);
  ASSERT_EQ(host.unit.initialize(), noErr);
  host.render(1000, 1000);
}

// --- failing allocations ----------------------------------------------------

// Every allocation of Initialize in turn fails: each gives memFullErr and
// leaves the unit uninitialised, with no kernel, no buffer and no seed drawn;
// the unit then initialises normally.
TEST(FailedAllocation, AtInitializeLeavesTheUnitAsItWas) {
  Host host(&armedEntry);
  host.configure(44100, 4, false, 2048);
  long failing = 0;
  for (;; ++failing) {
    std::srand(11);
    const int nextDraw = std::rand();
    std::srand(11);
    const long long live = FailingAllocator::liveBytes.load();
    armedFailure = failing;
    const OSStatus status = host.unit.initialize();
    if (status == noErr) break;
    ASSERT_EQ(status, memFullErr) << "allocation " << failing;
    EXPECT_FALSE(effectOf(host.unit).IsInitialized());
    EXPECT_EQ(effectOf(host.unit).KernelCount(), 0u);
    EXPECT_EQ(unitBufferBytes(host.unit), 0u);
    EXPECT_EQ(FailingAllocator::liveBytes.load(), live) << "allocation " << failing;
    EXPECT_EQ(std::rand(), nextDraw) << "a seed was drawn";
  }
  EXPECT_GE(failing, 6) << "buffers and four kernels are allocated";
  EXPECT_EQ(effectOf(host.unit).KernelCount(), 4u);
  host.render(4096, 512);
}

// A restored state that runs out of memory anywhere changes nothing.
TEST(FailedAllocation, InSavedStateChangesNothing) {
  Host host(&armedEntry);
  host.configure(44100, 1, false);
  ASSERT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, 0.625f), noErr);
  void* saved = nullptr;
  ASSERT_EQ(host.unit.saveState(&saved), noErr);
  ASSERT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, 0.25f), noErr);
  long failing = 0;
  for (;; ++failing) {
    armedFailure = failing;
    const OSStatus status = host.unit.restoreState(saved);
    if (status == noErr) break;
    ASSERT_EQ(status, memFullErr);
    EXPECT_EQ(host.parameter(), 0.25f);
  }
  EXPECT_GT(failing, 0);
  EXPECT_EQ(host.parameter(), 0.625f);
  for (failing = 0;; ++failing) {
    void* again = nullptr;
    armedFailure = failing;
    const OSStatus status = host.unit.saveState(&again);
    if (status == noErr) {
      brimhost::freePlist(again);
      break;
    }
    ASSERT_EQ(status, memFullErr);
  }
  brimhost::freePlist(saved);
}

}  // namespace
