#pragma once
// The cascade pass of a chunk, on the path chosen for the process. Internal to
// the engine.

#include <cstdint>

#include "CascadePath.h"
#include "StageCascade.h"
#include "StageCascadeAvx512.h"

// GCC and Clang on x86 compile the 256-bit form by a target pragma in its
// own file; everything else runs the 128-bit or the plain lanes.
#if BRIM_LANES_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define BRIM_CASCADE_AVX2 1
#else
#define BRIM_CASCADE_AVX2 0
#endif

namespace brimvolerant::cascade {

#if BRIM_CASCADE_AVX2
// The top stages of the cascade on 256-bit vectors, as far as they pay
// (StageCascadeAvx2.cpp), carried folded as runStagesFrom takes them; returns
// the highest stage left for it (-1 for none). Only for a processor with AVX2
// and a system that saves its registers.
template <int Channels>
int runGroupsAvx2(float (*stages)[kMaxStages], int32_t count, double* carry, int ticks);
#endif

template <int Channels>
inline void runCascadeOn(CascadePath path, float (*stages)[kMaxStages], int32_t count,
                         double* carry, int ticks) {
#if BRIM_CASCADE_AVX512
  // Chunks with too little work take the 256-bit groups.
  if (path == CascadePath::Avx512 && avx512Pays(count, ticks)) {
    runCascadeAvx512<Channels>(stages, count, carry, ticks);
    return;
  }
#endif
#if BRIM_CASCADE_AVX2
  if (path == CascadePath::Avx2 || path == CascadePath::Avx512) {
    if (ticks <= 0) return;
    const int top = runGroupsAvx2<Channels>(stages, count, carry, ticks);
    runStagesFrom<Channels>(stages, count, top, carry, ticks);
    unfoldCarry<Channels>(count, carry, ticks);
    return;
  }
#else
  (void)path;
#endif
  runCascade<Channels>(stages, count, carry, ticks);
}

}  // namespace brimvolerant::cascade
