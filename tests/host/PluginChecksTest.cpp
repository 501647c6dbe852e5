// The host libraries' checks (host/PluginChecks.h) catch a plug-in that
// writes past a buffer's end, changes the floating-point modes or touches a
// buffer in the deprecated entry, for the VST host, the renderer and the Audio
// Unit host alike; switched off, they stay out of the way.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioUnitHost.h"
#include "PluginChecks.h"
#include "ToolRun.h"
#include "VstHost.h"

namespace {

using brimhost::PluginCheckError;
using brimhost::PluginChecks;

// Two channels of frames samples, with room past the end so that a faulty
// plug-in run unchecked still writes into memory of ours.
struct Stereo {
  // The order of the members matters: left is built first, then right as a copy of it, then the
  // pointers in channels. With frames = 64 each vector holds 72 floats, so a write at index 64 to
  // 71 is past the block but still inside the vector.
  explicit Stereo(int32_t frames, float value = 0.25f)
      : left(static_cast<size_t>(frames) + 8, value), right(left) {}
  std::vector<float> left, right;
  // These point into this object's own vectors, so a copied Stereo would still point at the
  // buffers of the one it was copied from.
  float* channels[2] = {left.data(), right.data()};
};

struct VstCase {
  const char* name;
  const char* plugin;
  void (*call)(brimhost::VstPlugin&);
  const char* message;
};

void processBlock(brimhost::VstPlugin& plugin) {
  Stereo in(64), out(64);
  plugin.processReplacing(in.channels, out.channels, 64);
}

void setTheParameter(brimhost::VstPlugin& plugin) { plugin.setParameter(0, 0.5f); }

void deprecatedBlock(brimhost::VstPlugin& plugin) {
  Stereo in(64), out(64);
  plugin.process(in.channels, out.channels, 64);
}

// Each call has to reach the entry named at the end of its message, since the check reports the
// entry in which it found the fault.
const VstCase kVstCases[] = {
    {"writes_past_end", BRIM_FAKE_WRITES_PAST_END, processBlock,
     "the plug-in wrote past the end of a buffer in processReplacing"},
    {"changes_modes", BRIM_FAKE_CHANGES_MODES, setTheParameter,
     "the plug-in changed the floating-point modes in setParameter"},
    {"deprecated_writes", BRIM_FAKE_DEPRECATED_WRITES, deprecatedBlock, "the plug-in changed a buffer in process"},
};

class VstChecks : public testing::TestWithParam<VstCase> {};

TEST_P(VstChecks, FullCatchesTheFaultAndNoneLetsItPass) {
  const VstCase& c = GetParam();
  // Read before the plug-in is loaded, so that it is the host's own state both for the comparison
  // and for the reset at the end.
  const uint32_t modes = brimhost::floatingPointModes();
  {
    auto plugin = brimhost::VstPlugin::load(c.plugin, PluginChecks::Full);
    try {
      c.call(*plugin);
      ADD_FAILURE() << "no check failed";
    } catch (const PluginCheckError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    // The error leaves the call as an exception, so the modes have to be restored on that path
    // too, not just after a normal return.
    EXPECT_EQ(brimhost::floatingPointModes(), modes) << "the host's modes were not put back";
  }
  auto plugin = brimhost::VstPlugin::load(c.plugin, PluginChecks::None);
  EXPECT_NO_THROW(c.call(*plugin));
  // Without checks a mode change stays in force on this thread, and the tests that run after this
  // one would inherit it.
  brimhost::setFloatingPointModes(modes);
}

INSTANTIATE_TEST_SUITE_P(Faults, VstChecks, testing::ValuesIn(kVstCases),
                         [](const testing::TestParamInfo<VstCase>& info) { return std::string(info.param.name); });

// The copies keep what the host's buffers mean: in place and crossed layouts
// give the samples they give unchecked.
TEST(VstChecks, TheShippedPluginGivesTheSameSamplesUnderTheChecks) {
  std::vector<std::vector<double>> results;
  for (PluginChecks checks : {PluginChecks::None, PluginChecks::Full}) {
    auto plugin = brimhost::VstPlugin::load(BRIM_VST_PLUGIN, checks);
    plugin->setSampleRate(48000.0f);
    plugin->setParameter(0, 0.6f);
    plugin->resume();
    std::vector<double> all;
    // Layout 0 writes to separate buffers, 1 in place, and 2 sends the left output into the right
    // input's buffer and the other way round. The instance is kept across the three, so its state
    // carries over, while the buffers are filled afresh.
    for (int layout = 0; layout < 3; ++layout) {
      std::vector<double> a(300), b(300), c(300), d(300);
      for (size_t i = 0; i < a.size(); ++i) {
        a[i] = 0.5 * std::sin(0.01 * static_cast<double>(i + 1));
        b[i] = -0.25 * std::cos(0.02 * static_cast<double>(i + 1));
      }
      double* in[2] = {a.data(), b.data()};
      double* separate[2] = {c.data(), d.data()};
      double* crossed[2] = {b.data(), a.data()};
      plugin->processDoubleReplacing(in, layout == 0 ? separate : layout == 1 ? in : crossed, 300);
      // All four buffers are kept, so a change to an input in layout 0 or to the unused c and d in
      // layouts 1 and 2 shows up as well. Each run gathers 3 * 4 * 300 = 3600 doubles.
      for (const auto* v : {&a, &b, &c, &d}) all.insert(all.end(), v->begin(), v->end());
    }
    results.push_back(all);
  }
  // Comparing bytes tells 0.0 from -0.0, which == would take as equal.
  EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)), 0);
}

