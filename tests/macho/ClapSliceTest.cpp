// The CLAP module's macOS slice of this program's architecture, through the
// Mach-O loader: the processing cases every build runs (ClapProcessingTest.cpp),
// and the runs of brim-claphost-run made in this process, against the same
// description and the reference transcription, bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ClapModule.h"
#include "ClapReference.h"
#include "ClapRuns.h"
#include "MacSystem.h"

namespace claptest {

// Mach-O puts an underscore before C names, so clap_entry is looked up as "_clap_entry". The image
// is loaded once and never unloaded, so repeated calls share one mapping and the entry pointer
// stays valid.
std::unique_ptr<brimhost::ClapPlugin> openModule() {
  const auto* entry =
      static_cast<const clap_plugin_entry_t*>(macsystem::slice(BRIM_MACOS_CLAP_BINARY).symbol("_clap_entry"));
  return brimhost::ClapPlugin::open(entry, BRIM_MACOS_CLAP_BINARY);
}

}  // namespace claptest

namespace {

// A fresh process's generator, as brim-claphost-run starts with.
std::unique_ptr<brimhost::ClapPlugin> openAsARunner() {
  // C defines a program that never calls srand as behaving as if seeded with 1. The runs receive
  // this function rather than a plug-in, so the reset happens each time they open one.
  std::srand(1);
  return claptest::openModule();
}

// A file that cannot be opened gives an empty string, so it shows up as a mismatch in the
// comparison.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Turns the text into bytes for the shared comparison, which returns -1 when nothing differs.
long long firstDifference(const std::string& got, const std::vector<uint8_t>& expected) {
  return brimtest::firstDifference(std::vector<uint8_t>(got.begin(), got.end()), expected);
}

TEST(ClapSlice, ExportsTheEntryAndBindsWhatItImports) {
  const macho::Image& image = macsystem::slice(BRIM_MACOS_CLAP_BINARY);
  EXPECT_NE(image.symbol("_clap_entry"), nullptr);
  EXPECT_EQ(image.symbol("_BrimvolerantEntry"), nullptr);
  const auto& bound = image.boundSymbols();
  // The slice's _rand is bound to this program's own std::rand, which is why srand in
  // openAsARunner decides the slice's seeds.
  for (const char* name : {"_rand", "_strncpy", "__ZnwmRKSt9nothrow_t"}) {
    EXPECT_NE(std::find(bound.begin(), bound.end(), name), bound.end()) << name;
  }
}

TEST(ClapSlice, WhatAHostLearnsIsWhatEveryBuildTells) {
  std::ostringstream text;
  brimclaprun::describe(openAsARunner, text);
  EXPECT_EQ(text.str(), readText(BRIM_CLAP_DESCRIBE));
}

TEST(ClapSlice, EventsAtOffsetsEqualTheReference) {
  const std::vector<uint8_t> expected = claptest::eventReference(claptest::glibcSeeds());
  // Without a minimum size, an empty reference would match an empty run and the test would pass on
  // nothing.
  ASSERT_GT(expected.size(), 100000u);
  const std::string got = brimclaprun::eventRun(openAsARunner);
  EXPECT_EQ(firstDifference(got, expected), -1) << got.size() << " vs " << expected.size();
}

TEST(ClapSlice, ScenariosEqualTheReference) {
  for (const std::string& path : {std::string(BRIM_CLAP_SCENARIOS) + "/session.txt",
                                 std::string(BRIM_CLAP_SCENARIOS) + "/parity.txt",
                                 std::string(BRIM_VST_SCENARIOS) + "/long-random.txt"}) {
    const std::vector<uint8_t> expected = claptest::scenarioReference(path, claptest::glibcSeeds());
    ASSERT_GT(expected.size(), 10000u) << path;
    // Every scenario opens its own plug-in from a reset generator, so the order of the files does
    // not matter.
    const std::vector<uint8_t> got = brimclaprun::scenarioRun(brimscenario::loadScenario(path), openAsARunner);
    EXPECT_EQ(brimtest::firstDifference(got, expected), -1) << path << ": " << got.size() << " vs " << expected.size();
  }
}

// The audio thread's calls allocate nothing and take no lock in the slice.
TEST(ClapSlice, ProcessAllocatesNothingAndTakesNoLock) {
  auto plugin = claptest::openModule();
  ASSERT_TRUE(plugin->activate(48000.0, 1, 512));
  ASSERT_TRUE(plugin->startProcessing());
  std::vector<float> left(512, 0.25f), right(512, -0.25f);
  std::vector<double> wideLeft(512, 0.5), wideRight(512, -0.5);
  // The same pointers serve as input and output below, so the processing is in place.
  float* io[2] = {left.data(), right.data()};
  double* wide[2] = {wideLeft.data(), wideRight.data()};
  const std::vector<brimhost::ClapParamChange> changes = {{0, 0, 0.5}, {300, 0, 0.9}};
  // A first call before the counters are read, so any one-time work is not charged to the loop.
  plugin->process(io, io, 512, changes);
  // These count what passes through the slice's imported operator new and mutex, so the test's own
  // vectors do not disturb them.
  const long news = macsystem::allocations().news, locks = macsystem::locks().locks;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(plugin->process(io, io, 512, changes), CLAP_PROCESS_CONTINUE);
    // The double-precision path is measured as well, with the same parameter changes.
    ASSERT_EQ(plugin->process(wide, wide, 512, changes), CLAP_PROCESS_CONTINUE);
  }
  // Inside the measured stretch, so reset may not allocate or lock either.
  plugin->reset();
  EXPECT_EQ(macsystem::allocations().news, news);
  EXPECT_EQ(macsystem::locks().locks, locks);
}

}  // namespace
