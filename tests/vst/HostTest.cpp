// The host library against the Linux plug-in and against libraries that are
// not quite plug-ins; the native runner against the reference.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PinnedModules.h"
#include "ReferenceTarget.h"
#include "ToolRun.h"
#include "VstHost.h"
#include "Scenario.h"

namespace {

// Returns the message of a failed load. Only VstHostError is caught, so another kind of exception
// fails the test by itself, and "(loaded)" equals none of the expected messages.
std::string errorOf(const std::string& path) {
  try {
    brimhost::VstPlugin::load(path);
  } catch (const brimhost::VstHostError& error) {
    return error.what();
  }
  return "(loaded)";
}

std::string scenarioPath(const char* name) { return std::string(BRIM_SCENARIO_DIR) + "/" + name; }

}  // namespace

TEST(VstHost, LoadsThePluginAndDrivesIt) {
  auto plugin = brimhost::VstPlugin::load(BRIM_PLUGIN_SO);
  AEffect* effect = plugin->effect();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->uniqueID, 0x62726d76);
  EXPECT_EQ(plugin->dispatch(effGetVstVersion), 2400);
  plugin->setSampleRate(48000.0f);
  plugin->setBlockSize(64);
  plugin->resume();
  plugin->setParameter(0, 0.5f);
  EXPECT_EQ(plugin->getParameter(0), 0.5f);
  // 0.5f has the bits 0x3f000000, stored low byte first.
  EXPECT_EQ(plugin->getChunk(), (std::vector<uint8_t>{0, 0, 0, 0x3f}));
  EXPECT_EQ(plugin->getChunk(true), (std::vector<uint8_t>{0, 0, 0, 0x3f}));
  const float two = 2.0f;
  // The value 2.0 is accepted with the usual answer 0 but held to 1.0, as the next check shows.
  EXPECT_EQ(plugin->setChunk(&two, 4), 0);
  EXPECT_EQ(plugin->getParameter(0), 1.0f);
  std::vector<float> buffer(64, 0.25f);
  // Both channels point at one buffer, which is also the output, so the plug-in must cope with
  // inputs and outputs that all overlap.
  float* channels[2] = {buffer.data(), buffer.data()};
  plugin->processReplacing(channels, channels, 64);
  std::vector<double> wide(64, 0.25);
  double* wideChannels[2] = {wide.data(), wide.data()};
  plugin->processDoubleReplacing(wideChannels, wideChannels, 64);
  plugin->suspend();
}

TEST(VstHost, ReportsWhyALibraryIsNoPlugin) {
  const std::string missing = errorOf("no-such-dir/none.so");
  // Finding the text at position 0 makes this a prefix check; what follows the prefix is left
  // open, apart from having to stay on one line.
  EXPECT_EQ(missing.rfind("cannot load library: ", 0), 0u) << missing;
  EXPECT_EQ(missing.find('\n'), std::string::npos);
  EXPECT_EQ(errorOf(BRIM_FAKE_NO_ENTRY), "not a VST 2.4 plug-in: no VSTPluginMain or main entry");
  EXPECT_EQ(errorOf(BRIM_FAKE_NULL_ENTRY), "the plug-in refused to create an instance");
  EXPECT_EQ(errorOf(BRIM_FAKE_BAD_MAGIC), "not a VST 2.4 plug-in: wrong magic");
  // With only "main", the library is still found as a plug-in (a wrong one).
  EXPECT_EQ(errorOf(BRIM_FAKE_MAIN_ONLY), "not a VST 2.4 plug-in: wrong magic");
}

