// The VST3 bundle's MacOS binary, this program's architecture of it, loaded as
// dyld would and driven through the VST3 host library: the same report as the
// Linux binary (tests/vst3/describe.txt), the event run bit for bit against
// the reference, and processing that allocates and locks nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "EventRunReference.h"
#include "MacSystem.h"
#include "Vst3Report.h"

namespace {

using brimhost::Vst3Plugin;

const macho::Image& vst3Slice() { return macsystem::slice(BRIM_VST3_MAC_BINARY); }

std::unique_ptr<Vst3Plugin> openSlice() {
  const macho::Image& image = vst3Slice();
  brimhost::Vst3ModuleEntry entry;
  entry.getFactory = reinterpret_cast<vst3::IPluginFactory* (*)()>(image.symbol("_GetPluginFactory"));
  entry.enter = reinterpret_cast<bool (*)(void*)>(image.symbol("_bundleEntry"));
  entry.leave = reinterpret_cast<bool (*)()>(image.symbol("_bundleExit"));
  return Vst3Plugin::open(entry);
}

TEST(Vst3Slice, ExportsTheBundleEntriesAndBindsItsImports) {
  const macho::Image& image = vst3Slice();
  for (const char* name : {"_GetPluginFactory", "_bundleEntry", "_bundleExit"}) {
    EXPECT_NE(image.symbol(name), nullptr) << name;
  }
  const auto& bound = image.boundSymbols();
  for (const char* name : {"_rand", "__ZnwmRKSt9nothrow_t", "_frexp", "___stack_chk_guard"}) {
    EXPECT_NE(std::find(bound.begin(), bound.end(), name), bound.end()) << name;
  }
}

TEST(Vst3Slice, WhatAHostLearnsIsTheSameAsOnLinux) {
  std::ostringstream report;
  brimhost::describeVst3(*openSlice(), report);
  std::ifstream file(BRIM_VST3_DESCRIBE, std::ios::binary);
  std::ostringstream expected;
  expected << file.rdbuf();
  EXPECT_EQ(report.str(), expected.str());
}

// The slice's rand() is this program's: seeded afresh, a new instance draws
// what a fresh Linux process draws.
TEST(Vst3Slice, PointsAtOffsetsEqualTheReference) {
  std::srand(1);
  const int first = std::rand();
  const int second = std::rand();
  std::srand(1);
  auto plugin = openSlice();
  const std::string got = brimhost::vst3EventRun(*plugin);
  const std::vector<uint8_t> expected =
      brimtest::eventRunReference(brimtest::seedsFromDraws({first, second}), brimtest::normalisedKnob);
  ASSERT_GT(expected.size(), 100000u);
  EXPECT_EQ(brimtest::firstDifference(std::vector<uint8_t>(got.begin(), got.end()), expected), -1)
      << got.size() << " vs " << expected.size();
}

TEST(Vst3Slice, ProcessAllocatesNothingAndTakesNoLock) {
  auto plugin = openSlice();
  ASSERT_EQ(plugin->setup(44100.0, 512, vst3::kSample32), vst3::kResultOk);
  ASSERT_EQ(plugin->setActive(true), vst3::kResultOk);
  std::vector<float> left(512, 0.25f), right(512, -0.5f);
  float* io[2] = {left.data(), right.data()};
  const long news = macsystem::allocations().news, locks = macsystem::locks().locks;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(plugin->process(io, io, 512, {{static_cast<int32_t>(100 * i), 0, 0.2 * i}}), vst3::kResultOk);
  }
  EXPECT_EQ(macsystem::allocations().news, news);
  EXPECT_EQ(macsystem::locks().locks, locks);
}

}  // namespace
