// What only the Linux build has: its bundle folder's Info.plist, read with
// libplist, and saved states through .aupreset files written by libplist.

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdio>
#include <string>

#include "AuTestSupport.h"

namespace {

// The component's codes as the bundle announces them are the ones the saved
// The component's codes as the bundle announces them are the ones the saved
// state carries.
TEST(Bundle, InfoPlistAnnouncesTheComponent) {
  const std::string path = std::string(BRIM_AU_BUNDLE) + "/Contents/Info.plist";
  void* info = brimhost::readPresetFile(path);
  ASSERT_NE(info, nullptr) << path;
  // The nodes reached from here on still belong to info, so only info is freed at the end.
  plist_t components = plist_dict_get_item(static_cast<plist_t>(info), "AudioComponents");
  ASSERT_NE(components, nullptr);
  ASSERT_EQ(plist_array_get_size(components), 1u);
  plist_t component = plist_array_get_item(components, 0);
  // A missing key or a node of another type gives an empty string, so the comparisons below fail
  // with a readable message instead of following a null pointer.
  auto text = [&](const char* key) {
    plist_t node = plist_dict_get_item(component, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::string();
    uint64_t length = 0;
    const char* s = plist_get_string_ptr(node, &length);
    return std::string(s, length);
  };
  // Packs four characters with the first in the top byte, so "aufx" becomes 0x61756678; any other
  // length gives 0. The UInt8 casts keep a character above 0x7F from being sign-extended over its
  // neighbours.
  auto code = [](const std::string& s) {
    return s.size() == 4 ? (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) |
                               UInt32(UInt8(s[3]))
                         : 0u;
  };
  EXPECT_EQ(text("type"), "aufx");
  const std::string manufacturer = text("manufacturer");
  // Codes written wholly in lower case are reserved for Apple, so one capital is required.
  EXPECT_NE(manufacturer.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << manufacturer;
  EXPECT_NE(text("name").find("Brimvolerant"), std::string::npos);
  uint64_t version = 0;
  plist_t versionNode = plist_dict_get_item(component, "version");
  ASSERT_NE(versionNode, nullptr);
  plist_get_uint_val(versionNode, &version);
  // The major version sits in the upper sixteen bits, so this is 1.0.0.
  EXPECT_EQ(version, 0x00010000u);
  // Current hosts call the factory, never the Component Manager entry.
  EXPECT_EQ(text("factoryFunction"), "BrimvolerantFactory");
  plist_t sandboxSafe = plist_dict_get_item(component, "sandboxSafe");
  ASSERT_NE(sandboxSafe, nullptr);
  ASSERT_EQ(plist_get_node_type(sandboxSafe), PLIST_BOOLEAN);
  uint8_t safe = 0;
  plist_get_bool_val(sandboxSafe, &safe);
  EXPECT_TRUE(safe);

  brimhost::AudioUnitInstance unit(autest::roads().front());
  ASSERT_EQ(unit.open(), noErr);
  void* state = nullptr;
  ASSERT_EQ(unit.saveState(&state), noErr);
  // The value stays 0 if the entry holds no unsigned number, which no real four-character code
  // equals.
  auto number = [&](const char* key) {
    uint64_t v = 0;
    plist_get_uint_val(plist_dict_get_item(static_cast<plist_t>(state), key), &v);
    return v;
  };
  EXPECT_EQ(number("type"), code("aufx"));
  EXPECT_EQ(number("subtype"), code(text("subtype")));
  EXPECT_EQ(number("manufacturer"), code(manufacturer));
  brimhost::freePlist(state);
  brimhost::freePlist(info);
}

// Saves through the first road and restores through the last, with a file in between, so the state
// must depend neither on the road nor on the instance.
TEST(PresetFile, SavedStateRoundTrip) {
  brimhost::AudioUnitInstance unit(autest::roads().front());
  ASSERT_EQ(unit.open(), noErr);
  ASSERT_EQ(unit.setParameter(0, kAudioUnitScope_Global, 0, 0.5f), noErr);
  void* saved = nullptr;
  ASSERT_EQ(unit.saveState(&saved), noErr);
  const std::string path = ::testing::TempDir() + "brimvolerant-state.aupreset";
  ASSERT_TRUE(brimhost::writePresetFile(path, saved));
  void* loaded = brimhost::readPresetFile(path);
  ASSERT_NE(loaded, nullptr);
  brimhost::AudioUnitInstance other(autest::roads().back());
  ASSERT_EQ(other.open(), noErr);
  ASSERT_EQ(other.initialize(), noErr);
  ASSERT_EQ(other.restoreState(loaded), noErr);
  // The second unit was never given a value, so 0.5 can only have come out of the file; -1 would
  // show a read that wrote nothing.
  Float32 value = -1.0f;
  ASSERT_EQ(other.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
  EXPECT_EQ(value, 0.5f);
  brimhost::freePlist(loaded);
  brimhost::freePlist(saved);
  std::remove(path.c_str());
}

}  // namespace