TEST(RendererChecks, OnlyUnderTheFlag) {
  brimtest::ScratchDir dir;
  const std::string in = dir.file("in.wav");
  ASSERT_EQ(brimtest::run({BRIM_RENDER_TOOL, "--generate-demo", in, "--seconds", "1"}).exitCode, 0);
  const brimtest::RunResult caught =
      brimtest::run({BRIM_RENDER_TOOL, "-q", "--check-plugin", "--plugin", BRIM_FAKE_WRITES_PAST_END, in,
                     dir.file("never.wav")});
  EXPECT_EQ(caught.exitCode, 2);
  EXPECT_NE(caught.err.find("wrote past the end of a buffer in processReplacing"), std::string::npos) << caught.err;
  // A render stopped by a check must leave no file under the output name.
  EXPECT_FALSE(std::filesystem::exists(dir.file("never.wav")));

  // The shipped plug-in renders the same bytes checked and unchecked.
  for (const char* name : {"checked.wav", "unchecked.wav"}) {
    std::vector<std::string> command{BRIM_RENDER_TOOL, "-q", "--plugin", BRIM_VST_PLUGIN, in, dir.file(name)};
    if (name == std::string("checked.wav")) command.insert(command.begin() + 1, "--check-plugin");
    const brimtest::RunResult result = brimtest::run(command);
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  EXPECT_EQ(brimtest::readBytes(dir.file("checked.wav")), brimtest::readBytes(dir.file("unchecked.wav")));
}

// Stand-ins for an Audio Unit's entry, each with one fault.
OSStatus changesModesOnVersion(ComponentParameters* params, void*) {
  if (params->what == kComponentVersionSelect) {
    unsigned int mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    // Flips bits 13 and 14: from 00, round to nearest, to 11, round toward zero. A second call
    // would flip them back.
    mxcsr ^= 0x6000u;  // the rounding mode
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
  }
  return noErr;
}

OSStatus rendersPastTheEnd(ComponentParameters* params, void*) {
  if (params->what != kAudioUnitRenderSelect) return noErr;
  intptr_t slots[5];
  std::memcpy(slots, reinterpret_cast<unsigned char*>(params) + offsetof(ComponentParameters, params), sizeof slots);
  // The five arguments lie in call order: flags, time stamp, bus, frames, buffer list, so the list
  // is in slot 4.
  auto* data = reinterpret_cast<AudioBufferList*>(slots[4]);
  AudioBuffer& buffer = buffersOf(*data)[0];
  // mDataByteSize is the first offset outside the buffer, so this overrun is a single byte, the
  // smallest there is.
  static_cast<unsigned char*>(buffer.mData)[buffer.mDataByteSize] = 0x42;
  return noErr;
}

TEST(AudioUnitChecks, AChangedFloatingPointModeIsCaughtAndPutBack) {
  const uint32_t modes = brimhost::floatingPointModes();
  brimhost::AudioUnitInstance checked(&changesModesOnVersion, PluginChecks::Full);
  try {
    checked.version();
    ADD_FAILURE() << "no check failed";
  } catch (const PluginCheckError& error) {
    EXPECT_STREQ(error.what(), "the plug-in changed the floating-point modes in the entry");
  }
  EXPECT_EQ(brimhost::floatingPointModes(), modes);
  brimhost::AudioUnitInstance unchecked(&changesModesOnVersion, PluginChecks::None);
  EXPECT_EQ(unchecked.version(), noErr);
  // None neither reports the change nor undoes it, hence the reset by hand below.
  EXPECT_NE(brimhost::floatingPointModes(), modes);
  brimhost::setFloatingPointModes(modes);
}

TEST(AudioUnitChecks, ARenderPastTheBufferIsCaught) {
  const auto format = brimhost::floatFormat(48000, 2, false);
  brimhost::AudioUnitInstance unit(&rendersPastTheEnd, PluginChecks::Full);
  brimhost::OwnedBufferList out(format, 64);
  AudioUnitRenderActionFlags flags = 0;
  AudioTimeStamp stamp{};
  try {
    unit.render(&flags, &stamp, 0, 64, out.list());
    ADD_FAILURE() << "no check failed";
  } catch (const PluginCheckError& error) {
    EXPECT_STREQ(error.what(), "the plug-in wrote past the end of a buffer in Render");
  }
  // The host's own buffers are back in the list.
  EXPECT_EQ(buffersOf(*out.list())[0].mData, out.storage().data());
}

}  // namespace
