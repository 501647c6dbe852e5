#include "BlockProcessing.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "DitherGenerator.h"
#include "StageCascadeAvx2.h"
#include "TickSteps.h"

namespace brimvolerant {

namespace detail {

// The block functions work on the engine's fields directly: a block is run in
// three passes over chunks of frames (clock, guard and generators; the stage
// cascade over all ticks of the chunk at once; interpolation and output), which
// gives the same arithmetic in the same order per value as frame by frame.
struct BlockAccess {
  template <int Channels>
  static EngineState<Channels>& state(DistanceEngine<Channels>& engine) {
    return engine.state_;
  }
  template <int Channels>
  static const BlockParameters& block(const DistanceEngine<Channels>& engine) {
    return engine.block_;
  }
};

}  // namespace detail

namespace {

constexpr int kChunkFrames = 256;
constexpr int kFewTicks = 2;
// Below this many frames the passes cost more than they save: frame by frame.
constexpr int kFewFrames = 4;

template <int Channels>
struct Chunk {
  alignas(16) double carry[kChunkFrames * Channels];
  float phase[kChunkFrames];
  bool ticks[kChunkFrames];
  uint32_t dither[kChunkFrames][Channels];
};

// The generators' final states of one frame, in the order of the direct form.
inline void stepGenerators(uint32_t (&states)[1]) { states[0] = nextDitherState(states[0]); }
// The separation step fires about every other frame, so it is selected rather
// than branched on.
inline void stepGenerators(uint32_t (&states)[2]) {
  const uint32_t left = nextDitherState(states[0]);
  const uint32_t right = nextDitherState(states[1]);
  const uint32_t again = nextDitherState(right);
  const uint32_t close = static_cast<uint32_t>(left - right < kSeparationDistance) |
                         static_cast<uint32_t>(right - left < kSeparationDistance);
  const uint32_t mask = 0u - close;
  states[0] = left;
  states[1] = (again & mask) | (right & ~mask);
}

// Only an output of exactly zero (or one that is not finite, where the library
// decides) can be changed by the dither; everything else is stored as it is.
inline bool ditherCanChange(float out) {
  const float magnitude = std::fabs(out);
  return !(magnitude > 0.0f && magnitude <= FLT_MAX);
}

inline float dithered32(float out, uint32_t state) {
  if (ditherCanChange(out)) [[unlikely]] {
    return static_cast<float>(applyDither(static_cast<double>(out), state));
  }
  return out;
}

inline float ditheredExtended(float out, uint32_t state) {
  if (ditherCanChange(out)) [[unlikely]] {
    return applyDitherExtended(out, state);
  }
  return out;
}

// What a block carries from frame to frame outside the stage cascade, held
// locally while the block runs and stored back at its end.
template <int Channels>
struct Running {
  uint32_t states[Channels];
  float previous[Channels];
  float current[Channels];
  float preAverage[Channels];
  float phase;

  explicit Running(const EngineState<Channels>& st) : phase(st.phase) {
    for (int c = 0; c < Channels; ++c) {
      preAverage[c] = st.preAverage[c];
      states[c] = st.ditherState[c];
      previous[c] = st.previousOut[c];
      current[c] = st.currentOut[c];
    }
  }

  void store(EngineState<Channels>& st) const {
    for (int c = 0; c < Channels; ++c) {
      st.preAverage[c] = preAverage[c];
      st.ditherState[c] = states[c];
      st.previousOut[c] = previous[c];
      st.currentOut[c] = current[c];
    }
    st.phase = phase;
  }
};

// The per-frame constants of a block.
struct BlockConstants {
  BlockParameters block;
  int32_t count;
  float fraction;
  float dryWeight;
  bool cascadeRuns;
  CascadePath path;