TEST(VstHost, MainAndVSTPluginMainAreOneFunctionGivingNewInstances) {
  void* library = dlopen(BRIM_PLUGIN_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Entry = AEffect* (*)(audioMasterCallback);
  // The library is opened directly here, since the test needs both exported names and not only the
  // one that the host library picks.
  auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
  auto old = reinterpret_cast<Entry>(dlsym(library, "main"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry, old);
  AEffect* a = entry(&brimhost::hostCallback);
  AEffect* b = old(&brimhost::hostCallback);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Compares the bytes from numPrograms up to, but not including, object. That pointer is left out
  // because each record refers to an instance of its own.
  EXPECT_EQ(std::memcmp(&a->numPrograms, &b->numPrograms, offsetof(AEffect, object) - offsetof(AEffect, numPrograms)),
            0);
  a->setParameter(a, 0, 0.75f);
  EXPECT_EQ(b->getParameter(b, 0), 0.0f);
  EXPECT_EQ(a->dispatcher(a, effClose, 0, 0, nullptr, 0.0f), 1);
  EXPECT_EQ(b->dispatcher(b, effClose, 0, 0, nullptr, 0.0f), 1);
  // Both instances must be closed before this, since the code they run goes away with the library.
  dlclose(library);
}

// The Linux plug-in in the native runner draws glibc's first two rand()
// values; the reference runs with the seeds they give.
void expectRunnerMatchesTheReference(const char* plugin, const std::string& tag) {
  // A C program that does not call srand draws as if seeded with 1. The runner is a new process
  // for each scenario, so the two values drawn here are the ones its plug-in gets. The order of
  // the draws matters: they become the seeds in that order.
  std::srand(1);
  const int first = std::rand();
  const int second = std::rand();
  const brimtest::Seeds seeds = brimtest::seedsFromDraws({first, second});
  // The tag keeps the outputs of the pinned builds apart from those of the ordinary plug-in.
  const std::filesystem::path out = std::filesystem::path(BRIM_TEST_OUT) / ("native" + tag);
  std::filesystem::create_directories(out);
  for (const char* name : {"session.txt", "long-random.txt"}) {
    const std::string raw = (out / (std::string(name) + ".raw")).string();
    const brimtest::RunResult run = brimtest::run({BRIM_RUNNER, plugin, scenarioPath(name), raw});
    // A fatal failure returns from this helper at once, so the second scenario is not run after a
    // crash in the first.
    ASSERT_EQ(run.exitCode, 0) << run.log();
    const std::vector<uint8_t> got = brimtest::readBytes(raw);
    const std::vector<uint8_t> expected = brimtest::referenceRun(brimscenario::loadScenario(scenarioPath(name)), seeds);
    // Two empty outputs would count as equal; this makes sure there is something to compare.
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_EQ(brimtest::firstDifference(got, expected), -1)
        << tag << " " << name << ": " << got.size() << " vs " << expected.size();
  }
}

TEST(VstHost, NativeRunnerMatchesTheReference) { expectRunnerMatchesTheReference(BRIM_PLUGIN_SO, ""); }

// The test builds pinned to each cascade path: every path this processor
// runs, in the module as a host loads it.
class VstPinned : public ::testing::TestWithParam<brimtest::PinnedModule> {};

TEST_P(VstPinned, RunnerMatchesTheReference) {
  const brimtest::PinnedModule module = GetParam();
  brimtest::requirePinnedPath(module.path);
  // A skip or a fatal failure inside requirePinnedPath ends only that function, so the test has to
  // look for it and leave by itself.
  if (IsSkipped() || HasFailure()) return;
  expectRunnerMatchesTheReference(module.file, std::string("-") + brimvolerant::cascadePathName(module.path));
}

INSTANTIATE_TEST_SUITE_P(Paths, VstPinned, ::testing::ValuesIn(brimtest::pinnedModules()),
                         brimtest::pinnedModuleName);

TEST(VstHost, RunnerRejectsBadScenariosWithTheLine) {
  const std::filesystem::path out = std::filesystem::path(BRIM_TEST_OUT) / "bad";
  std::filesystem::create_directories(out);
  struct Case {
    const char* text;
    const char* message;
  };
  // Lines count from 1. The last case is well formed, with misalign in first place, so it passes
  // the parser's order rule and is refused for the host it runs on; that message carries no line
  // number.
  for (const Case c : {Case{"rate 48000\nwobble 3\n", "scenario line 2: unknown action: wobble"},
                       Case{"process32 ten noise:1\n", "scenario line 1: not a 32-bit integer: ten"},
                       Case{"seed 3\nmisalign 4\n", "scenario line 2: misalign must come first"},
                       Case{"misalign 4\n", "misalign needs the 32-bit Windows host"}}) {
    const std::string file = (out / "s.txt").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the runner opens it.
    std::ofstream(file) << c.text;
    const brimtest::RunResult run =
        brimtest::run({BRIM_RUNNER, BRIM_PLUGIN_SO, file, (out / "o.raw").string()});
    EXPECT_EQ(run.exitCode, 1) << c.text;
    EXPECT_NE(run.log().find(c.message), std::string::npos) << run.log();
  }
}
