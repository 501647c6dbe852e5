/*
 * Binds the effect to AUEffectBase: the constructor creates the elements and stores the one
 * parameter's default, Initialize resets the effect once the base has succeeded, and
 * GetParameterInfo describes the parameter to the host.
 */
#include "Brimvolerant.h"

#include "Knob.h"

Brimvolerant::Brimvolerant(ComponentInstance component) : AUEffectBase(component, true) {
  CreateElements();
  UseIndexedParameters(1);
  SetParameter(kParam_Distance, brim::core::kKnobDefault);
}

Brimvolerant::~Brimvolerant() = default;

OSStatus Brimvolerant::Initialize() {
  const OSStatus result = AUEffectBase::Initialize();
  if (result == noErr) {
    Reset(kAudioUnitScope_Global, 0);
  }
  return result;
}

OSStatus Brimvolerant::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                        AudioUnitParameterInfo& info) {
  // Written before the scope and id are checked, so a refused request still changes the flags, and
  // AUBase::GetProperty copies the record back on failure too.
  info.flags = kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable;
  if (scope != kAudioUnitScope_Global || id != kParam_Distance) {
    return kAudioUnitErr_InvalidParameter;
  }
  info.cfNameString = kParameterAName;
  info.flags |= kAudioUnitParameterFlag_HasCFNameString;
  CFStringGetCString(kParameterAName, info.name, sizeof(info.name), kCFStringEncodingUTF8);
  info.unit = kAudioUnitParameterUnit_Generic;
  info.minValue = brim::core::kKnobMin;
  info.maxValue = brim::core::kKnobMax;
  info.defaultValue = brim::core::kKnobDefault;
  return noErr;
}
