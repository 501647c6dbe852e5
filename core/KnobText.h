#pragma once
// The knob as text: what hosts show for a value, and what a typed text means.

#include <optional>

namespace brim::core {

// The characters hosts show for the knob.
inline constexpr int kDisplayLength = 8;
// The longest text knobText writes (see below).
inline constexpr int kLongestText = 12;

// The value as decimal text of at most limit characters (limit is taken into
// 0..kLongestText): sign, integer digits, a point, then truncated decimals up
// to the limit. The exact binary value counts, not a rounded decimal; no
// locale is consulted. Magnitudes of 1e7 and more are shown as d.dde+NN, non-
// numbers as nan / inf. The rest of text up to index limit is zero-filled, so
// exactly limit + 1 bytes are written. A null text writes nothing.
void knobText(float value, char* text, int limit);

// A typed value: what knobText writes, or any plain decimal, with spaces
// around it. A value outside the range is taken to the nearer end, as a
// host's knob takes it; text that is no finite number gives nothing.
std::optional<double> parseKnobText(const char* text) noexcept;

}  // namespace brim::core
