#include "DecimalText.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace brim::core {

namespace {

// A non-negative integer in 32-bit limbs, least significant first: just what
// exact comparisons with a double's midpoints need.
class BigNumber {
 public:
  explicit BigNumber(uint64_t value = 0) {
    while (value != 0) {
      limbs_.push_back(static_cast<uint32_t>(value));
      value >>= 32;
    }
  }

  void multiplyAdd(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (uint32_t& limb : limbs_) {
      const uint64_t product = uint64_t{limb} * factor + carry;
      limb = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
  }

  void multiplyByPowerOfTen(int64_t power) {
    for (; power >= 9; power -= 9) multiplyAdd(1000000000u, 0);
    for (; power > 0; --power) multiplyAdd(10u, 0);
  }

  void shiftLeft(int64_t bits) {
    if (limbs_.empty() || bits <= 0) return;
    const auto whole = static_cast<size_t>(bits / 32);
    const auto part = static_cast<unsigned>(bits % 32);
    if (part != 0) {
      uint32_t carry = 0;
      for (uint32_t& limb : limbs_) {
        const uint32_t next = limb >> (32 - part);
        limb = (limb << part) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), whole, 0u);
  }

  friend int compare(const BigNumber& a, const BigNumber& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  std::vector<uint32_t> limbs_;
};

// More digits than any midpoint between doubles has: the rest only counts as
// "something beyond", which one more non-zero digit stands for.
constexpr size_t kKeptDigits = 800;
// Far more steps from the first guess than its few roundings can cost.
constexpr int kLongestWalk = 1000;
// Exponents are counted up to this far; beyond, every value is out of range.
constexpr int64_t kExponentLimit = 100000;

struct Decimal {
  bool negative = false;
  std::string digits;    // no leading or trailing zeros; empty for zero
  int64_t exponent = 0;  // value = digits * 10^exponent
};

std::optional<Decimal> readDecimal(std::string_view text) {
  Decimal d;
  size_t at = 0;
  if (at < text.size() && text[at] == '-') {
    d.negative = true;
    ++at;
  }
  bool anyDigit = false;
  bool dropped = false;
  int64_t shift = 0;
  auto take = [&](char c, bool fraction) {
    anyDigit = true;
    if (d.digits.empty() && c == '0') {
      if (fraction) --shift;
      return;
    }
    if (d.digits.size() < kKeptDigits) {
      d.digits.push_back(c);
      if (fraction) --shift;
    } else {
      dropped = dropped || c != '0';
      if (!fraction) ++shift;
    }
  };
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') take(text[at++], false);
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') take(text[at++], true);
  }
  if (!anyDigit) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    size_t e = at + 1;
    bool negativeExponent = false;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) negativeExponent = text[e++] == '-';
    if (e < text.size() && text[e] >= '0' && text[e] <= '9') {
      int64_t exponent = 0;
      while (e < text.size() && text[e] >= '0' && text[e] <= '9') {
        if (exponent < kExponentLimit) exponent = exponent * 10 + (text[e] - '0');
        ++e;
      }
      shift += negativeExponent ? -exponent : exponent;
      at = e;
    }
  }
  if (at != text.size()) return std::nullopt;
  if (dropped) {
    d.digits.push_back('1');
    --shift;
  }
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++shift;
  }
  d.exponent = shift;
  return d;
}

uint64_t bitsOf(double a) {
  uint64_t bits = 0;
  std::memcpy(&bits, &a, sizeof bits);
  return bits;
}

double fromBits(uint64_t bits) {
  double a = 0.0;
  std::memcpy(&a, &bits, sizeof a);
  return a;
}

// A finite a >= 0 as mantissa * 2^power exactly, where 2^power is a's unit in
// the last place. Read from the bits, so no maths library is needed.
void split(double a, uint64_t& mantissa, int64_t& power) {
  constexpr uint64_t kFraction = (uint64_t{1} << (DBL_MANT_DIG - 1)) - 1;
  const uint64_t bits = bitsOf(a);
  const auto biased = static_cast<int64_t>(bits >> (DBL_MANT_DIG - 1));
  mantissa = bits & kFraction;
  if (biased == 0) {
    power = DBL_MIN_EXP - DBL_MANT_DIG;
  } else {
    mantissa |= kFraction + 1;
    power = biased + DBL_MIN_EXP - DBL_MANT_DIG - 1;
  }
}

