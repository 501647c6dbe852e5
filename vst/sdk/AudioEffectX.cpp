/*
 * Answers the later 2.x requests and passes whatever it does not list to AudioEffect::dispatcher,
 * which handles opening, closing, programs, parameters and chunks. It also asks the host for MIDI
 * when processing is switched on.
 */
#include "AudioEffectX.h"

AudioEffectX::AudioEffectX(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : AudioEffect(master, programs, params) {}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effCanBeAutomated:
      return canParameterBeAutomated(index) ? 1 : 0;
    case effGetPlugCategory:
      return getPlugCategory();
    case effGetEffectName:
      // The null test comes first, so the virtual method always gets a buffer to write to.
      return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
      return text && getVendorString(text) ? 1 : 0;
    case effGetProductString:
      return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
      return getVendorVersion();
    case effCanDo:
      return text ? canDo(text) : -1;
    case effGetTailSize:
      return getGetTailSize();
    case effGetVstVersion:
      return getVstVersion();
    // These are answered 0 here and never reach the base class; supporting one means taking it out
    // of this list or overriding dispatcher.
    case effProcessEvents:
    case effString2Parameter:
    case effGetProgramNameIndexed:
    case effGetInputProperties:
    case effGetOutputProperties:
    case effSetSpeakerArrangement:
    case effSetBypass:
    case effVendorSpecific:
    case effGetParameterProperties:
    case effGetSpeakerArrangement:
    case effSetProcessPrecision:
    case effGetNumMidiInputChannels:
    case effGetNumMidiOutputChannels:
    case effEditGetRect:
    case effEditOpen:
    case effEditClose:
    case effEditIdle:
      return 0;
    default:
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

void AudioEffectX::resume() {
  // A local array, because canDo takes a non-const char* and a string literal does not convert to
  // one.
  char midiEvents[] = "receiveVstMidiEvent";
  if (canDo(midiEvents) == 1) wantEvents();
}

bool AudioEffectX::wantEvents(VstInt32 filter) {
  return audioMaster && audioMaster(&cEffect, audioMasterWantMidi, 0, filter, nullptr, 0.0f) != 0;
}
