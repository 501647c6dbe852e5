// What only a macOS slice shows: the CoreFoundation ownership it keeps, the
// imports it was bound to, and a render path that allocates and locks nothing
// in the calls it makes to the host process.

#include <gtest/gtest.h>

#include <algorithm>

#include "AuTestSupport.h"
#include "MacSystem.h"
#include "TestCoreFoundation.h"

namespace {

using brimhost::UnitRoad;

class Slice : public ::testing::TestWithParam<UnitRoad> {
 protected:
  void SetUp() override { testcf::clearErrors(); }
  void TearDown() override {
    for (const std::string& e : testcf::errors()) ADD_FAILURE() << "CoreFoundation misuse: " << e;
  }
};
INSTANTIATE_TEST_SUITE_P(Roads, Slice, ::testing::ValuesIn(autest::roads()), autest::roadName);

TEST(SliceImage, BoundEveryImportItNeeds) {
  const auto& bound = macsystem::slice(BRIM_MACOS_BUNDLE_BINARY).boundSymbols();
  for (const char* name : {"_CFDictionaryCreateMutable", "__Znwm", "_rand", "___stack_chk_guard"}) {
    EXPECT_NE(std::find(bound.begin(), bound.end(), name), bound.end()) << name;
  }
}

// GetProperty hands the caller a dictionary it owns (one reference, freed
// with everything in it); SetProperty reads the caller's and keeps nothing.
TEST_P(Slice, SavedStateOwnership) {
  brimhost::AudioUnitInstance unit(GetParam());
  ASSERT_EQ(unit.open(), noErr);
  const size_t before = testcf::liveObjects();
  void* state = nullptr;
  ASSERT_EQ(unit.saveState(&state), noErr);
  EXPECT_EQ(testcf::typeOf(state), testcf::Type::Dictionary);
  EXPECT_EQ(testcf::retainCount(state), 1);
  EXPECT_EQ(testcf::count(state), 6u);
  // The dictionary and its six keys and six values, nothing else.
  EXPECT_EQ(testcf::liveObjects(), before + 13);
  for (const char* key : {"version", "type", "subtype", "manufacturer"}) {
    EXPECT_EQ(testcf::retainCount(testcf::get(state, key)), 1) << key;
  }

  brimhost::AudioUnitInstance other(GetParam());
  ASSERT_EQ(other.open(), noErr);
  ASSERT_EQ(other.restoreState(state), noErr);
  EXPECT_EQ(testcf::retainCount(state), 1);
  EXPECT_EQ(testcf::liveObjects(), before + 13);
  testcf::release(state);
  EXPECT_EQ(testcf::liveObjects(), before);

  // A value of the wrong type is refused and nothing of it is kept.
  testcf::Ref number = testcf::makeNumber(7);
  EXPECT_EQ(other.restoreState(const_cast<void*>(number)), kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(testcf::retainCount(number), 1);
  testcf::release(number);
  EXPECT_EQ(testcf::liveObjects(), before);
}

// The parameter's name is a constant string the host must not release.
TEST_P(Slice, ParameterNameIsAConstantString) {
  brimhost::AudioUnitInstance unit(GetParam());
  ASSERT_EQ(unit.open(), noErr);
  AudioUnitParameterInfo info{};
  UInt32 size = sizeof(info);
  ASSERT_EQ(unit.getProperty(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, &info, &size), noErr);
  EXPECT_EQ(testcf::typeOf(info.cfNameString), testcf::Type::String);
  EXPECT_EQ(testcf::retainCount(info.cfNameString), 0) << "not a constant string";
  EXPECT_EQ(info.flags & kAudioUnitParameterFlag_CFNameRelease, 0u);
}

TEST_P(Slice, RenderAllocatesNothingAndTakesNoLock) {
  autest::Host host(GetParam());
  host.configure(44100, 2, false, 512);
  host.feed.channels = {autest::testSignal(2048, 5), autest::testSignal(2048, 6)};
  ASSERT_EQ(host.unit.initialize(), noErr);
  brimhost::OwnedBufferList list(host.format, 512);
  AudioUnitRenderActionFlags flags = 0;
  AudioTimeStamp stamp{};
  const long news = macsystem::allocations().news, locks = macsystem::locks().locks;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(host.unit.render(&flags, &stamp, 0, 512, list.list()), noErr);
  EXPECT_EQ(macsystem::allocations().news, news);
  EXPECT_EQ(macsystem::locks().locks, locks);
  // Opening takes the open lock and lets it go.
  brimhost::AudioUnitInstance other(GetParam());
  ASSERT_EQ(other.open(), noErr);
  EXPECT_GT(macsystem::locks().locks, locks);
  EXPECT_EQ(macsystem::locks().locks, macsystem::locks().unlocks);
}

// Out of memory at every allocation Open makes, in turn: each gives -108 and
// leaves no unit, no allocation and no held lock, whether the failure comes
// back as a null pointer or as std::bad_alloc thrown through the slice.
TEST_P(Slice, OpenFailsCleanlyWhenMemoryRunsOut) {
  auto& a = macsystem::allocations();
  auto& l = macsystem::locks();
  long failures = 0;
  for (long n = 1; n < 100; ++n) {
    const long made = a.news, freed = a.deletes;
    brimhost::AudioUnitInstance unit(GetParam());
    a.failAfter = n;
    const OSStatus status = unit.open();
    const bool consumed = a.failAfter == 0;
    a.failAfter = 0;
    if (!consumed) {
      EXPECT_EQ(status, noErr) << n;
      break;
    }
    ++failures;
    EXPECT_EQ(status, memFullErr) << "allocation " << n;
    EXPECT_FALSE(unit.isOpen()) << n;
    EXPECT_EQ(a.news - made, a.deletes - freed) << "allocation " << n << " leaked";
    EXPECT_EQ(l.locks, l.unlocks) << "allocation " << n << " left the open lock held";
  }
  EXPECT_GE(failures, 2);
}

// The same during Initialize: the kernels and the buffers. The unit stays
// uninitialised, initialises once memory is back, and gives everything back
// at Close.
TEST_P(Slice, InitializeFailsCleanlyWhenMemoryRunsOut) {
  auto& a = macsystem::allocations();
  long failures = 0;
  for (long n = 1; n < 100; ++n) {
    const long made = a.news, freed = a.deletes;
    bool consumed = false;
    {
      autest::Host host(GetParam());
      host.configure(48000, 2, false, 256);
      host.feed.channels = {autest::testSignal(256, 1), autest::testSignal(256, 2)};
      a.failAfter = n;
      const OSStatus status = host.unit.initialize();
      consumed = a.failAfter == 0;
      a.failAfter = 0;
      if (!consumed) {
        EXPECT_EQ(status, noErr) << n;
      } else {
        ++failures;
        EXPECT_EQ(status, memFullErr) << "allocation " << n;
        ASSERT_EQ(host.unit.initialize(), noErr) << n;
        EXPECT_EQ(host.render(256, 256).size(), 2u);
      }
    }
    EXPECT_EQ(a.news - made, a.deletes - freed) << "allocation " << n << " leaked";
    if (!consumed) break;
  }
  EXPECT_GE(failures, 2);
}

}  // namespace
