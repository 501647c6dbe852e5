#pragma once
// The class-info dictionary a host saves with its project or writes to an
// .aupreset file: the component's codes, the preset name and, in "data", every
// parameter value, big-endian.

#include <string>
#include <vector>

#include "CoreAudioTypes.h"

struct SavedState {
  struct Parameter {
    AudioUnitParameterID id;
    AudioUnitParameterValue value;
  };
  struct ElementValues {
    AudioUnitScope scope;
    AudioUnitElement element;
    std::vector<Parameter> parameters;
  };

  AudioComponentDescription description{};
  std::string presetName;
  bool hasPresetName = false;
  std::vector<ElementValues> elements;

  static std::vector<unsigned char> encodeData(const std::vector<ElementValues>& elements);
  // Reads only within [data, data + size); anything that does not add up is
  // kAudioUnitErr_InvalidPropertyValue.
  static OSStatus decodeData(const unsigned char* data, size_t size, std::vector<ElementValues>& elements);

  // A new dictionary (PropertyList.h) that the caller releases.
  void* toPlist() const;
  // Accepts only a dictionary made for this component.
  OSStatus fromPlist(const void* plist, const AudioComponentDescription& expected);
};
