#include "BlockProcessing.h"

#include "DitherGenerator.h"

namespace brimvolerant {

void processStereo32(StereoEngine& engine, float hostRate, float distance, const float* inLeft,
                     const float* inRight, float* outLeft, float* outRight, int32_t sampleFrames) {
  engine.beginBlock(static_cast<double>(hostRate), distance);
  uint32_t& left = engine.ditherState(0);
  uint32_t& right = engine.ditherState(1);
  for (int32_t i = 0; i < sampleFrames; ++i) {
    const double guarded[2] = {guardInput(static_cast<double>(inLeft[i]), left),
                               guardInput(static_cast<double>(inRight[i]), right)};
    float out[2];
    engine.stepFrame(guarded, out);
    left = nextDitherState(left);
    const double ditheredLeft = applyDither(static_cast<double>(out[0]), left);
    right = separateRightState(left, nextDitherState(right));
    const double ditheredRight = applyDither(static_cast<double>(out[1]), right);
    outLeft[i] = static_cast<float>(ditheredLeft);
    outRight[i] = static_cast<float>(ditheredRight);
  }
}

void processStereo64(StereoEngine& engine, float hostRate, float distance, const double* inLeft,
                     const double* inRight, double* outLeft, double* outRight, int32_t sampleFrames) {
  engine.beginBlock(static_cast<double>(hostRate), distance);
  uint32_t& left = engine.ditherState(0);
  uint32_t& right = engine.ditherState(1);
  for (int32_t i = 0; i < sampleFrames; ++i) {
    const double guarded[2] = {guardInput(inLeft[i], left), guardInput(inRight[i], right)};
    float out[2];
    engine.stepFrame(guarded, out);
    left = nextDitherState(left);
    right = separateRightState(left, nextDitherState(right));
    outLeft[i] = static_cast<double>(out[0]);
    outRight[i] = static_cast<double>(out[1]);
  }
}

void processMono(MonoEngine& engine, double hostRate, float distance, const float* source,
                 float* destination, uint32_t frames, uint32_t stride) {
  engine.beginBlock(hostRate, distance);
  uint32_t& state = engine.ditherState(0);
  for (uint32_t k = 0; k < frames; ++k) {
    const size_t at = static_cast<size_t>(k) * stride;
    const double guarded[1] = {guardInput(static_cast<double>(source[at]), state)};
    float out[1];
    engine.stepFrame(guarded, out);
    state = nextDitherState(state);
    destination[at] = applyDitherExtended(out[0], state);
  }
}

}  // namespace brimvolerant
