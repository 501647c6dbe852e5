#include "KnobText.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "DecimalText.h"
#include "Knob.h"

namespace brim::core {

namespace {

// Magnitudes this large have more integer digits than a knob's text holds:
// they are shown as d.dde+NN, three significant digits, truncated.
void writeScientific(double magnitude, bool negative, char* out, size_t& at) {
  int exponent = 0;
  double scale = 1.0;
  while (exponent < 308 && magnitude >= scale * 10.0) {
    scale *= 10.0;
    ++exponent;
  }
  const int digits = static_cast<int>(std::floor(magnitude / (scale / 100.0)));
  const int leading = digits / 100 > 9 ? 9 : digits / 100;
  if (negative) out[at++] = '-';
  out[at++] = static_cast<char>('0' + leading);
  out[at++] = '.';
  out[at++] = static_cast<char>('0' + (digits / 10) % 10);
  if (!negative) out[at++] = static_cast<char>('0' + digits % 10);
  out[at++] = 'e';
  out[at++] = '+';
  if (exponent >= 100) out[at++] = static_cast<char>('0' + exponent / 100);
  out[at++] = static_cast<char>('0' + (exponent / 10) % 10);
  out[at++] = static_cast<char>('0' + exponent % 10);
}

}  // namespace

void knobText(float value, char* text, int limit) {
  if (!text) return;
  if (limit < 0) limit = 0;
  if (limit > kLongestText) limit = kLongestText;
  char out[2 * kLongestText] = {};
  size_t at = 0;
  const double exact = static_cast<double>(value);
  const bool negative = exact < 0.0;
  const double magnitude = std::fabs(exact);

  if (std::isnan(exact)) {
    std::memcpy(out, "nan", 3);
  } else if (std::isinf(exact)) {
    std::memcpy(out, negative ? "-inf" : "inf", negative ? 4 : 3);
  } else if (magnitude >= 1.0e7) {
    writeScientific(magnitude, negative, out, at);
  } else {
    // Below 1e7 the integer part fits an int, and every step below is exact:
    // the fraction of a float has at most 24 significant bits, and each of the
    // at most ten multiplications by ten adds fewer than 2.4 more.
    const double whole = std::trunc(magnitude);
    double fraction = magnitude - whole;
    char digits[8];
    int count = 0;
    int integer = static_cast<int>(whole);
    do {
      digits[count++] = static_cast<char>('0' + integer % 10);
      integer /= 10;
    } while (integer > 0);
    if (negative) out[at++] = '-';
    while (count > 0) out[at++] = digits[--count];
    out[at++] = '.';
    while (at < static_cast<size_t>(limit)) {
      fraction *= 10.0;
      const double digit = std::floor(fraction);
      fraction -= digit;
      out[at++] = static_cast<char>('0' + static_cast<int>(digit));
    }
  }
  const size_t kept = std::strlen(out) < static_cast<size_t>(limit) ? std::strlen(out) : static_cast<size_t>(limit);
  std::memcpy(text, out, kept);
  std::memset(text + kept, 0, static_cast<size_t>(limit) - kept + 1);
}

std::optional<double> parseKnobText(const char* text) noexcept {
  if (!text) return std::nullopt;
  const char* begin = text;
  while (*begin == ' ') ++begin;
  const char* end = begin + std::strlen(begin);
  while (end > begin && end[-1] == ' ') --end;
  const std::optional<double> read = parseDecimal(std::string_view(begin, static_cast<size_t>(end - begin)));
  if (!read) return std::nullopt;
  const double parsed = *read;
  const auto low = static_cast<double>(kKnobMin);
  const auto high = static_cast<double>(kKnobMax);
  return parsed < low ? low : parsed > high ? high : parsed;
}

}  // namespace brim::core
