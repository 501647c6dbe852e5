#pragma once
// The LV2 face of the plug-in: four audio ports and "Distnce" over the same
// stereo engine as the VST build, at the same base rate of 44100 Hz.

#include <cstdint>

#include "DistanceEngine.h"

namespace brimlv2 {

enum Port : uint32_t {
  kInLeft = 0,
  kInRight = 1,
  kOutLeft = 2,
  kOutRight = 3,
  kDistance = 4,
  kPortCount = 5
};

class Brimvolerant {
 public:
  // Seeds both generators from rand(), left first, as the VST object does.
  explicit Brimvolerant(double sampleRate);

  void connect(uint32_t port, void* data);
  void run(uint32_t frames);
  // Clears the filter; the generators run on from their seeds.
  void activate();

 private:
  float hostRate_;
  const float* inLeft_ = nullptr;
  const float* inRight_ = nullptr;
  float* outLeft_ = nullptr;
  float* outRight_ = nullptr;
  const float* distance_ = nullptr;
  brimvolerant::StereoEngine engine_;
};

}  // namespace brimlv2
