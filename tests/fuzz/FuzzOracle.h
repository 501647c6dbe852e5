#pragma once
// What every fuzz target shares: a failed oracle aborts, so libFuzzer keeps
// the input; the values a hostile host hands over; and a VST host callback
// that only answers the version query.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

inline void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "oracle failed: %s\n", what);
    std::abort();
  }
}

// NaN, infinities, the largest finite values, the smallest denormal, any
// value at all, and often one near the knob's range.
template <typename T>
T hostileValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return std::numeric_limits<T>::quiet_NaN();
    case 1: return std::numeric_limits<T>::infinity() * (in.ConsumeBool() ? 1 : -1);
    case 2: return std::numeric_limits<T>::max() * (in.ConsumeBool() ? 1 : -1);
    case 3: return std::numeric_limits<T>::denorm_min();
    case 4: return in.ConsumeFloatingPoint<T>();
    default: return in.ConsumeFloatingPointInRange<T>(T(-0.5), T(1.5));
  }
}

#ifdef BRIM_FUZZ_VST
#include "AEffect.h"

inline VstIntPtr VSTCALLBACK fuzzHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

extern "C" AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster);
#endif
