#pragma once
// Whole blocks through an engine, as the bindings hand them over. Every frame
// reads its inputs before it writes, so outputs may alias inputs (in place or
// crossed).

#include <cstdint>

#include "DistanceEngine.h"

namespace brimvolerant {

// Any frame count a host can hand over is one block: the counting inside is
// wide enough for all of them, so no caller cuts a block into pieces.

// Stereo, 32-bit samples: guarded, filtered, dithered.
void processStereo32(StereoEngine& engine, float hostRate, float distance, const float* inLeft,
                     const float* inRight, float* outLeft, float* outRight, uint32_t frames);

// Stereo, 64-bit samples: no dither, but the generators advance just the same.
void processStereo64(StereoEngine& engine, float hostRate, float distance, const double* inLeft,
                     const double* inRight, double* outLeft, double* outRight, uint32_t frames);

// One channel, every stride-th sample, with the extended-precision dither.
void processMono(MonoEngine& engine, double hostRate, float distance, const float* source,
                 float* destination, uint32_t frames, uint32_t stride);

}  // namespace brimvolerant
