#pragma once
// The whole cascade of a chunk on 512-bit vectors (StageCascadeAvx512.cpp).
// Internal to the engine.

#include <cstdint>

#include "StageCascade.h"

// 64-bit x86 only: its 32 vector registers hold every stage state of a
// chunk; the eight of 32-bit code would spill them on every tick. Not on
// macOS, which turns the 512-bit state on in XCR0 only once a thread has
// used it, so the check would never choose the path there.
#if BRIM_LANES_SSE2 && defined(__GNUC__) && defined(__x86_64__) && !defined(__APPLE__)
#define BRIM_CASCADE_AVX512 1
#else
#define BRIM_CASCADE_AVX512 0
#endif

namespace brimvolerant::cascade {

// Whether a chunk has work enough for the 512-bit form: its bands (eight of
// both channels, or sixteen of one) fill and drain once per chunk, which pays
// only over enough ticks times stages beyond the first eight. 400 is where a
// processor with full-width 512-bit units broke even with the 256-bit groups.
inline bool avx512Pays(int32_t count, int ticks) {
  constexpr int kLeastWork = 400;
  return ticks >= 3 && ticks * (count - 8) >= kLeastWork;
}

#if BRIM_CASCADE_AVX512
// Runs `ticks` successive ticks through stages count - 1 .. 0 (1 <= count <=
// 52) as the definition has them, unfolded: carry holds each tick's cascade
// input and receives its result, per channel. Only for a processor with
// AVX-512 F, DQ and VL and a system that saves its registers.
template <int Channels>
void runCascadeAvx512(float (*stages)[kMaxStages], int32_t count, double* carry, int ticks);
#endif

}  // namespace brimvolerant::cascade
