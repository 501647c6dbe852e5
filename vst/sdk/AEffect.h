/*
 * Both sides of the plug-in boundary are described here as plain data. A host calls the exported
 * entry with its audioMasterCallback and gets an AEffect back, and from then on it reaches the
 * plug-in only through that record's function pointers. General requests go through dispatcher as
 * an opcode whose index, value, ptr and opt mean something different for each request, while audio
 * and parameter calls have pointers of their own. The assertions at the end stop the build if a
 * compiler lays the record out differently.
 */
#pragma once
// The binary interface between a VST 2.4 host and a plug-in: the record a
// plug-in hands out, the callback a host hands in, and the numbers both sides
// agree on. Layout and calling convention must match what hosts were built
// against, so nothing here is decoration.

#include <cstddef>
#include <cstdint>

using VstInt32 = int32_t;
using VstIntPtr = intptr_t;

#if defined(_WIN32) && defined(__i386__)
// 32-bit x86 has several calling conventions that disagree on who pops the arguments, so a
// mismatch would corrupt the stack. The other targets keep their default.
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

struct AEffect;

using audioMasterCallback = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                    VstIntPtr value, void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                      VstIntPtr value, void* ptr, float opt);
using AEffectProcessProc = void(VSTCALLBACK*)(AEffect* effect, float** inputs, float** outputs,
                                              VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void(VSTCALLBACK*)(AEffect* effect, double** inputs, double** outputs,
                                                    VstInt32 sampleFrames);
using AEffectSetParameterProc = void(VSTCALLBACK*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float(VSTCALLBACK*)(AEffect* effect, VstInt32 index);

// Packs four characters with the first one in the most significant byte.
constexpr VstInt32 vstFourCharCode(char a, char b, char c, char d) {
  // Going through unsigned char keeps a character above 0x7f from sign-extending over its
  // neighbours, and shifting as uint32_t avoids signed overflow. 'V', 's', 't', 'P' gives
  // 0x56737450.
  return static_cast<VstInt32>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                               (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                               (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                               static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

inline constexpr VstInt32 kEffectMagic = vstFourCharCode('V', 's', 't', 'P');
inline constexpr VstInt32 kVstVersion = 2400;

// The host reads these fields by offset, so their order, types and sizes are fixed; a new field
// could only take its bytes from future.
struct AEffect {
  VstInt32 magic;
  AEffectDispatcherProc dispatcher;
  AEffectProcessProc process;  // deprecated accumulating form
  AEffectSetParameterProc setParameter;
  AEffectGetParameterProc getParameter;
  VstInt32 numPrograms;
  VstInt32 numParams;
  VstInt32 numInputs;
  VstInt32 numOutputs;
  // A bitwise OR of VstAEffectFlags values.
  VstInt32 flags;
  VstIntPtr resvd1;
  VstIntPtr resvd2;
  VstInt32 initialDelay;
  VstInt32 realQualities;
  VstInt32 offQualities;
  float ioRatio;
  // Leads from the record back to the C++ object: the static entry routines in AudioEffect.cpp
  // cast it to AudioEffect*, and null makes them do nothing.
  void* object;
  void* user;
  VstInt32 uniqueID;
  VstInt32 version;
  AEffectProcessProc processReplacing;
  AEffectProcessDoubleProc processDoubleReplacing;
  // Zeroed padding that completes the record's size: 136 + 56 = 192 bytes with 8-byte pointers, 88
  // + 56 = 144 with 4-byte ones.
  char future[56];
};

enum VstAEffectFlags : VstInt32 {
  effFlagsHasEditor = 1,
  effFlagsCanReplacing = 16,
  effFlagsProgramChunks = 32,
  effFlagsIsSynth = 256,
  effFlagsNoSoundInStop = 512,
  effFlagsCanDoubleReplacing = 4096,
};

enum VstPlugCategory : VstInt32 {
  kPlugCategUnknown = 0,
  kPlugCategEffect = 1,
};

// Requests from the host to the plug-in, through the dispatcher.
enum AEffectOpcodes : VstInt32 {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetProgramNameIndexed = 29,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetSpeakerArrangement = 42,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effGetParameterProperties = 56,
  effGetVstVersion = 58,
  effGetSpeakerArrangement = 69,
  effSetProcessPrecision = 77,
  effGetNumMidiInputChannels = 78,
  effGetNumMidiOutputChannels = 79,
};

// Requests from the plug-in to the host, through the callback.
enum AudioMasterOpcodes : VstInt32 {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterIdle = 3,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterIOChanged = 13,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
};

// These limits leave out the terminating zero, so a buffer needs one byte more, as programName in
// Brimvolerant has.
enum VstStringLimits : VstInt32 {
  kVstMaxProgNameLen = 24,
  kVstMaxParamStrLen = 8,
  kVstMaxEffectNameLen = 32,
  kVstMaxVendorStrLen = 64,
  kVstMaxProductStrLen = 64,
};

static_assert(sizeof(float) == 4 && sizeof(VstInt32) == 4);
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4);
// With 8-byte pointers, magic is followed by 4 bytes of padding and four pointers: 4 + 4 + 32 =
// 40. With 4-byte pointers there is no padding: 4 + 16 = 20.
static_assert(offsetof(AEffect, numPrograms) == 4 + 4 * sizeof(void*) + (sizeof(void*) == 8 ? 4 : 0));
static_assert(offsetof(AEffect, future) == (sizeof(void*) == 8 ? 136 : 88));
static_assert(sizeof(AEffect) == (sizeof(void*) == 8 ? 192 : 144));
