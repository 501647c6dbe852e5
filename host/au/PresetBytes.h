#pragma once
// An .aupreset's bytes checked to be a saved state of one component before a
// unit sees them: a property-list dictionary (XML or binary) whose "type",
// "subtype" and "manufacturer" codes are the component's.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace brimhost {

struct PresetBytesError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ComponentCodes {
  uint32_t type, subtype, manufacturer;
};

// The dictionary (a plist_t the caller frees); throws PresetBytesError with
// the reason, to which the caller adds the file's name.
void* presetFromBytes(const std::string& bytes, const ComponentCodes& expected);

// 'aufx' as text, '?' for a byte that is not printable.
std::string codeText(uint64_t code);

}  // namespace brimhost
