// The saved state through the entry: its exact bytes, its round trip through
// an .aupreset file, and what a damaged one does (nothing but an error).

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "AuTestSupport.h"

namespace {

ComponentEntryFunction entry() {
  static brimhost::AudioUnitLibrary library(BRIM_AU_BUNDLE, "BrimvolerantEntry");
  return library.entry();
}

using Bytes = std::vector<unsigned char>;

struct Plist {
  plist_t p = nullptr;
  ~Plist() { plist_free(p); }
};

Bytes dataOf(plist_t dict) {
  plist_t node = plist_dict_get_item(dict, "data");
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return {};
  uint64_t length = 0;
  const char* bytes = plist_get_data_ptr(node, &length);
  return Bytes(bytes, bytes + length);
}

class SavedStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(unit.open(), noErr);
    ASSERT_EQ(unit.setParameter(0, kAudioUnitScope_Global, 0, 0.5f), noErr);
    ASSERT_EQ(unit.saveState(reinterpret_cast<void**>(&saved.p)), noErr);
    ASSERT_NE(saved.p, nullptr);
  }
  brimhost::AudioUnitInstance unit{entry()};
  Plist saved;
};

TEST_F(SavedStateTest, HoldsTheKeysAndTheBigEndianData) {
  const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x3F, 0, 0, 0};
  EXPECT_EQ(dataOf(saved.p), expected);
  EXPECT_EQ(plist_dict_get_size(saved.p), 6u);
  uint64_t version = 9;
  plist_get_uint_val(plist_dict_get_item(saved.p, "version"), &version);
  EXPECT_EQ(version, 0u);
  for (const char* key : {"type", "subtype", "manufacturer"}) {
    plist_t node = plist_dict_get_item(saved.p, key);
    ASSERT_NE(node, nullptr) << key;
    EXPECT_EQ(plist_get_node_type(node), PLIST_UINT) << key;
  }
  plist_t name = plist_dict_get_item(saved.p, "name");
  ASSERT_NE(name, nullptr);
  uint64_t length = 0;
  EXPECT_EQ(std::string(plist_get_string_ptr(name, &length)), "Untitled");
}

TEST_F(SavedStateTest, RestoresOnAnotherInstanceAndThroughAPresetFile) {
  brimhost::AudioUnitInstance other(entry());
  ASSERT_EQ(other.open(), noErr);
  ASSERT_EQ(other.restoreState(saved.p), noErr);
  Float32 value = -1.0f;
  ASSERT_EQ(other.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
  EXPECT_EQ(value, 0.5f);

  const std::string path = ::testing::TempDir() + "brimvolerant-state.aupreset";
  ASSERT_TRUE(brimhost::writePresetFile(path, saved.p));
  Plist loaded;
  loaded.p = static_cast<plist_t>(brimhost::readPresetFile(path));
  ASSERT_NE(loaded.p, nullptr);
  brimhost::AudioUnitInstance third(entry());
  ASSERT_EQ(third.open(), noErr);
  ASSERT_EQ(third.initialize(), noErr);
  ASSERT_EQ(third.restoreState(loaded.p), noErr);
  ASSERT_EQ(third.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
  EXPECT_EQ(value, 0.5f);
  std::remove(path.c_str());
}

TEST_F(SavedStateTest, RestoredValuesAreNotClamped) {
  Plist state;
  state.p = plist_copy(saved.p);
  const Bytes data = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x40, 0x20, 0, 0};  // 2.5
  plist_dict_set_item(state.p, "data", plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
  ASSERT_EQ(unit.restoreState(state.p), noErr);
  Float32 value = 0.0f;
  ASSERT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
  EXPECT_EQ(value, 2.5f);
}

// A state from a file is outside input: whatever is wrong with it, the answer
// is an error and the parameter keeps its value.
TEST_F(SavedStateTest, DamagedStatesChangeNothing) {
  ASSERT_EQ(unit.setParameter(0, kAudioUnitScope_Global, 0, 0.25f), noErr);
  auto withData = [](Bytes data) {
    return [data](plist_t d) {
      plist_dict_set_item(d, "data", plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
    };
  };
  // The good state sets 0.5; each case breaks one thing about it.
  const Bytes good = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x3F, 0, 0, 0};
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
  auto patched = [&](size_t at, unsigned char v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  Bytes goodThenJunk = good;
  goodThenJunk.insert(goodThenJunk.end(), {0, 0, 0});
  Bytes goodThenBad = good;
  goodThenBad.insert(goodThenBad.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 7, 0x3F, 0, 0, 0});
  struct Case {
    const char* what;
    std::function<void(plist_t)> damage;
  };
  const std::vector<Case> cases = {
      {"version 1", [](plist_t d) { plist_dict_set_item(d, "version", plist_new_uint(1)); }},
      {"version as text", [](plist_t d) { plist_dict_set_item(d, "version", plist_new_string("0")); }},
      {"no version", [](plist_t d) { plist_dict_remove_item(d, "version"); }},
      {"another subtype", [](plist_t d) { plist_dict_set_item(d, "subtype", plist_new_uint(0x61626364)); }},
      {"manufacturer as text", [](plist_t d) { plist_dict_set_item(d, "manufacturer", plist_new_string("Qrvt")); }},
      {"data as text", [](plist_t d) { plist_dict_set_item(d, "data", plist_new_string("AAAA")); }},
      {"name as a number", [](plist_t d) { plist_dict_set_item(d, "name", plist_new_uint(3)); }},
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
    Plist state;
    state.p = plist_copy(saved.p);
    c.damage(state.p);
    EXPECT_EQ(unit.restoreState(state.p), kAudioUnitErr_InvalidPropertyValue) << c.what;
    Float32 value = 0.0f;
    ASSERT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 0.25f) << c.what;
  }
  Plist notADict;
  notADict.p = plist_new_array();
  EXPECT_EQ(unit.restoreState(notADict.p), kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(unit.restoreState(nullptr), kAudioUnitErr_InvalidPropertyValue);
  // A data cell shorter than a handle is refused before it is read.
  void* handle = saved.p;
  EXPECT_EQ(unit.setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &handle, 4),
            kAudioUnitErr_InvalidPropertyValue);
}

}  // namespace
