// The engine as the browser's audio worklet drives it: one stereo instance with
// its own sample buffers, processed block by block through the same call the
// VST plug-in makes. Nothing here allocates after brim_create.

#include <cstdint>
#include <new>

#include "BlockProcessing.h"
#include "DistanceEngine.h"
#include "DitherGenerator.h"
#include "FormatRuns.h"

namespace {

using brimvolerant::StereoEngine;

// A render quantum is 128 frames today; a page may ask for more.
constexpr int32_t kMaxCapacity = 1 << 16;

struct WebInstance {
  WebInstance(uint32_t seedLeft, uint32_t seedRight, float* samples, int32_t frames)
      : engine(brim::core::kWebRun.baseRate, StereoEngine::Seeds{seedLeft, seedRight}),
        buffers(samples),
        capacity(frames) {}

  StereoEngine engine;
  float hostRate = 44100.0f;
  float distance = 0.0f;
  float* buffers;  // left in, right in, left out, right out; capacity frames each
  int32_t capacity;
};

}  // namespace

extern "C" {

// Null for a seed of 0 (its generator would stay at 0) or a capacity out of range.
WebInstance* brim_create(uint32_t seedLeft, uint32_t seedRight, int32_t capacity) {
  if (seedLeft == 0 || seedRight == 0 || capacity < 1 || capacity > kMaxCapacity) {
    return nullptr;
  }
  float* samples = new (std::nothrow) float[4 * static_cast<uint32_t>(capacity)]();
  if (samples == nullptr) {
    return nullptr;
  }
  WebInstance* instance = new (std::nothrow) WebInstance(seedLeft, seedRight, samples, capacity);
  if (instance == nullptr) {
    delete[] samples;
  }
  return instance;
}

void brim_destroy(WebInstance* instance) {
  if (instance != nullptr) {
    delete[] instance->buffers;
    delete instance;
  }
}

void brim_set_rate(WebInstance* instance, float hostRate) {
  if (instance != nullptr) {
    instance->hostRate = hostRate;
  }
}

// Where the knob lives: one float, read at the start of every block. The page
// writes it through a view of the module's memory rather than by a call,
// because a call with a float argument boxes the number on some JavaScript
// engines (Node.js 18 among them): an allocation per quantum.
float* brim_knob(WebInstance* instance) { return instance != nullptr ? &instance->distance : nullptr; }

// 0 and 1: left and right input; 2 and 3: left and right output.
float* brim_buffer(WebInstance* instance, int32_t index) {
  if (instance == nullptr || index < 0 || index > 3) {
    return nullptr;
  }
  return instance->buffers + static_cast<uint32_t>(index) * static_cast<uint32_t>(instance->capacity);
}

// One block of the instance's own buffers, at most its capacity; answers the frames done.
int32_t brim_process(WebInstance* instance, int32_t frames) {
  if (instance == nullptr) {
    return 0;
  }
  if (frames > instance->capacity) {
    frames = instance->capacity;
  }
  float* const buffers = instance->buffers;
  const uint32_t n = static_cast<uint32_t>(instance->capacity);
  brimvolerant::processStereo32(instance->engine, instance->hostRate, instance->distance, buffers, buffers + n,
                                buffers + 2 * n, buffers + 3 * n,
                                frames > 0 ? static_cast<uint32_t>(frames) : 0);
  return frames > 0 ? frames : 0;
}

// What the page shows beside the knob: the stages the engine takes for a value
// at a block start. Only the page's own thread asks, never the worklet, so the
// float argument may box.
int32_t brim_stage_count(float distance) {
  const double rate = brim::core::kWebRun.baseRate;
  return brimvolerant::computeBlockParameters(rate, rate, distance).stageCount;
}

// Seeds below this are drawn again, as the plug-ins' own seeding does.
uint32_t brim_seed_floor() { return brimvolerant::kSeedFloor; }

}  // extern "C"
