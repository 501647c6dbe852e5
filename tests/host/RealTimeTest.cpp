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
#include "ClapHost.h"
#include "VstHost.h"
#include "Vst3Host.h"

namespace {

using brimtest::Counts;

// Callers pass lambdas that capture by reference, so a status or pointer set inside the counted
// call can still be read afterwards, outside the count.
template <typename Call>
Counts during(Call call) {
  return brimtest::countDuring(call);
}

TEST(RealTime, CountingSeesThePluginsOwnCalls) {
  // Proof that the interposition reaches inside the libraries: a new instance
  // allocates in the VST plug-in, and opening an Audio Unit takes its open lock.
  auto plugin = brimhost::VstPlugin::load(BRIM_VST_PLUGIN);
  // RTLD_NOLOAD gives a handle only if the library is already mapped, so the entry point found
  // here belongs to the copy that the load above brought in. It also adds a reference, which
  // dlclose drops below.
  void* loaded = dlopen(BRIM_VST_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(loaded, nullptr);
  const auto pluginMain = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(loaded, "VSTPluginMain"));
  AEffect* second = nullptr;
  EXPECT_GT(during([&] { second = pluginMain(&brimhost::hostCallback); }).allocations, 0);
  ASSERT_NE(second, nullptr);
  // The second instance has to close before dlclose, because its dispatcher is code inside the
  // library.
  second->dispatcher(second, effClose, 0, 0, nullptr, 0.0f);
  dlclose(loaded);

  brimhost::AudioUnitLibrary library(BRIM_AU_BUNDLE, "BrimvolerantEntry");
  brimhost::AudioUnitInstance unit(library.entry());
  // The unit is constructed before counting starts, so a lock seen here comes from opening it and
  // not from loading the library.
  EXPECT_GT(during([&] { unit.open(); }).locks, 0);
}

TEST(RealTime, VstProcessingAllocatesNothingAndTakesNoLock) {
  auto plugin = brimhost::VstPlugin::load(BRIM_VST_PLUGIN);
  AEffect* effect = plugin->effect();
  plugin->resume();
  // 4096 samples match the largest block below. Input and output are the same arrays, so only the
  // first block sees exactly these values; later ones process what earlier blocks left behind.
  std::vector<float> l32(4096, 0.25f), r32(4096, -0.0f);
  std::vector<double> l64(4096, 1e-30), r64(4096, 0.5);
  float* in32[2] = {l32.data(), r32.data()};
  double* in64[2] = {l64.data(), r64.data()};
  for (float rate : {44100.0f, 96000.0f}) {
    plugin->setSampleRate(rate);
    for (float distance : {0.0f, 0.5f, 1.0f}) {
      plugin->setParameter(0, distance);
      for (int32_t frames : {1, 64, 512, 4096}) {
        // Rate and parameter changes stay outside the counted call, so only processing is held to
        // zero. Both sample widths share one count, so a failure does not tell which of them
        // caused it.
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

TEST(RealTime, Lv2RunAllocatesNothingAndTakesNoLock) {
  std::vector<float> left(4096, 0.25f), right(4096, -0.0f);
  for (double rate : {44100.0, 96000.0}) {
    lv2test::Instance plugin(rate);
    float distance = 0.0f;
    // The ports are connected once, by address, with each output on its own input. Writing to
    // distance in the loop below is then enough to change the control value for the next run.
    plugin.connectAll(left.data(), right.data(), left.data(), right.data(), &distance);
    for (float value : {0.0f, 0.5f, 1.0f}) {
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
  // The two requests differ in index, 0 and then 1, and still have to return the same address.
  EXPECT_EQ(first, second);
  const float quarter = 0.25f;
  // The older pointer is the one read: the block held 0.5 when it was handed out and must now show
  // 0.25. A host that wants to keep a saved state therefore has to copy the bytes before the value
  // changes.
  EXPECT_EQ(std::memcmp(first, &quarter, 4), 0);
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
  // The list points back at the struct that contains it, so events must not be copied or moved
  // after this; a copy's callbacks would still read the original.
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
          // Integer division keeps the offsets in ascending order and below the frame count: 64
          // frames give 0, 21 and 42, while a single frame puts all three events at 0.
          events.events[e].header = {sizeof(clap_event_param_value_t), frames * e / 3, 0, CLAP_EVENT_PARAM_VALUE, 0};
          // The value falls within the block: a distance of 1 gives 1, 2/3 and 1/3. At distance 0
          // the three events carry the same value.
          events.events[e].value = distance * (3 - e) / 3;
        }
        for (bool wide : {false, true}) {
          // Just one of the two channel pointers is set, and that tells the plug-in the sample
          // width. The same buffer serves as input and output, so processing is in place.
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
    // CLAP lets both calls run on the audio thread while the plug-in is active, so they come
    // before stopProcessing and are held to the same rule. The flush sends the events left from
    // the last block: offsets for 4096 frames, values from distance 1.
    const Counts c = during([&] {
      params->flush(p, &events.list, nullptr);
      p->reset(p);
    });
    EXPECT_EQ(c.allocations + c.locks, 0) << "flush and reset";
    // Undone in the reverse order of the start, because the next rate can only be activated on an
    // inactive plug-in.
    plugin->stopProcessing();
    plugin->deactivate();
  }
  EXPECT_EQ(plugin->hostCalls(), 0);
}

// A VST3 block's parameter points on the stack: one queue for the knob and
// one for an id the plug-in does not have.
struct StackQueue {
  // Must stay the first member: the plug-in passes back the address of face, and the callbacks
  // cast that pointer to the whole StackQueue. StackChanges relies on the same layout.
  vst3::IParamValueQueue face;
  vst3::ParamID id;
  int32_t offsets[3];
  double values[3];
};

struct StackChanges {
  vst3::IParameterChanges face;
  StackQueue queues[2];
};

vst3::tresult noInterface(void*, const char*, void** obj) {
  *obj = nullptr;
  return vst3::kNoInterface;
}
// Serves as both addRef and release. The objects live on the stack, so the count means nothing and
// a release never frees them.
uint32_t oneRef(void*) { return 1; }

// The entries are matched by position, so their order must follow the interface: the three base
// calls, then id, point count, read point and add point. The index is not checked against the
// three points, and adding a point is refused.
const vst3::IParamValueQueueVtbl kStackQueue = {
    noInterface, oneRef, oneRef, [](void* q) { return static_cast<StackQueue*>(q)->id; },
    [](void*) -> int32_t { return 3; },
    [](void* q, int32_t i, int32_t* offset, double* value) {
      *offset = static_cast<StackQueue*>(q)->offsets[i];
      *value = static_cast<StackQueue*>(q)->values[i];
      return vst3::kResultOk;
    },
    [](void*, int32_t, double, int32_t*) { return vst3::kResultFalse; }};

const vst3::IParameterChangesVtbl kStackChanges = {
    noInterface, oneRef, oneRef, [](void*) -> int32_t { return 2; },
    [](void* c, int32_t i) { return &static_cast<StackChanges*>(c)->queues[i].face; },
    [](void*, const vst3::ParamID*, int32_t*) -> vst3::IParamValueQueue* { return nullptr; }};

TEST(RealTime, Vst3ProcessingAllocatesNothingAndTakesNoLock) {
  auto plugin = brimhost::Vst3Plugin::load(BRIM_VST3_BUNDLE);
  vst3::IAudioProcessor* processor = plugin->processor();
  std::vector<float> l32(4096, 0.25f), r32(4096, -0.0f);
  std::vector<double> l64(4096, 1e-30), r64(4096, 0.5);
  float* io32[2] = {l32.data(), r32.data()};
  double* io64[2] = {l64.data(), r64.data()};
  StackChanges changes{{&kStackChanges}, {{{&kStackQueue}, 0, {}, {}}, {{&kStackQueue}, 7, {}, {}}}};
  for (double rate : {44100.0, 96000.0}) {
    // VST3 expects setup while inactive, then activation, then processing; setActive(false) at the
    // end of the loop makes the next setup possible. Each block states its own sample width, so
    // 32-bit blocks also run under this 64-bit setup.
    ASSERT_EQ(plugin->setup(rate, 4096, vst3::kSample64), vst3::kResultOk);
    ASSERT_EQ(plugin->setActive(true), vst3::kResultOk);
    ASSERT_EQ(plugin->setProcessing(true), vst3::kResultOk);
    for (double distance : {0.0, 0.5, 1.0}) {
      // With 0 frames the three points all fall at offset 0, so the plug-in receives parameter
      // changes in a block without samples.
      for (int32_t frames : {0, 1, 64, 512, 4096}) {
        for (StackQueue& q : changes.queues) {
          for (int e = 0; e < 3; ++e) {
            q.offsets[e] = frames * e / 3;
            q.values[e] = distance * (3 - e) / 3;
          }
        }
        for (bool wide : {false, true}) {
          // The 32-bit and 64-bit channel pointers share storage in this record, so only the one
          // matching the block's width is assigned.
          vst3::AudioBusBuffers bus{2, 0, {}};
          if (wide) {
            bus.channelBuffers64 = io64;
          } else {
            bus.channelBuffers32 = io32;
          }
          vst3::ProcessData data{};
          data.symbolicSampleSize = wide ? vst3::kSample64 : vst3::kSample32;
          data.numSamples = frames;
          data.numInputs = 1;
          data.numOutputs = 1;
          data.inputs = &bus;
          data.outputs = &bus;
          data.inputParameterChanges = &changes.face;
          vst3::tresult result = vst3::kInternalError;
          const Counts c = during([&] { result = processor->vtbl->process(processor, &data); });
          EXPECT_EQ(result, vst3::kResultOk);
          EXPECT_EQ(c.allocations, 0) << rate << " " << distance << " " << frames << " " << wide;
          EXPECT_EQ(c.locks, 0) << rate << " " << distance << " " << frames << " " << wide;
        }
      }
    }
    ASSERT_EQ(plugin->setActive(false), vst3::kResultOk);
  }
  EXPECT_EQ(plugin->hostCalls(), 0);
}

// Runs inside the counted render, so it must not allocate or lock either. An interleaved buffer
// holds frames times two samples, separate buffers hold frames each; a buffer without memory is
// skipped.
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
  // Room for the record's header and six pointer-sized slots, aligned for them. Five slots are
  // filled and counted in paramSize, 40 bytes with 8-byte pointers; the sixth stays zero.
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
    // Set before initialize, which is when a unit prepares for its largest slice; 4096 is the
    // largest render below.
    ASSERT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, UInt32{4096}), noErr);
    ASSERT_EQ(unit.setInputCallback(&feedInput, nullptr), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    brimhost::OwnedBufferList out(format, 4096);
    for (float distance : {0.0f, 0.5f, 1.0f}) {
      ASSERT_EQ(unit.setParameter(0, kAudioUnitScope_Global, 0, distance), noErr);
      for (UInt32 frames : {1u, 64u, 512u, 4096u}) {
        // A frame's size depends on the layout: with 32-bit stereo, 512 frames take 4096 bytes in
        // the one interleaved buffer, or 2048 in each of two separate ones. The sizes are set
        // again before each render because the frame count changes.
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
