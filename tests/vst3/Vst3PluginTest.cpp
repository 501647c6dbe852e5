// The Linux binary of the bundle in this process, through the host library:
// what a host that misbehaves gets (calls out of order, odd or missing
// buffers, points outside the block, references miscounted) is a sane answer
// and never a crash.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "PluginLibrary.h"
#include "Vst3Host.h"
#include "Vst3Module.h"

namespace {

using namespace vst3;
using brimhost::Vst3ParamChange;
using brimhost::Vst3Plugin;

std::unique_ptr<Vst3Plugin> load() { return Vst3Plugin::load(BRIM_VST3_BUNDLE); }

TEST(Vst3Plugin, CallsOutOfOrderGetSaneAnswers) {
  auto plugin = load();
  IComponent* c = plugin->component();
  IAudioProcessor* p = plugin->processor();
  ProcessData empty{};
  // Initialised once by the host library; a second initialize is counted.
  EXPECT_EQ(c->vtbl->initialize(c, nullptr), kResultOk);
  EXPECT_EQ(c->vtbl->terminate(c), kResultOk);
  EXPECT_EQ(p->vtbl->process(p, &empty), kNotInitialized) << "process before setActive";
  EXPECT_EQ(p->vtbl->process(p, nullptr), kInvalidArgument);
  ASSERT_EQ(plugin->setup(48000.0, 512, kSample32), kResultOk);
  ASSERT_EQ(plugin->setActive(true), kResultOk);
  EXPECT_EQ(plugin->setup(44100.0, 512, kSample32), kResultFalse) << "setupProcessing while active";
  EXPECT_EQ(c->vtbl->setActive(c, 1), kResultOk) << "a second setActive(1)";
  EXPECT_EQ(p->vtbl->process(p, &empty), kResultOk);
  // Terminated while active: processing ends with it, and terminate once
  // more than initialize is refused.
  EXPECT_EQ(c->vtbl->terminate(c), kResultOk);
  EXPECT_EQ(p->vtbl->process(p, &empty), kNotInitialized);
  EXPECT_EQ(c->vtbl->terminate(c), kResultFalse);
  EXPECT_EQ(c->vtbl->initialize(c, nullptr), kResultOk);
}

// Blocks a host may send by mistake: each is refused, writes nothing, and the
// knob's points still arrive.
TEST(Vst3Plugin, BlocksWithoutUsableBuffersAreRefusedUntouched) {
  auto plugin = load();
  ASSERT_EQ(plugin->setup(48000.0, 64, kSample32), kResultOk);
  ASSERT_EQ(plugin->setActive(true), kResultOk);
  std::vector<float> left(64, 0.25f), right(64, -0.25f), outLeft(64, 7.0f), outRight(64, 7.0f);
  float* in[2] = {left.data(), right.data()};
  float* out[2] = {outLeft.data(), outRight.data()};
  float* missing[2] = {outLeft.data(), nullptr};
  struct Case {
    const char* name;
    int32 frames, numInputs, inChannels, sampleSize;
    float** outputs;
    tresult expected;
  };
  const Case cases[] = {
      {"negative frames", -1, 1, 2, kSample32, out, kInvalidArgument},
      {"no input bus", 64, 0, 2, kSample32, out, kInvalidArgument},
      {"mono input", 64, 1, 1, kSample32, out, kInvalidArgument},
      {"null channel", 64, 1, 2, kSample32, missing, kInvalidArgument},
      {"unknown sample size", 64, 1, 2, 7, out, kInvalidArgument},
      {"64-bit flag on 32-bit buffers", 64, 1, 2, kSample64, nullptr, kInvalidArgument},
      {"a flush", 0, 0, 0, kSample32, nullptr, kResultOk},
  };
  float knob = 0.0f;
  for (const Case& c : cases) {
    AudioBusBuffers inBus{c.inChannels, 0, {}};
    inBus.channelBuffers32 = in;
    AudioBusBuffers outBus{2, 0, {}};
    outBus.channelBuffers32 = c.outputs;
    ProcessData data{};
    data.symbolicSampleSize = c.sampleSize;
    data.numSamples = c.frames;
    data.numInputs = c.numInputs;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    knob += 0.125f;
    EXPECT_EQ(plugin->processRaw(data, {{5, 0, knob}, {9, 3, 0.9}}), c.expected) << c.name;
    EXPECT_EQ(plugin->normalized(0), knob) << c.name;
    for (size_t i = 0; i < 64; ++i) ASSERT_TRUE(outLeft[i] == 7.0f && outRight[i] == 7.0f) << c.name;
  }
  EXPECT_EQ(plugin->hostCalls(), 0);
}

// Points before the block's position or after its end apply where the block
// has got to; values outside 0 to 1 are taken to the nearer end.
TEST(Vst3Plugin, PointsOutsideTheBlockApplyWhereItHasGotTo) {
  auto plugin = load();
  ASSERT_EQ(plugin->setup(44100.0, 256, kSample64), kResultOk);
  ASSERT_EQ(plugin->setActive(true), kResultOk);
  std::vector<double> left(256, 0.5), right(256, 0.5);
  double* io[2] = {left.data(), right.data()};
  const std::vector<Vst3ParamChange> points = {{100, 0, 0.5}, {-20, 0, 0.25}, {40, 0, 0.75}, {9999, 0, 1.7}};
  EXPECT_EQ(plugin->process(io, io, 256, points), kResultOk);
  EXPECT_EQ(plugin->normalized(0), 1.0);
  EXPECT_EQ(plugin->process(io, io, 256, {{0, 0, -4.0}}), kResultOk);
  EXPECT_EQ(plugin->normalized(0), 0.0);
  EXPECT_EQ(plugin->process(io, io, 256, {{0, 0, std::nan("")}}), kResultOk);
  EXPECT_EQ(plugin->normalized(0), 0.0);
  for (double v : left) ASSERT_TRUE(std::isfinite(v));
}

// Every reference the plug-in hands out is counted, and the last release
// frees the object (the sanitized build checks that nothing is left); the
// module's entry and exit calls are counted the same way.
TEST(Vst3Plugin, ReferencesAndModuleEntriesAreCounted) {
  std::string why;
  void* library = brimhost::openPluginLibrary(brimhost::vst3BinaryPath(BRIM_VST3_BUNDLE), why);
  ASSERT_TRUE(library) << why;
  auto enter = reinterpret_cast<bool (*)(void*)>(brimhost::findPluginSymbol(library, kModuleEntryName));
  auto leave = reinterpret_cast<bool (*)()>(brimhost::findPluginSymbol(library, kModuleExitName));
  auto factoryOf = reinterpret_cast<IPluginFactory* (*)()>(brimhost::findPluginSymbol(library, "GetPluginFactory"));
  ASSERT_TRUE(enter && leave && factoryOf);
  EXPECT_TRUE(enter(library));
  EXPECT_TRUE(enter(library));
  IPluginFactory* factory = factoryOf();
  PClassInfo info{};
  ASSERT_EQ(factory->vtbl->getClassInfo(factory, 0, &info), kResultOk);
  void* object = nullptr;
  ASSERT_EQ(factory->vtbl->createInstance(factory, info.cid, reinterpret_cast<const char*>(kIComponentIid.bytes), &object),
            kResultOk);
  auto* component = static_cast<IComponent*>(object);
  void* processor = nullptr;
  void* controller = nullptr;
  ASSERT_EQ(component->vtbl->queryInterface(component, reinterpret_cast<const char*>(kIAudioProcessorIid.bytes),
                                            &processor), kResultOk);
  ASSERT_EQ(component->vtbl->queryInterface(component, reinterpret_cast<const char*>(kIEditControllerIid.bytes),
                                            &controller), kResultOk);
  EXPECT_NE(processor, object);
  EXPECT_NE(controller, object);
  auto* c = static_cast<IEditController*>(controller);
  EXPECT_EQ(c->vtbl->addRef(c), 4u);
  EXPECT_EQ(c->vtbl->release(c), 3u);
  EXPECT_EQ(c->vtbl->release(c), 2u);
  auto* p = static_cast<IAudioProcessor*>(processor);
  EXPECT_EQ(p->vtbl->release(p), 1u);
  EXPECT_EQ(component->vtbl->release(component), 0u);
  EXPECT_EQ(factory->vtbl->release(factory), 1u) << "the factory is static";
  EXPECT_TRUE(leave());
  EXPECT_TRUE(leave());
  EXPECT_FALSE(leave()) << "an exit without an entry";
  brimhost::closePluginLibrary(library);
}

}  // namespace
