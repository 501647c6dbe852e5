#pragma once
// What every fuzz target shares: a failed oracle aborts, so libFuzzer keeps
// the input, and a VST host callback that only answers the version query.

#include <cstdio>
#include <cstdlib>

inline void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "oracle failed: %s\n", what);
    std::abort();
  }
}

#ifdef BRIM_FUZZ_VST
#include "AEffect.h"

inline VstIntPtr VSTCALLBACK fuzzHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

extern "C" AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster);
#endif
