/*
 * Stateless conversions of the knob's value; none calls another, and only clampStored bounds its
 * result to the range.
 */
#include "Knob.h"

#include <cmath>
#include <limits>

namespace brim::core {

float clampStored(float value) {
  // NaN compares false with both bounds, so without the isnan test it would be returned unchanged.
  if (std::isnan(value) || value < kKnobMin) return kKnobMin;
  return value > kKnobMax ? kKnobMax : value;
}

float narrowValue(double value) {
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

double toNormalised(double plain) {
  // The header asserts kKnobMin < kKnobMax, so the divisor is not zero.
  return (plain - static_cast<double>(kKnobMin)) / (static_cast<double>(kKnobMax) - static_cast<double>(kKnobMin));
}

double fromNormalised(double normalised) {
  return static_cast<double>(kKnobMin) + normalised * (static_cast<double>(kKnobMax) - static_cast<double>(kKnobMin));
}

}  // namespace brim::core
