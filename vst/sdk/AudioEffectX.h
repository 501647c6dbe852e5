#pragma once
// The extended (2.x) plug-in base: names, capabilities and the later requests,
// each with the answer of a plug-in that does not support it.

#include "AudioEffect.h"

class AudioEffectX : public AudioEffect {
 public:
  AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

  // Asks the host for MIDI only when the plug-in says it can take it.
  void resume() override;

  virtual bool getEffectName(char*) { return false; }
  virtual bool getVendorString(char*) { return false; }
  virtual bool getProductString(char*) { return false; }
  virtual VstInt32 getVendorVersion() { return 0; }
  // 1: yes, -1: no, 0: don't know.
  virtual VstInt32 canDo(char*) { return 0; }
  virtual VstInt32 getPlugCategory() { return kPlugCategUnknown; }
  virtual bool canParameterBeAutomated(VstInt32) { return true; }
  virtual VstInt32 getGetTailSize() { return 0; }
  virtual VstInt32 getVstVersion() { return kVstVersion; }

 protected:
  bool wantEvents(VstInt32 filter = 1);
};
