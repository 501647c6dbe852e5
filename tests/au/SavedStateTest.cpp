// The saved state through either road: its exact keys and bytes, its round
// trip to another instance, and what a damaged one does (nothing but an
// error). The dictionary is whatever the unit's property lists are made of.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AuTestSupport.h"
#include "StateDocument.h"

namespace {

using autest::Bytes;
using autest::StateDocument;
using Kind = StateDocument::Kind;

// Each test starts with an open unit at 0.5 and the state saved at that moment. The state is a
// snapshot: later changes to the unit do not reach it.
class SavedStateTest : public ::testing::TestWithParam<brimhost::UnitRoad> {
 protected:
  void SetUp() override {
    ASSERT_EQ(unit.open(), noErr);
    ASSERT_EQ(unit.setParameter(0, kAudioUnitScope_Global, 0, 0.5f), noErr);
    void* handle = nullptr;
    ASSERT_EQ(unit.saveState(&handle), noErr);
    ASSERT_NE(handle, nullptr);
    // From here the document owns the handle and frees it. It is declared after the unit, so it is
    // destroyed first.
    saved = StateDocument::adopt(handle);
  }
  brimhost::AudioUnitInstance unit{GetParam()};
  StateDocument saved;
};
INSTANTIATE_TEST_SUITE_P(Roads, SavedStateTest, ::testing::ValuesIn(autest::roads()), autest::roadName);

TEST_P(SavedStateTest, HoldsTheKeysAndTheBigEndianData) {
  // Five big-endian 32-bit fields: scope 0, element 0, a count of 1, then parameter 0 and its
  // value as a float, where 0x3F000000 is 0.5.
  const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x3F, 0, 0, 0};
  EXPECT_EQ(saved.kind("data"), Kind::Data);
  EXPECT_EQ(saved.data("data"), expected);
  // The data, the four numbers and the name make six, so an extra key fails here.
  EXPECT_EQ(saved.size(), 6u);
  for (const char* key : {"version", "type", "subtype", "manufacturer"}) {
    EXPECT_EQ(saved.kind(key), Kind::Number) << key;
  }
  EXPECT_EQ(saved.number("version"), 0u);
  EXPECT_EQ(saved.number("type"), 0x61756678u);  // 'aufx'
  EXPECT_EQ(saved.kind("name"), Kind::Text);
  EXPECT_EQ(saved.text("name"), "Untitled");
}

TEST_P(SavedStateTest, RestoresOnAnotherInstance) {
  brimhost::AudioUnitInstance other(GetParam());
  ASSERT_EQ(other.open(), noErr);
  // This instance is initialised before the restore and the third one below is not; both have to
  // accept the state.
  ASSERT_EQ(other.initialize(), noErr);
  ASSERT_EQ(other.restoreState(saved.handle()), noErr);
  Float32 value = -1.0f;
  ASSERT_EQ(other.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
  EXPECT_EQ(value, 0.5f);
  // The caller's dictionary is read, not consumed: it restores again.
  brimhost::AudioUnitInstance third(GetParam());
  ASSERT_EQ(third.open(), noErr);
  ASSERT_EQ(third.restoreState(saved.handle()), noErr);
  ASSERT_EQ(third.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
  EXPECT_EQ(value, 0.5f);
}

TEST_P(SavedStateTest, RestoredValuesAreNotClamped) {
  StateDocument state = saved.copy();
  // 0x40200000 is 2.5 as a big-endian float, and it has to come back unchanged.
  state.setData("data", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x40, 0x20, 0, 0});  // 2.5
  ASSERT_EQ(unit.restoreState(state.handle()), noErr);
  Float32 value = 0.0f;
  ASSERT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
  EXPECT_EQ(value, 2.5f);
}

// A state from a file is outside input: whatever is wrong with it, the answer
// is an error and the parameter keeps its value.
TEST_P(SavedStateTest, DamagedStatesChangeNothing) {
  // A value other than the saved 0.5, so a state that is applied even partly before its error
  // shows up.
  ASSERT_EQ(unit.setParameter(0, kAudioUnitScope_Global, 0, 0.25f), noErr);
  // The returned function holds its own copy of the bytes, because the parameter is gone by the
  // time the case runs.
  auto withData = [](Bytes data) { return [data](StateDocument& d) { d.setData("data", data); }; };
  // The good state sets 0.5; each case breaks one thing about it.
  const Bytes good = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x3F, 0, 0, 0};
  // Keeping 19 of the 20 bytes loses the last byte of the value; keeping 8 leaves scope and
  // element but no count.
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
  // The index picks one byte of a big-endian field: 3 is the low byte of the scope, 7 of the
  // element and 15 of the parameter. Byte 8 is the top of the count, so 0xFF there claims
  // 4278190081 entries.
  auto patched = [&](size_t at, unsigned char v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  Bytes goodThenJunk = good;
  goodThenJunk.insert(goodThenJunk.end(), {0, 0, 0});
  Bytes goodThenBad = good;
  // The first entry is good and would set 0.5; the second names parameter 7. The unit must check
  // everything before it applies anything, or the value would no longer be 0.25.
  goodThenBad.insert(goodThenBad.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 7, 0x3F, 0, 0, 0});
  struct Case {
    const char* what;
    std::function<void(StateDocument&)> damage;
  };
  const std::vector<Case> cases = {
      {"version 1", [](StateDocument& d) { d.setNumber("version", 1); }},
      {"version as text", [](StateDocument& d) { d.setText("version", "0"); }},
      {"no version", [](StateDocument& d) { d.remove("version"); }},
      {"no type", [](StateDocument& d) { d.remove("type"); }},
      {"no manufacturer", [](StateDocument& d) { d.remove("manufacturer"); }},
      {"another subtype", [](StateDocument& d) { d.setNumber("subtype", 0x61626364); }},
      {"manufacturer as text", [](StateDocument& d) { d.setText("manufacturer", "Qrvt"); }},
      {"data as text", [](StateDocument& d) { d.setText("data", "AAAA"); }},
      {"data as a number", [](StateDocument& d) { d.setNumber("data", 0); }},
      {"name as a number", [](StateDocument& d) { d.setNumber("name", 3); }},
      {"data shorter than its count", withData(cut(19))},
      {"data cut inside the header", withData(cut(8))},
      {"absurd count", withData(patched(8, 0xFF))},
      {"unknown scope", withData(patched(3, 3))},
      {"input scope has no parameters", withData(patched(3, 1))},
      {"unknown element", withData(patched(7, 1))},
      {"unknown parameter", withData(patched(15, 1))},
      {"trailing bytes", withData(goodThenJunk)},
      {"a good entry then a bad one", withData(goodThenBad)},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so faults do not pile up from one to the next.
    StateDocument state = saved.copy();
    c.damage(state);
    EXPECT_EQ(unit.restoreState(state.handle()), kAudioUnitErr_InvalidPropertyValue) << c.what;
    Float32 value = 0.0f;
    ASSERT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 0.25f) << c.what;
  }
  const StateDocument notADict = StateDocument::notADictionary();
  EXPECT_EQ(unit.restoreState(notADict.handle()), kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(unit.restoreState(nullptr), kAudioUnitErr_InvalidPropertyValue);
  // A data cell shorter than a handle is refused before it is read.
  void* handle = saved.handle();
  // Four bytes cannot hold a pointer in a 64-bit process, although the handle itself is good.
  EXPECT_EQ(unit.setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &handle, 4),
            kAudioUnitErr_InvalidPropertyValue);
}

}  // namespace
