// Any bytes as the Audio Unit driver's .aupreset: the reader takes an XML or
// binary property list whose codes are the component's, or refuses it with
// its reason, and a unit restores what it took or refuses it with the
// status for a damaged state. Oracles: no access past any buffer (ASan), a
// taken preset holds the component's codes, a restored one sets a value that
// reads back and saves to a preset the reader takes again.

#include <plist/plist.h>

#include <cstring>
#include <string>

#include "AudioUnitHost.h"
#include "Brimvolerant.h"
#include "BrimvolerantIdentity.h"
#include "FuzzOracle.h"
#include "PresetBytes.h"

namespace {

const brimhost::ComponentCodes kCodes{brim::identity::kAuType, brim::identity::kAuSubtype,
                                      brim::identity::kAuManufacturer};

uint64_t code(plist_t preset, const char* key) {
  uint64_t value = 0;
  plist_get_uint_val(plist_dict_get_item(preset, key), &value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plist_t preset = nullptr;
  try {
    preset = static_cast<plist_t>(brimhost::presetFromBytes(std::string(data, data + size), kCodes));
  } catch (const brimhost::PresetBytesError& error) {
    check(std::strlen(error.what()) > 0, "a reason");
    return 0;
  }
  check(plist_get_node_type(preset) == PLIST_DICT && code(preset, "type") == kCodes.type &&
            code(preset, "subtype") == kCodes.subtype && code(preset, "manufacturer") == kCodes.manufacturer,
        "the component's codes");
  brimhost::AudioUnitInstance unit{&ComponentEntryPoint<Brimvolerant>::Dispatch};
  check(unit.open() == noErr, "the unit opens");
  const OSStatus status = unit.restoreState(preset);
  plist_free(preset);
  check(status == noErr || status == kAudioUnitErr_InvalidPropertyValue, "restored or refused as damaged");
  if (status != noErr) return 0;
  Float32 value = 0.0f;
  check(unit.getParameter(0, kAudioUnitScope_Global, 0, &value) == noErr, "the parameter reads");
  void* saved = nullptr;
  check(unit.saveState(&saved) == noErr && saved != nullptr, "a save");
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(static_cast<plist_t>(saved), &xml, &length);
  plist_free(static_cast<plist_t>(saved));
  check(xml != nullptr, "the save as XML");
  const std::string text(xml, length);
  plist_to_xml_free(xml);
  plist_t again = static_cast<plist_t>(brimhost::presetFromBytes(text, kCodes));
  Float32 before = 0.0f, after = 0.0f;
  unit.getParameter(0, kAudioUnitScope_Global, 0, &before);
  unit.setParameter(0, kAudioUnitScope_Global, 0, 0.5f);
  check(unit.restoreState(again) == noErr, "a saved preset restores");
  plist_free(again);
  unit.getParameter(0, kAudioUnitScope_Global, 0, &after);
  check(std::memcmp(&before, &after, 4) == 0, "a saved preset restores to the same value");
  return 0;
}
