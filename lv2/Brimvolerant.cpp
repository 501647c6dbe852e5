#include "Brimvolerant.h"

#include <algorithm>

#include "BlockProcessing.h"

namespace brimlv2 {

// A VST host hands the rate over as a float; the LV2 build narrows it the same
// way so both builds compute the same clock.
Brimvolerant::Brimvolerant(double sampleRate)
    : hostRate_(static_cast<float>(sampleRate)), engine_(brimvolerant::kVstBaseRate) {}

void Brimvolerant::connect(uint32_t port, void* data) {
  switch (port) {
    case kInLeft:
      inLeft_ = static_cast<const float*>(data);
      break;
    case kInRight:
      inRight_ = static_cast<const float*>(data);
      break;
    case kOutLeft:
      outLeft_ = static_cast<float*>(data);
      break;
    case kOutRight:
      outRight_ = static_cast<float*>(data);
      break;
    case kDistance:
      distance_ = static_cast<const float*>(data);
      break;
    default:
      break;
  }
}

// Nothing heard before the host switched the plug-in off comes back when it
// switches it on. The generators keep their state, as in the CLAP binding:
// reseeding would call rand() for noise far below hearing.
void Brimvolerant::activate() { engine_.reset({engine_.ditherState(0), engine_.ditherState(1)}); }

void Brimvolerant::run(uint32_t frames) {
  // Like the VST build with a null buffer: nothing read, written or advanced.
  if (!inLeft_ || !inRight_ || !outLeft_ || !outRight_ || !distance_) return;
  // Read once, as the VST build reads its parameter once per block; the
  // engine copes with any value (NaN, out of range) the host puts there.
  const float distance = *distance_;
  const float* inLeft = inLeft_;
  const float* inRight = inRight_;
  float* outLeft = outLeft_;
  float* outRight = outRight_;
  // The block function counts frames in 32 signed bits; pieces of a block at
  // one rate and one knob give the same samples as the whole.
  constexpr uint32_t kLargest = 1u << 30;
  do {
    const uint32_t part = std::min(frames, kLargest);
    brimvolerant::processStereo32(engine_, hostRate_, distance, inLeft, inRight, outLeft, outRight,
                                  static_cast<int32_t>(part));
    inLeft += part;
    inRight += part;
    outLeft += part;
    outRight += part;
    frames -= part;
  } while (frames > 0);
}

}  // namespace brimlv2
