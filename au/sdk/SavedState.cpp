/*
 * Turns a unit's parameter values into a property-list dictionary and back. toPlist stores the
 * identifying codes, the preset name and a binary block from encodeData. fromPlist goes the other
 * way, checking version and codes before it lets decodeData read the block. The block is a run of
 * element records: scope, element and parameter count, then an ID and a value for each parameter,
 * all as big-endian 32-bit words.
 */
#include "SavedState.h"

#include <plist/plist.h>

#include <bit>

namespace {

void putBigEndian(std::vector<unsigned char>& out, uint32_t value) {
  // Highest byte first whatever the machine's own order: 0x01020304 is written as 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<unsigned char>(value >> shift));
  }
}

uint32_t getBigEndian(const unsigned char* at) {
  // Each byte is widened to unsigned first, since shifting a promoted int by 24 could reach its
  // sign bit. The caller must have checked that four bytes are there.
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

bool readCode(plist_t dict, const char* key, uint64_t expected) {
  plist_t node = plist_dict_get_item(dict, key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) {
    return false;
  }
  uint64_t value = 0;
  plist_get_uint_val(node, &value);
  return value == expected;
}

}  // namespace

std::vector<unsigned char> SavedState::encodeData(const std::vector<ElementValues>& elements) {
  std::vector<unsigned char> out;
  for (const auto& e : elements) {
    putBigEndian(out, e.scope);
    putBigEndian(out, e.element);
    // An element without parameters still writes its 12-byte header with count 0; one with two
    // parameters takes 12 + 2 * 8 = 28 bytes.
    putBigEndian(out, static_cast<uint32_t>(e.parameters.size()));
    for (const auto& p : e.parameters) {
      putBigEndian(out, p.id);
      // Stores the float's exact bits, so 1.0 becomes 3F 80 00 00 and decodes without rounding.
      putBigEndian(out, std::bit_cast<uint32_t>(p.value));
    }
  }
  return out;
}

OSStatus SavedState::decodeData(const unsigned char* data, size_t size, std::vector<ElementValues>& elements) {
  constexpr size_t kHeader = 12;
  constexpr size_t kEntry = 8;
  // Decoding fills a local list, so bad input leaves the caller's elements as they were.
  std::vector<ElementValues> decoded;
  size_t at = 0;
  // `at` stays at or below size, so size - at can't wrap around. Empty input succeeds with no
  // elements.
  while (at < size) {
    if (size - at < kHeader) {
      return kAudioUnitErr_InvalidPropertyValue;
    }
    ElementValues e{getBigEndian(data + at), getBigEndian(data + at + 4), {}};
    const uint32_t count = getBigEndian(data + at + 8);
    at += kHeader;
    // Dividing avoids the overflow that count * kEntry could have, and it bounds the reserve
    // below. With 16 bytes left, a count of 2 passes and 3 is refused.
    if (count > (size - at) / kEntry) {
      return kAudioUnitErr_InvalidPropertyValue;
    }
    e.parameters.reserve(count);
    for (uint32_t i = 0; i < count; ++i, at += kEntry) {
      e.parameters.push_back({getBigEndian(data + at), std::bit_cast<float>(getBigEndian(data + at + 4))});
    }
    decoded.push_back(std::move(e));
  }
  elements = std::move(decoded);
  return noErr;
}

void* SavedState::toPlist() const {
  // Everything that can throw comes before the dictionary, which nothing
  // would free.
  const std::vector<unsigned char> data = encodeData(elements);
  plist_t dict = plist_new_dict();
  // The dictionary takes over each node, so the caller frees only the dictionary.
  plist_dict_set_item(dict, "version", plist_new_uint(0));
  plist_dict_set_item(dict, "type", plist_new_uint(description.componentType));
  plist_dict_set_item(dict, "subtype", plist_new_uint(description.componentSubType));
  plist_dict_set_item(dict, "manufacturer", plist_new_uint(description.componentManufacturer));
  plist_dict_set_item(dict, "data", plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
  plist_dict_set_item(dict, "name", plist_new_string(presetName.c_str()));
  return dict;
}

OSStatus SavedState::fromPlist(const void* plist, const AudioComponentDescription& expected) {
  auto dict = const_cast<plist_t>(plist);
  if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT) {
    return kAudioUnitErr_InvalidPropertyValue;
  }
  // State written for another unit is refused here, before any member changes.
  if (!readCode(dict, "version", 0) || !readCode(dict, "type", expected.componentType) ||
      !readCode(dict, "subtype", expected.componentSubType) ||
      !readCode(dict, "manufacturer", expected.componentManufacturer)) {
    return kAudioUnitErr_InvalidPropertyValue;
  }
  description = expected;
  // A dictionary without "data" is accepted and leaves no elements.
  elements.clear();
  if (plist_t data = plist_dict_get_item(dict, "data")) {
    if (plist_get_node_type(data) != PLIST_DATA) {
      return kAudioUnitErr_InvalidPropertyValue;
    }
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(data, &length);
    if (length != 0 && bytes == nullptr) {
      return kAudioUnitErr_InvalidPropertyValue;
    }
    if (const OSStatus status =
            decodeData(reinterpret_cast<const unsigned char*>(bytes), static_cast<size_t>(length), elements);
        status != noErr) {
      return status;
    }
  }
  // Tells a missing name from an empty one; when it is missing, presetName keeps its earlier text.
  hasPresetName = false;
  if (plist_t name = plist_dict_get_item(dict, "name")) {
    if (plist_get_node_type(name) != PLIST_STRING) {
      return kAudioUnitErr_InvalidPropertyValue;
    }
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(name, &length);
    presetName.assign(text != nullptr ? text : "", text != nullptr ? length : 0);
    hasPresetName = true;
  }
  return noErr;
}
