#pragma once
// Float samples to integers for integer output formats: rounding to nearest
// (ties to even), optional TPDF dither, and saturation at full scale. Both
// codecs use this, so every build writes the same integers.

#include <cmath>
#include <cstdint>

#include "AudioFile.h"

namespace brimrender {

class SampleQuantizer {
 public:
  // bits: 8 to 32.
  SampleQuantizer(int bits, Dither dither)
      : scale_(std::ldexp(1.0, bits - 1)),
        max_(std::ldexp(1.0, bits - 1) - 1.0),
        min_(-std::ldexp(1.0, bits - 1)),
        dither_(dither) {}

  // The integer, in -2^(bits-1) .. 2^(bits-1)-1.
  int32_t operator()(double x) {
    if (std::isnan(x)) {
      return 0;
    }
    double v = x * scale_;
    if (dither_ == Dither::Tpdf) {
      v += uniform() - uniform();
    }
    v = std::nearbyint(v);
    if (v > max_) {
      ++clipped_;
      v = max_;
    } else if (v < min_) {
      ++clipped_;
      v = min_;
    }
    return static_cast<int32_t>(v);
  }

  int64_t clipped() const { return clipped_; }

 private:
  // xorshift64*, fixed seed: a dithered render is the same every time, and
  // the C library's rand(), from which the plug-in seeds itself, is left alone.
  double uniform() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<double>((state_ * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
  }

  double scale_, max_, min_;
  Dither dither_;
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
  int64_t clipped_ = 0;
};

}  // namespace brimrender
