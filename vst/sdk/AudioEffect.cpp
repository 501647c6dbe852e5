/*
 * Joins the C-style record a host holds to the virtual methods of a C++ object. The constructor
 * fills cEffect with static entry routines and a pointer to the object; each routine recovers that
 * object and forwards the call. Requests sent by opcode pass through the virtual dispatcher, so a
 * derived class sees them first and hands down what it does not answer. Closing takes two steps:
 * the dispatcher runs close(), then the entry routine deletes the object.
 */
#include "AudioEffect.h"

#include <cstring>

namespace {

// The static routines behind the record's function pointers. A host that
// hands in a null record gets nothing done, and so does one whose record was
// never given an object or lost it during destruction (the destructor clears
// it). A record used after effClose is beyond help: it lives inside the
// object that was freed.

AudioEffect* objectOf(AEffect* effect) {
  return effect ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

VstIntPtr VSTCALLBACK dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                    void* ptr, float opt) {
  AudioEffect* object = objectOf(effect);
  if (!object) return 0;
  const VstIntPtr answer = object->dispatcher(opcode, index, value, ptr, opt);
  if (opcode == effClose) {
    // Deletion waits until the dispatcher has returned, because that is a method of the object
    // itself. The record is a member and goes with it, so effect must not be touched from here on.
    delete object;
    return 1;
  }
  return answer;
}

void VSTCALLBACK processEntry(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames) {
  if (AudioEffect* object = objectOf(effect)) object->process(inputs, outputs, sampleFrames);
}

void VSTCALLBACK processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                       VstInt32 sampleFrames) {
  if (AudioEffect* object = objectOf(effect)) object->processReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK processDoubleReplacingEntry(AEffect* effect, double** inputs, double** outputs,
                                             VstInt32 sampleFrames) {
  if (AudioEffect* object = objectOf(effect)) object->processDoubleReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK setParameterEntry(AEffect* effect, VstInt32 index, float value) {
  if (AudioEffect* object = objectOf(effect)) object->setParameter(index, value);
}

float VSTCALLBACK getParameterEntry(AEffect* effect, VstInt32 index) {
  AudioEffect* object = objectOf(effect);
  return object ? object->getParameter(index) : 0.0f;
}

// A byte size travels as a pointer-sized value; a chunk is never larger than
// 2 GiB, and a negative size holds nothing.
VstInt32 chunkSize(VstIntPtr value) {
  if (value < 0) return 0;
  // Without the clamp the cast would keep just the low 32 bits: a 64-bit value of 0x100000000
  // would turn into 0.
  if (value > 0x7fffffff) return 0x7fffffff;
  return static_cast<VstInt32>(value);
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : audioMaster(master), numPrograms(programs), numParams(params) {
  // Clears what is not assigned below, such as the reserved fields, user, initialDelay and
  // uniqueID, so the host never reads leftover memory.
  std::memset(&cEffect, 0, sizeof(cEffect));
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = &dispatchEntry;
  cEffect.process = &processEntry;
  cEffect.setParameter = &setParameterEntry;
  cEffect.getParameter = &getParameterEntry;
  cEffect.numPrograms = programs;
  cEffect.numParams = params;
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  // The double-precision routine is wired in below but not announced; a derived class does that
  // with canDoubleReplacing().
  cEffect.flags = effFlagsCanReplacing;
  cEffect.ioRatio = 1.0f;
  // Stored as an AudioEffect*, the very type objectOf casts back to. A void* taken from a derived
  // pointer could hold a different address.
  cEffect.object = this;
  cEffect.version = 1;
  cEffect.processReplacing = &processReplacingEntry;
  cEffect.processDoubleReplacing = &processDoubleReplacingEntry;
}

AudioEffect::~AudioEffect() { cEffect.object = nullptr; }

void AudioEffect::setFlag(VstInt32 flag, bool state) {
  if (state) {
    // Touches one bit and leaves the others: 16 with 4096 set becomes 4112, and clearing 16 then
    // leaves 4096.
    cEffect.flags |= flag;
  } else {
    cEffect.flags &= ~flag;
  }
}

void AudioEffect::setProgram(VstInt32 program) {
  // An index out of range keeps the current program.
  if (program >= 0 && program < numPrograms) curProgram = program;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effClose:
      close();
      return 0;
    case effSetProgram:
      setProgram(static_cast<VstInt32>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      if (text) setProgramName(text);
      return 0;
    case effGetProgramName:
      if (text) getProgramName(text);
      return 0;
    case effGetParamLabel:
      if (text) getParameterLabel(index, text);
      return 0;
    case effGetParamDisplay:
      if (text) getParameterDisplay(index, text);
      return 0;
    case effGetParamName:
      if (text) getParameterName(index, text);
      return 0;
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(static_cast<VstInt32>(value));
      return 0;
    case effMainsChanged:
      if (value == 0) {
        suspend();
      } else {
        resume();
      }
      return 0;
    case effGetChunk:
      // A nonzero index asks for a single preset instead of the whole bank; the answer is the
      // chunk's size in bytes.
      return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
      return ptr ? setChunk(ptr, chunkSize(value), index != 0) : 0;
    default:
      return 0;
  }
}
