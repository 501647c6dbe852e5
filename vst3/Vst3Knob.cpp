/*
 * Converts the knob's value between a host's double, the engine's float, display text and four
 * state bytes. The functions keep no state of their own and can be called in any order. Text and
 * state bytes are brought into the parameter's range on the way in, but narrow only changes the
 * type, so a host's double needs clamp after it.
 */
#include "Vst3Knob.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "BrimvolerantIdentity.h"
#include "VstText.h"

namespace brimvst3::knob {

namespace id = brim::identity;

float narrow(double value) {
  // Casting a double outside float's range is undefined in C++, so 1e39 becomes infinity here
  // first. Not a number fails both tests and passes through the cast.
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

float clamp(float value) {
  // Not a number compares false with everything, so without isnan it would fall through and be
  // returned.
  if (std::isnan(value) || value < id::kParameterMin) return id::kParameterMin;
  return value > id::kParameterMax ? id::kParameterMax : value;
}

void toText(float value, char (&text)[kDisplayLength + 1]) { float2string(value, text, kDisplayLength); }

namespace {

#if __cpp_lib_to_chars >= 201611L
bool parseDecimal(const char* begin, const char* end, double& parsed) {
  const auto [stop, error] = std::from_chars(begin, end, parsed);
  // Requiring stop to reach the end refuses trailing characters, as in "0.5x".
  return error == std::errc() && stop == end;
}
#else
// Where the C++ library has no floating-point from_chars (the macOS slices'):
// [-]digits[.digits][e[+-]digits], correctly rounded while the digits fit in
// 53 bits and the power of ten is exact, as every knob value typed is.
bool parseDecimal(const char* p, const char* end, double& parsed) {
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  uint64_t digits = 0;
  int exponent = 0;
  bool any = false;
  auto take = [&](bool fraction) {
    for (; p < end && *p >= '0' && *p <= '9'; ++p, any = true) {
      // The limit is 900719925474099, so the largest result is 9007199254740989, still below 2^53
      // and exact as a double.
      if (digits < (1ull << 53) / 10) {
        digits = digits * 10 + static_cast<uint64_t>(*p - '0');
        exponent -= fraction;
      } else {
        // A dropped digit before the point still counts as a factor of ten; one after it changes
        // nothing.
        exponent += !fraction;
      }
    }
  };
  take(false);
  if (p < end && *p == '.') {
    ++p;
    take(true);
  }
  if (!any) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool down = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    int power = 0;
    // Tested after the sign, so both "1e" and "1e-" are refused.
    if (p == end) return false;
    // Digits are still consumed once power reaches 1000, but it stops growing, so a long exponent
    // cannot overflow the int.
    for (; p < end && *p >= '0' && *p <= '9'; ++p) power = power < 1000 ? power * 10 + (*p - '0') : power;
    exponent += down ? -power : power;
  }
  if (p != end) return false;
  double scale = 1.0;
  for (int i = 0; i < (exponent < 0 ? -exponent : exponent) && scale < 1e308; ++i) scale *= 10.0;
  // Divides by a power of ten instead of multiplying by an inexact fraction: "0.25" gives digits
  // 25 and exponent -2, hence 25 / 100.
  const double magnitude = exponent < 0 ? static_cast<double>(digits) / scale : static_cast<double>(digits) * scale;
  parsed = negative ? -magnitude : magnitude;
  return true;
}
#endif

}  // namespace

bool fromText(const char* text, double* value) {
  if (!text || !value) return false;
  const char* begin = text;
  while (*begin == ' ') ++begin;
  const char* end = begin + std::strlen(begin);
  while (end > begin && end[-1] == ' ') --end;
  double parsed = 0.0;
  // from_chars accepts "inf" and "nan", so the finite test refuses them. On failure *value is left
  // untouched.
  if (!parseDecimal(begin, end, parsed) || !std::isfinite(parsed)) return false;
  *value = parsed < id::kParameterMin ? id::kParameterMin : parsed > id::kParameterMax ? id::kParameterMax : parsed;
  return true;
}

void toState(float value, uint8_t (&bytes)[kStateSize]) {
  const auto bits = std::bit_cast<uint32_t>(value);
  // Shifting makes the byte order independent of the processor: 0.5f is 0x3F000000 and is stored
  // as 00 00 00 3F.
  for (int i = 0; i < kStateSize; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

float fromState(const uint8_t (&bytes)[kStateSize]) {
  uint32_t bits = 0;
  for (int i = 0; i < kStateSize; ++i) bits |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return clamp(std::bit_cast<float>(bits));
}

}  // namespace brimvst3::knob