// The neighbours of a finite a >= 0 (the next one up of DBL_MAX is infinity).
double nextUp(double a) { return fromBits(bitsOf(a) + 1); }
double nextDown(double a) { return fromBits(bitsOf(a) - 1); }

// The sign of digits * 10^exponent minus the midpoint between a and the next
// double up (a + ulp / 2, also where that next one would be 2^1024), exactly.
int compareWithUpperMidpoint(const Decimal& d, double a) {
  uint64_t mantissa = 0;
  int64_t power = 0;
  split(a, mantissa, power);
  BigNumber midpoint(2 * mantissa + 1);
  --power;
  BigNumber value(0);
  for (const char c : d.digits) value.multiplyAdd(10u, static_cast<uint32_t>(c - '0'));
  if (d.exponent >= 0) {
    value.multiplyByPowerOfTen(d.exponent);
  } else {
    midpoint.multiplyByPowerOfTen(-d.exponent);
  }
  if (power >= 0) {
    midpoint.shiftLeft(power);
  } else {
    value.shiftLeft(-power);
  }
  return compare(value, midpoint);
}

bool oddMantissa(double a) { return (bitsOf(a) & 1u) != 0; }

// A first guess within a few units of the last place, from the leading digits.
double estimate(const Decimal& d) {
  uint64_t leading = 0;
  size_t used = 0;
  for (; used < d.digits.size() && used < 19; ++used) {
    leading = leading * 10 + static_cast<uint64_t>(d.digits[used] - '0');
  }
  int64_t power = d.exponent + static_cast<int64_t>(d.digits.size() - used);
  // Powers of ten up to 10^22 are exact doubles; a few roundings stay a few
  // units in the last place away.
  constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int64_t kLargest = 22;
  double value = static_cast<double>(leading);
  while (power > 0 && value <= DBL_MAX) {
    const int64_t step = power < kLargest ? power : kLargest;
    value *= kTens[step];
    power -= step;
  }
  while (power < 0) {
    const int64_t step = -power < kLargest ? -power : kLargest;
    value /= kTens[step];
    power += step;
  }
  return value;
}

}  // namespace

std::optional<double> parseDecimal(std::string_view text) {
  const std::optional<Decimal> read = readDecimal(text);
  if (!read) return std::nullopt;
  const Decimal& d = *read;
  if (d.digits.empty()) return d.negative ? -0.0 : 0.0;
  // The value lies in [10^(magnitude - 1), 10^magnitude).
  const int64_t magnitude = static_cast<int64_t>(d.digits.size()) + d.exponent;
  if (magnitude > DBL_MAX_10_EXP + 1) return std::nullopt;
  if (magnitude < DBL_MIN_10_EXP - DBL_DIG - 10) return std::nullopt;

  double a = estimate(d);
  if (!(a <= DBL_MAX)) a = DBL_MAX;
  // Walk to the double whose rounding interval holds the value; at a midpoint
  // the even mantissa wins. The guess is at most a few dozen steps away.
  for (int steps = 0;; ++steps) {
    if (steps > kLongestWalk) return std::nullopt;
    const int above = compareWithUpperMidpoint(d, a);
    if (above > 0 || (above == 0 && oddMantissa(a))) {
      if (a == DBL_MAX) return std::nullopt;
      a = nextUp(a);
      continue;
    }
    if (a > 0.0) {
      const double previous = nextDown(a);
      const int below = compareWithUpperMidpoint(d, previous);
      if (below < 0 || (below == 0 && oddMantissa(a))) {
        a = previous;
        continue;
      }
    }
    break;
  }
  if (a == 0.0) return std::nullopt;
  return d.negative ? -a : a;
}

}  // namespace brim::core
