#pragma once
// Whole blocks through an engine, as the bindings hand them over. Every frame
// reads its inputs before it writes, so outputs may alias inputs (in place or
// crossed).

#include <cstdint>

#include "DistanceEngine.h"

namespace brimvolerant {

// Stereo, 32-bit samples: guarded, filtered, dithered.
void processStereo32(StereoEngine& engine, float hostRate, float distance, const float* inLeft,
                     const float* inRight, float* outLeft, float* outRight, int32_t sampleFrames);

// Stereo, 64-bit samples: no dither, but the generators advance just the same.
void processStereo64(StereoEngine& engine, float hostRate, float distance, const double* inLeft,
                     const double* inRight, double* outLeft, double* outRight,
                     int32_t sampleFrames);

// One channel of an Audio Unit: every stride-th sample, dither in long double.
void processMono(MonoEngine& engine, double hostRate, float distance, const float* source,
                 float* destination, uint32_t frames, uint32_t stride);

}  // namespace brimvolerant