  explicit BlockConstants(const BlockParameters& parameters)
      : block(parameters),
        count(parameters.stageCount),
        fraction(parameters.stageFraction),
        dryWeight(1.0f - parameters.stageFraction),
        cascadeRuns(parameters.stageCount >= 1 && parameters.stageCount <= kStageCapacity),
        path(cascadePath()) {}
};

// First pass over a chunk of n frames from `done`: the clock, the input guard
// and the generators; each tick's crossfaded input goes into chunk.carry.
// Returns the number of ticks.
template <int Channels, typename Read>
int clockPass(Chunk<Channels>& chunk, int64_t done, int n, const BlockConstants& k, Running<Channels>& running,
              Read& read) {
  // A local copy stays in registers; the chunk's stores cannot alias it.
  Running<Channels> r = running;
  int ticks = 0;
  for (int i = 0; i < n; ++i) {
    double guarded[Channels];
    {
      double x[Channels];
      read(done + i, x);
      for (int c = 0; c < Channels; ++c) guarded[c] = guardInput(x[c], r.states[c]);
    }
    stepGenerators(r.states);
    for (int c = 0; c < Channels; ++c) chunk.dither[i][c] = r.states[c];

    r.phase = r.phase + k.block.rateStep;
    const bool ticked = tick::due(r.phase);
    if (ticked) {
      for (int c = 0; c < Channels; ++c) {
        chunk.carry[ticks * Channels + c] = tick::crossfade(r.preAverage[c], guarded[c], k.fraction, k.dryWeight);
      }
      ++ticks;
      r.phase = 0.0f;
    }
    chunk.ticks[i] = ticked;
    chunk.phase[i] = r.phase;
  }
  running = r;
  return ticks;
}

// Second pass: the stage cascade over all the chunk's ticks; each carry becomes
// that tick's output.
template <int Channels>
void cascadePass(EngineState<Channels>& st, Chunk<Channels>& chunk, int ticks, const BlockConstants& k) {
  if (ticks == 0) return;
  if (st.primedStages < k.count) {
    for (int c = 0; c < Channels; ++c) tick::prime(st.stages[c], st.primedStages, chunk.carry[c]);
    st.primedStages = k.count;
  }
  if (k.cascadeRuns && ticks <= kFewTicks) {
    // Too few ticks to overlap: one folded chain per tick.
    for (int t = 0; t < ticks; ++t) {
      cascade::runTickLanes<Channels>(st.stages, k.count, chunk.carry + t * Channels);
    }
  } else if (k.cascadeRuns) {
    cascade::runCascadeOn<Channels>(k.path, st.stages, k.count, chunk.carry, ticks);
  }
}

// Third pass where every frame ticks: frame i runs from tick result i - 1 to
// tick result i, so the frames are independent and the interpolation runs
// across them (in vectors where the compiler can).
template <int Channels, typename Write>
[[gnu::noinline]] Running<Channels> outputPassEveryTick(const Chunk<Channels>& chunk, int64_t done,
                                                        int n, Running<Channels> running,
                                                        Write write) {
  // Per channel the outputs before the chunk, then each tick's result rounded
  // to single precision; and the chunk's outputs.
  float results[Channels][kChunkFrames + 2];
  float outputs[Channels][kChunkFrames];
  for (int c = 0; c < Channels; ++c) {
    float* held = results[c];
    held[0] = running.previous[c];
    held[1] = running.current[c];
    for (int t = 0; t < n; ++t) held[t + 2] = static_cast<float>(chunk.carry[t * Channels + c]);
    float* out = outputs[c];
    for (int i = 0; i < n; ++i) out[i] = tick::interpolate(held[i + 1], held[i + 2], chunk.phase[i]);
    running.previous[c] = held[n];
    running.current[c] = held[n + 1];
  }
  for (int i = 0; i < n; ++i) {
    float out[Channels];
    for (int c = 0; c < Channels; ++c) out[c] = outputs[c][i];
    write(done + i, out, chunk.dither[i]);
  }
  return running;
}

// Third pass: interpolation between tick outputs, and the frames written.
template <int Channels, typename Write>
void outputPassStepwise(const Chunk<Channels>& chunk, int64_t done, int n,
                                          Running<Channels>& running, Write& write) {
  Running<Channels> r = running;
  int t = 0;
  for (int i = 0; i < n; ++i) {
    if (chunk.ticks[i]) {
      for (int c = 0; c < Channels; ++c) {
        r.previous[c] = r.current[c];
        r.current[c] = static_cast<float>(chunk.carry[t * Channels + c]);
      }
      ++t;
    }
    float out[Channels];
    for (int c = 0; c < Channels; ++c) {
      out[c] = tick::interpolate(r.previous[c], r.current[c], chunk.phase[i]);
    }
    write(done + i, out, chunk.dither[i]);
  }
  running = r;
}

template <int Channels, typename Write>
void outputPass(const Chunk<Channels>& chunk, int64_t done, int n, int ticks,
                Running<Channels>& running, Write& write) {
  if (ticks == n) {
    // By value, so that nothing of the stepwise loop's has its address taken.
    running = outputPassEveryTick(chunk, done, n, running, write);
  } else {
    outputPassStepwise(chunk, done, n, running, write);
  }
}

// read(i, x) fetches frame i's inputs widened to double; write(i, out, states)
// stores frame i. All inputs of a chunk are read before any of its outputs are
// written, which the callers only do where no output can reach a later input.
template <int Channels, typename Read, typename Write>
void runBlock(DistanceEngine<Channels>& engine, int64_t frames, Read read, Write write) {
  EngineState<Channels>& st = detail::BlockAccess::state(engine);
  const BlockConstants constants(detail::BlockAccess::block(engine));
  Running<Channels> running(st);
  Chunk<Channels> chunk;
  for (int64_t done = 0; done < frames;) {
    const int n = static_cast<int>(frames - done < kChunkFrames ? frames - done : kChunkFrames);
    const int ticks = clockPass(chunk, done, n, constants, running, read);
    cascadePass(st, chunk, ticks, constants);
    outputPass(chunk, done, n, ticks, running, write);
    done += n;
  }
  running.store(st);
}

// True when writing `out` (count elements apart by stride) can change an
// element of `in` that a later frame reads; the frame-by-frame path then keeps
// the direct form's order of reads and writes.
bool laterReadOverwritten(const void* out, const void* in, size_t elementSize, uint64_t frames,
                          uint64_t stride) {
  if (frames < 2) return false;
  const uintptr_t o = reinterpret_cast<uintptr_t>(out);
  const uintptr_t i = reinterpret_cast<uintptr_t>(in);
  const uint64_t step = stride * elementSize;
  if (o == i) return step == 0;
  const uint64_t span = (frames - 1) * step + elementSize;
  const uint64_t gap = o > i ? o - i : i - o;
  if (gap >= span) return false;
  // Whole elements apart: frame k's write meets frame j's read only where
  // out - in = (j - k) * step, which is later only for a positive difference.
  // A write that lands across elements is taken as meeting a later read.
  if (gap % elementSize != 0) return true;
  if (o < i) return false;
  return step == 0 || (gap % step == 0 && gap / step < frames);
}

template <typename Sample>
bool stereoNeedsFramewise(const Sample* inLeft, const Sample* inRight, const Sample* outLeft,
                          const Sample* outRight, uint32_t frames) {
  const uint64_t n = frames;
  for (const Sample* out : {outLeft, outRight}) {
    for (const Sample* in : {inLeft, inRight}) {
      if (laterReadOverwritten(out, in, sizeof(Sample), n, 1)) return true;
    }
  }
  return false;
}

void stereo32Framewise(StereoEngine& engine, const float* inLeft, const float* inRight,
                       float* outLeft, float* outRight, uint32_t frames) {
  uint32_t& left = engine.ditherState(0);
  uint32_t& right = engine.ditherState(1);
  for (size_t i = 0; i < frames; ++i) {
    const double guarded[2] = {guardInput(static_cast<double>(inLeft[i]), left),
                               guardInput(static_cast<double>(inRight[i]), right)};
    float out[2];
    engine.stepFrame(guarded, out);
    left = nextDitherState(left);
    const float ditheredLeft = dithered32(out[0], left);
    right = separateRightState(left, nextDitherState(right));
    outLeft[i] = ditheredLeft;
    outRight[i] = dithered32(out[1], right);
  }
}

void stereo64Framewise(StereoEngine& engine, const double* inLeft, const double* inRight,
                       double* outLeft, double* outRight, uint32_t frames) {
  uint32_t& left = engine.ditherState(0);
  uint32_t& right = engine.ditherState(1);
  for (size_t i = 0; i < frames; ++i) {
    const double guarded[2] = {guardInput(inLeft[i], left), guardInput(inRight[i], right)};
    float out[2];
    engine.stepFrame(guarded, out);
    left = nextDitherState(left);
    right = separateRightState(left, nextDitherState(right));
    outLeft[i] = static_cast<double>(out[0]);
    outRight[i] = static_cast<double>(out[1]);
  }
}

void monoFramewise(MonoEngine& engine, const float* source, float* destination, uint32_t frames,
                   uint32_t stride) {
  uint32_t& state = engine.ditherState(0);
  for (uint32_t k = 0; k < frames; ++k) {
    const size_t at = static_cast<size_t>(k) * stride;
    const double guarded[1] = {guardInput(static_cast<double>(source[at]), state)};
    float out[1];
    engine.stepFrame(guarded, out);
    state = nextDitherState(state);
    destination[at] = ditheredExtended(out[0], state);
  }
}

}  // namespace

void processStereo32(StereoEngine& engine, float hostRate, float distance, const float* inLeft,
                     const float* inRight, float* outLeft, float* outRight, uint32_t frames) {
  engine.beginBlock(static_cast<double>(hostRate), distance);
  if (frames == 0) return;
  if (frames < static_cast<uint32_t>(kFewFrames) || stereoNeedsFramewise(inLeft, inRight, outLeft, outRight, frames)) {
    stereo32Framewise(engine, inLeft, inRight, outLeft, outRight, frames);
    return;
  }
  runBlock<2>(
      engine, frames,
      [=](int64_t i, double(&x)[2]) {
        x[0] = static_cast<double>(inLeft[i]);
        x[1] = static_cast<double>(inRight[i]);
      },
      [=](int64_t i, const float(&out)[2], const uint32_t(&states)[2]) {
        outLeft[i] = dithered32(out[0], states[0]);
        outRight[i] = dithered32(out[1], states[1]);
      });
}

void processStereo64(StereoEngine& engine, float hostRate, float distance, const double* inLeft,
                     const double* inRight, double* outLeft, double* outRight, uint32_t frames) {
  engine.beginBlock(static_cast<double>(hostRate), distance);
  if (frames == 0) return;
  if (frames < static_cast<uint32_t>(kFewFrames) || stereoNeedsFramewise(inLeft, inRight, outLeft, outRight, frames)) {
    stereo64Framewise(engine, inLeft, inRight, outLeft, outRight, frames);
    return;
  }
  runBlock<2>(
      engine, frames,
      [=](int64_t i, double(&x)[2]) {
        x[0] = inLeft[i];
        x[1] = inRight[i];
      },
      [=](int64_t i, const float(&out)[2], const uint32_t(&)[2]) {
        outLeft[i] = static_cast<double>(out[0]);
        outRight[i] = static_cast<double>(out[1]);
      });
}

void processMono(MonoEngine& engine, double hostRate, float distance, const float* source,
                 float* destination, uint32_t frames, uint32_t stride) {
  engine.beginBlock(hostRate, distance);
  if (frames == 0) return;
  if (frames < static_cast<uint32_t>(kFewFrames) ||
      laterReadOverwritten(destination, source, sizeof(float), frames, stride)) {
    monoFramewise(engine, source, destination, frames, stride);
    return;
  }
  const size_t step = stride;
  runBlock<1>(
      engine, frames,
      [=](int64_t k, double(&x)[1]) {
        x[0] = static_cast<double>(source[static_cast<size_t>(k) * step]);
      },
      [=](int64_t k, const float(&out)[1], const uint32_t(&states)[1]) {
        destination[static_cast<size_t>(k) * step] = ditheredExtended(out[0], states[0]);
      });
}

}  // namespace brimvolerant
