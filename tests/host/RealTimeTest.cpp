// The processing path of the shipped libraries allocates nothing and takes no
// lock. The libraries are loaded as hosts load them; this program defines the
// allocator and the mutex entry points itself, so every call the plug-ins make
// to them lands here and is counted while a block runs.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AudioUnitHost.h"
#include "ClapHost.h"
#include "VstHost.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<bool> gCounting{false};
std::atomic<int> gAllocations{0};
std::atomic<int> gLocks{0};

void note(std::atomic<int>& counter) {
  if (gCounting.load(std::memory_order_relaxed)) counter.fetch_add(1, std::memory_order_relaxed);
}

using LockFunction = int (*)(pthread_mutex_t*);
LockFunction realLock = nullptr;
LockFunction realTryLock = nullptr;

// Resolved before any counting starts: dlsym may allocate.
[[maybe_unused]] const bool gResolved = [] {
  realLock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  realTryLock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
  return true;
}();

}  // namespace

extern "C" {
void* malloc(size_t size) {
  note(gAllocations);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  note(gAllocations);
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
  note(gAllocations);
  return __libc_realloc(pointer, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  note(gAllocations);
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  note(gAllocations);
  *out = __libc_memalign(alignment, size);
  return *out ? 0 : ENOMEM;
}
void free(void* pointer) { __libc_free(pointer); }
int pthread_mutex_lock(pthread_mutex_t* mutex) {
  note(gLocks);
  return realLock(mutex);
}
int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  note(gLocks);
  return realTryLock(mutex);
}
}

namespace {

struct Counts {
  int allocations;
  int locks;
};

template <typename Call>
Counts during(Call call) {
  gAllocations = 0;
  gLocks = 0;
  gCounting = true;
  call();
  gCounting = false;
  return {gAllocations.load(), gLocks.load()};
}

TEST(RealTime, CountingSeesThePluginsOwnCalls) {
  // Proof that the interposition reaches inside the libraries: a chunk request
  // allocates in the VST plug-in, and opening an Audio Unit takes its open lock.
  auto plugin = brimhost::VstPlugin::load(BRIM_VST_PLUGIN);
  void* chunk = nullptr;
  EXPECT_GT(during([&] { plugin->dispatch(effGetChunk, 0, 0, &chunk); }).allocations, 0);

  brimhost::AudioUnitLibrary library(BRIM_AU_BUNDLE, "BrimvolerantEntry");
  brimhost::AudioUnitInstance unit(library.entry());
  EXPECT_GT(during([&] { unit.open(); }).locks, 0);
}

TEST(RealTime, VstProcessingAllocatesNothingAndTakesNoLock) {
  auto plugin = brimhost::VstPlugin::load(BRIM_VST_PLUGIN);
  AEffect* effect = plugin->effect();
  plugin->resume();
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
        EXPECT_EQ(c.allocations, 0) << rate << " " << distance << " " << frames;
        EXPECT_EQ(c.locks, 0) << rate << " " << distance << " " << frames;
      }
    }
  }
}

// Parameter events at offsets on the stack: the host side allocates nothing.
struct StackEvents {
  clap_event_param_value_t events[3];
  clap_input_events_t list;
};

TEST(RealTime, ClapProcessingAllocatesNothingAndTakesNoLock) {
  auto plugin = brimhost::ClapPlugin::load(BRIM_CLAP_PLUGIN);
  const clap_plugin_t* p = plugin->plugin();
  std::vector<float> l32(4096, 0.25f), r32(4096, -0.0f);
  std::vector<double> l64(4096, 1e-30), r64(4096, 0.5);
  float* io32[2] = {l32.data(), r32.data()};
  double* io64[2] = {l64.data(), r64.data()};
  StackEvents events{};
  events.list.ctx = &events;
  events.list.size = [](const clap_input_events_t*) -> uint32_t { return 3; };
  events.list.get = [](const clap_input_events_t* list, uint32_t i) -> const clap_event_header_t* {
    return &static_cast<StackEvents*>(list->ctx)->events[i].header;
  };
  for (double rate : {44100.0, 96000.0}) {
    ASSERT_TRUE(plugin->activate(rate, 1, 4096));
    ASSERT_TRUE(plugin->startProcessing());
    for (double distance : {0.0, 0.5, 1.0}) {
      for (uint32_t frames : {1u, 64u, 512u, 4096u}) {
        for (int e = 0; e < 3; ++e) {
          events.events[e] = {};
          events.events[e].header = {sizeof(clap_event_param_value_t), frames * e / 3, 0, CLAP_EVENT_PARAM_VALUE, 0};
          events.events[e].value = distance * (3 - e) / 3;
        }
        for (bool wide : {false, true}) {
          clap_audio_buffer_t buffer{wide ? nullptr : io32, wide ? io64 : nullptr, 2, 0, 0};
          clap_process_t process{};
          process.frames_count = frames;
          process.audio_inputs = &buffer;
          process.audio_outputs = &buffer;
          process.audio_inputs_count = 1;
          process.audio_outputs_count = 1;
          process.in_events = &events.list;
          int32_t status = CLAP_PROCESS_ERROR;
          const Counts c = during([&] { status = p->process(p, &process); });
          EXPECT_EQ(status, CLAP_PROCESS_CONTINUE);
          EXPECT_EQ(c.allocations, 0) << rate << " " << distance << " " << frames << " " << wide;
          EXPECT_EQ(c.locks, 0) << rate << " " << distance << " " << frames << " " << wide;
        }
      }
    }
    const clap_plugin_params_t* params = plugin->params();
    const Counts c = during([&] {
      params->flush(p, &events.list, nullptr);
      p->reset(p);
    });
    EXPECT_EQ(c.allocations + c.locks, 0) << "flush and reset";
    plugin->stopProcessing();
    plugin->deactivate();
  }
  EXPECT_EQ(plugin->hostCalls(), 0);
}

OSStatus feedInput(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                   AudioBufferList* data) {
  for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
    auto* samples = static_cast<Float32*>(data->mBuffers[b].mData);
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
    ASSERT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, UInt32{4096}), noErr);
    ASSERT_EQ(unit.setInputCallback(&feedInput, nullptr), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    brimhost::OwnedBufferList out(format, 4096);
    for (float distance : {0.0f, 0.5f, 1.0f}) {
      ASSERT_EQ(unit.setParameter(0, kAudioUnitScope_Global, 0, distance), noErr);
      for (UInt32 frames : {1u, 64u, 512u, 4096u}) {
        const UInt32 bytes = frames * format.mBytesPerFrame;
        for (UInt32 b = 0; b < out.list()->mNumberBuffers; ++b) out.list()->mBuffers[b].mDataByteSize = bytes;
        OSStatus status = noErr;
        const Counts c = during([&] { status = render(unit, library.entry(), frames, out.list()); });
        EXPECT_EQ(status, noErr);
        EXPECT_EQ(c.allocations, 0) << interleaved << " " << distance << " " << frames;
        EXPECT_EQ(c.locks, 0) << interleaved << " " << distance << " " << frames;
      }
    }
  }
}

}  // namespace
