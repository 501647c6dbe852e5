#include "SavedState.h"

#include <bit>

#include "PropertyList.h"

namespace {

void putBigEndian(std::vector<unsigned char>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<unsigned char>(value >> shift));
  }
}

uint32_t getBigEndian(const unsigned char* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

bool readCode(const ausdk::PropertyListReader& dict, const char* key, uint32_t expected) {
  int64_t value = 0;
  // Hosts write the codes as 32-bit numbers, so a code with its top bit set may come back negative.
  return dict.integer(key, value) && (value == int64_t{expected} || value == int64_t{static_cast<int32_t>(expected)});
}

}  // namespace

std::vector<unsigned char> SavedState::encodeData(const std::vector<ElementValues>& elements) {
  std::vector<unsigned char> out;
  for (const auto& e : elements) {
    putBigEndian(out, e.scope);
    putBigEndian(out, e.element);
    putBigEndian(out, static_cast<uint32_t>(e.parameters.size()));
    for (const auto& p : e.parameters) {
      putBigEndian(out, p.id);
      putBigEndian(out, std::bit_cast<uint32_t>(p.value));
    }
  }
  return out;
}

OSStatus SavedState::decodeData(const unsigned char* data, size_t size, std::vector<ElementValues>& elements) {
  constexpr size_t kHeader = 12;
  constexpr size_t kEntry = 8;
  std::vector<ElementValues> decoded;
  size_t at = 0;
  while (at < size) {
    if (size - at < kHeader) {
      return kAudioUnitErr_InvalidPropertyValue;
    }
    ElementValues e{getBigEndian(data + at), getBigEndian(data + at + 4), {}};
    const uint32_t count = getBigEndian(data + at + 8);
    at += kHeader;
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
  // Everything that can throw comes before the dictionary.
  const std::vector<unsigned char> data = encodeData(elements);
  ausdk::PropertyListBuilder dict;
  dict.setInteger("version", 0);
  dict.setInteger("type", description.componentType);
  dict.setInteger("subtype", description.componentSubType);
  dict.setInteger("manufacturer", description.componentManufacturer);
  dict.setData("data", data.data(), data.size());
  dict.setString("name", presetName);
  return dict.release();
}

OSStatus SavedState::fromPlist(const void* plist, const AudioComponentDescription& expected) {
  const ausdk::PropertyListReader dict(plist);
  if (!dict.isDictionary()) {
    return kAudioUnitErr_InvalidPropertyValue;
  }
  if (!readCode(dict, "version", 0) || !readCode(dict, "type", expected.componentType) ||
      !readCode(dict, "subtype", expected.componentSubType) ||
      !readCode(dict, "manufacturer", expected.componentManufacturer)) {
    return kAudioUnitErr_InvalidPropertyValue;
  }
  description = expected;
  elements.clear();
  if (dict.has("data")) {
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    if (!dict.data("data", bytes, length)) {
      return kAudioUnitErr_InvalidPropertyValue;
    }
    if (const OSStatus status = decodeData(bytes, length, elements); status != noErr) {
      return status;
    }
  }
  hasPresetName = false;
  if (dict.has("name")) {
    if (!dict.string("name", presetName)) {
      return kAudioUnitErr_InvalidPropertyValue;
    }
    hasPresetName = true;
  }
  return noErr;
}
