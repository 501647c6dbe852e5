#pragma once
// Decimal text to the nearest double, the same on every target (some C++
// libraries have no floating-point from_chars): the general format of
// std::from_chars, correctly rounded, ties to even.

#include <optional>
#include <string_view>

namespace brim::core {

// The whole text must be the number: an optional '-', digits with at most one
// point (at least one digit), and an optional exponent. Nothing for any other
// text, for values beyond the double range, and for values that round to zero
// although a digit is not zero (as std::from_chars reports them); infinities
// and NaN are not read either. Allocates nothing and never throws: hosts reach
// it through C entries.
std::optional<double> parseDecimal(std::string_view text) noexcept;

}  // namespace brim::core
