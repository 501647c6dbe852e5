/*
 * Carries host frames onto a fixed internal clock, filters them on each tick and interpolates back
 * to the host rate. beginBlock turns host rate and distance into the block's step, stage count and
 * fraction; stepFrame then advances the phase each frame and runs a tick when one is due. Channels
 * share that phase but keep their own filter states, outputs and dither seeds. beginBlock must
 * come before the first stepFrame, since the default step of 0 leaves the phase at rest.
 */
#include "DistanceEngine.h"

#include <cmath>

#include "DitherGenerator.h"
#include "StageCascade.h"
#include "TickSteps.h"

namespace brimvolerant {
namespace {

constexpr float kDistanceScale = 7.28f;
// The largest float below 2^31: the highest stage count a float-to-int32
// conversion can take without leaving the integer range.
constexpr float kLargestStageSquare = 2147483520.0f;

}  // namespace

BlockParameters computeBlockParameters(double baseRate, double hostRate, float distance) {
  BlockParameters block;
  // A rate of 0 ticks every frame; a negative or NaN rate is taken as 0 so the
  // clock can never run backwards or stop for good.
  if (hostRate > 0.0) {
    // Internal ticks per host frame: base 48000 on a 96000 host gives 0.5.
    block.rateStep = static_cast<float>(1.0 / (hostRate * (1.0 / baseRate)));
  } else {
    block.rateStep = INFINITY;
  }

  if (std::isnan(distance)) {
    distance = 0.0f;
  }
  // Squaring drops the sign; distance 1.0 gives about 52.998, so 52 stages and a fraction of
  // 0.998.
  const float scaled = distance * kDistanceScale;
  float square = scaled * scaled;
  if (!(square < 2147483648.0f)) {
    square = kLargestStageSquare;
  }
  block.stageCount = static_cast<int32_t>(square);
  block.stageFraction = square - static_cast<float>(block.stageCount);
  return block;
}

template <int Channels>
DistanceEngine<Channels>::DistanceEngine(double baseRate)
    : baseRate_(baseRate), reciprocalBaseRate_(1.0 / baseRate) {
  reset();
}

template <int Channels>
DistanceEngine<Channels>::DistanceEngine(double baseRate, const Seeds& seeds)
    : baseRate_(baseRate), reciprocalBaseRate_(1.0 / baseRate) {
  reset(seeds);
}

template <int Channels>
void DistanceEngine<Channels>::reset() {
  Seeds seeds;
  for (auto& seed : seeds) {
    seed = seedDitherState();
  }
  reset(seeds);
}

template <int Channels>
void DistanceEngine<Channels>::reset(const Seeds& seeds) {
  // This clears the dither states too, so the seeds must be written after it; block_ keeps its
  // parameters.
  state_ = EngineState<Channels>{};
  for (int c = 0; c < Channels; ++c) {
    state_.ditherState[c] = seeds[c];
  }
}

template <int Channels>
void DistanceEngine<Channels>::beginBlock(double hostRate, float distance) {
  block_ = computeBlockParameters(baseRate_, hostRate, distance);
}

template <int Channels>
void DistanceEngine<Channels>::tick(const double (&guarded)[Channels]) {
  const int32_t primed = state_.primedStages;
  const int32_t count = block_.stageCount;
  const float fraction = block_.stageFraction;
  const float dryWeight = 1.0f - fraction;
  alignas(16) double result[Channels];

  for (int c = 0; c < Channels; ++c) {
    result[c] = tick::crossfade(state_.preAverage[c], guarded[c], fraction, dryWeight);
    if (primed < count) tick::prime(state_.stages[c], primed, result[c]);
  }
  // The channels are independent, so their cascades run side by side.
  if (count >= 1 && count <= kStageCapacity) {
    // A count past 52 skips the cascade, which would otherwise index beyond the stage arrays.
    cascade::runTickLanes<Channels>(state_.stages, count, result);
  }

  // The mark only rises between resets, so a stage dropped by a smaller count later resumes from
  // its old state.
  if (primed < count) {
    state_.primedStages = count;
  }
  for (int c = 0; c < Channels; ++c) {
    state_.previousOut[c] = state_.currentOut[c];
    state_.currentOut[c] = static_cast<float>(result[c]);
  }
  // Zeroed rather than reduced, because an infinite step would otherwise stay in the phase.
  state_.phase = 0.0f;
}

// A frame's input matters only if that frame ticks; other frames just move between the last two
// results.
template <int Channels>
void DistanceEngine<Channels>::stepFrame(const double (&guarded)[Channels], float (&out)[Channels]) {
  state_.phase = state_.phase + block_.rateStep;
  if (tick::due(state_.phase)) {
    tick(guarded);
  }
  const float phase = state_.phase;
  for (int c = 0; c < Channels; ++c) {
    out[c] = tick::interpolate(state_.previousOut[c], state_.currentOut[c], phase);
  }
}

template class DistanceEngine<1>;
template class DistanceEngine<2>;

}  // namespace brimvolerant
