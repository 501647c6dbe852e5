#include "Brimvolerant.h"

#include "BlockProcessing.h"
#include "FormatRuns.h"

namespace brimlv2 {

// A VST host hands the rate over as a float; the LV2 build narrows it the same
// way so both builds compute the same clock.
Brimvolerant::Brimvolerant(double sampleRate)
    : hostRate_(static_cast<float>(sampleRate)), engine_(brim::core::kLv2Run.baseRate) {}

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
  brimvolerant::processStereo32(engine_, hostRate_, *distance_, inLeft_, inRight_, outLeft_, outRight_, frames);
}

}  // namespace brimlv2
