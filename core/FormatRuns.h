#pragma once
// Which internal clock and which output dither each format runs: the engine
// names clocks and precisions, this says who takes which.

#include "DistanceEngine.h"

namespace brim::core {

enum class Dither {
  // 32-bit output with the term computed in double precision.
  Double,
  // The term carried in long double (the mono, strided block).
  Extended,
};

struct FormatRun {
  double baseRate;
  Dither dither;
};

inline constexpr FormatRun kVst2Run{brimvolerant::kBaseRate44k1, Dither::Double};
inline constexpr FormatRun kClapRun{brimvolerant::kBaseRate44k1, Dither::Double};
inline constexpr FormatRun kLv2Run{brimvolerant::kBaseRate44k1, Dither::Double};
inline constexpr FormatRun kWebRun{brimvolerant::kBaseRate44k1, Dither::Double};
inline constexpr FormatRun kVst3Run{brimvolerant::kBaseRate44k1, Dither::Double};
inline constexpr FormatRun kAudioUnitRun{brimvolerant::kBaseRate48k, Dither::Extended};

}  // namespace brim::core
