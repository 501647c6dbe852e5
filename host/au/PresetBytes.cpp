/*
 * Turns the bytes of a preset into a plist dictionary, after checking that its three component
 * codes are the expected ones. Each rejection frees the parsed tree before throwing, so the caller
 * owns something only on a normal return.
 */
#include "PresetBytes.h"

#include <plist/plist.h>

namespace brimhost {

// Takes the low 32 bits from the top byte down: 0x61756678 gives 0x61, 0x75, 0x66, 0x78, which is
// "aufx".
std::string codeText(uint64_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((code >> shift) & 0xFF);
    text += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text;
}

void* presetFromBytes(const std::string& bytes, const ComponentCodes& codes) {
  plist_t preset = nullptr;
  if (!bytes.empty()) {
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &preset);
  }
  if (preset == nullptr || plist_get_node_type(preset) != PLIST_DICT) {
    if (preset != nullptr) plist_free(preset);
    throw PresetBytesError("not an .aupreset (no property-list dictionary)");
  }
  const uint32_t expected[3] = {codes.type, codes.subtype, codes.manufacturer};
  const char* const keys[3] = {"type", "subtype", "manufacturer"};
  uint64_t found[3] = {};
  bool matches = true;
  // A missing code ends the loop at once, but a differing one does not, so the message below can
  // show all three.
  for (int i = 0; i < 3; ++i) {
    plist_t node = plist_dict_get_item(preset, keys[i]);
    if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) {
      plist_free(preset);
      throw PresetBytesError(std::string("not an .aupreset (no \"") + keys[i] + "\" code)");
    }
    plist_get_uint_val(node, &found[i]);
    matches = matches && found[i] == expected[i];
  }
  if (!matches) {
    plist_free(preset);
    throw PresetBytesError("a preset of another component (" + codeText(found[0]) + " " + codeText(found[1]) + " " +
                           codeText(found[2]) + "; this one is " + codeText(expected[0]) + " " + codeText(expected[1]) +
                           " " + codeText(expected[2]) + ")");
  }
  return preset;
}

}  // namespace brimhost
