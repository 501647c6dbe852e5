#pragma once
// The plug-in's one knob, "Distnce", as every format shows it: its range and
// default (from the identity), what a stored value is clamped to, how a host's
// double becomes the float the engine reads, and its normalised form.

#include "BrimvolerantIdentity.h"

namespace brim::core {

inline constexpr float kKnobMin = brim::identity::kParameterMin;
inline constexpr float kKnobMax = brim::identity::kParameterMax;
inline constexpr float kKnobDefault = brim::identity::kParameterDefault;
static_assert(kKnobMin < kKnobMax && kKnobMin <= kKnobDefault && kKnobDefault <= kKnobMax);

// A value restored from saved state: not a number or below the range is the
// minimum, above it the maximum. Values set through a parameter path are
// stored as they come, without this.
float clampStored(float value);

// A host's double as the float the knob holds, narrowed the IEEE way: beyond
// the float range it becomes an infinity rather than an undefined conversion.
float narrowValue(double value);

// The plain value as 0..1 over the range, and back; neither clamps. Over the
// range 0 to 1 both are exact identities.
double toNormalised(double plain);
double fromNormalised(double normalised);

}  // namespace brim::core
