#include "DecimalText.h"

#include <cfloat>
#include <cstdint>
#include <cstring>

namespace brim::core {

namespace {

// More digits than any midpoint between doubles has: the rest only counts as
// "something beyond", which one more non-zero digit stands for.
constexpr size_t kKeptDigits = 800;
constexpr size_t kMostDigits = kKeptDigits + 1;
// Far more steps from the first guess than its few roundings can cost.
constexpr int kLongestWalk = 1000;
// Exponents are counted up to this far; beyond, every value is out of range.
constexpr int64_t kExponentLimit = 100000;
// The orders of magnitude a text may have and still be compared exactly: above
// is beyond DBL_MAX, below rounds to zero. Value = digits * 10^exponent lies in
// [10^(magnitude - 1), 10^magnitude), magnitude = digit count + exponent.
constexpr int64_t kHighestMagnitude = DBL_MAX_10_EXP + 1;
constexpr int64_t kLowestMagnitude = DBL_MIN_10_EXP - DBL_DIG - 10;

// The size of the numbers the exact comparison builds, every bound at its
// worst at once, so that their storage is fixed and nothing is allocated:
// hosts reach this reader through C entries, where it must not throw, not even
// when memory runs out.
constexpr auto kMostDigitCount = static_cast<int64_t>(kMostDigits);
constexpr int64_t kLowestExponent = kLowestMagnitude - kMostDigitCount;
// Half a unit in the last place, from the smallest denormal's to DBL_MAX's.
constexpr int64_t kLowestHalfUnit = DBL_MIN_EXP - DBL_MANT_DIG - 1;
constexpr int64_t kHighestHalfUnit = DBL_MAX_EXP - DBL_MANT_DIG - 1;
// 10^k < 2^bits, as log2(10) < 3.322.
constexpr int64_t bitsOfPowerOfTen(int64_t k) { return k * 3322 / 1000 + 1; }
// The digits (or digits * 10^exponent < 10^kHighestMagnitude), shifted up by
// at most -kLowestHalfUnit bits.
constexpr int64_t kValueBits =
    bitsOfPowerOfTen(kMostDigitCount > kHighestMagnitude ? kMostDigitCount : kHighestMagnitude) - kLowestHalfUnit;
// An odd number below 2^(DBL_MANT_DIG + 1), times at most 10^-kLowestExponent,
// shifted up by at most kHighestHalfUnit bits.
constexpr int64_t kMidpointBits = DBL_MANT_DIG + 1 + bitsOfPowerOfTen(-kLowestExponent) + kHighestHalfUnit;
constexpr size_t kLimbs = 150;
constexpr auto kLimbBits = static_cast<int64_t>(kLimbs * 32);
static_assert(kLimbBits >= kValueBits && kLimbBits >= kMidpointBits, "a compared number may not fit");

// A non-negative integer in 32-bit limbs, least significant first: just what
// exact comparisons with a double's midpoints need.
class BigNumber {
 public:
  explicit BigNumber(uint64_t value) {
    while (value != 0) {
      push(static_cast<uint32_t>(value));
      value >>= 32;
    }
  }

  void multiplyAdd(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (size_t i = 0; i < size_; ++i) {
      const uint64_t product = uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) push(static_cast<uint32_t>(carry));
  }

  void multiplyByPowerOfTen(int64_t power) {
    for (; power >= 9; power -= 9) multiplyAdd(1000000000u, 0);
    for (; power > 0; --power) multiplyAdd(10u, 0);
  }

  void shiftLeft(int64_t bits) {
    if (size_ == 0 || bits <= 0) return;
    const auto part = static_cast<unsigned>(bits % 32);
    if (part != 0) {
      uint32_t carry = 0;
      for (size_t i = 0; i < size_; ++i) {
        const uint32_t next = limbs_[i] >> (32 - part);
        limbs_[i] = (limbs_[i] << part) | carry;
        carry = next;
      }
      if (carry != 0) push(carry);
    }
    const auto wanted = static_cast<uint64_t>(bits / 32);
    const size_t whole = wanted < kLimbs - size_ ? static_cast<size_t>(wanted) : kLimbs - size_;
    std::memmove(limbs_ + whole, limbs_, size_ * sizeof limbs_[0]);
    std::memset(limbs_, 0, whole * sizeof limbs_[0]);
    size_ += whole;
  }

  friend int compare(const BigNumber& a, const BigNumber& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (size_t i = a.size_; i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  // The bounds above keep every number within kLimbs; the check only keeps a
  // slip in them from writing past the end.
  void push(uint32_t limb) {
    if (size_ < kLimbs) limbs_[size_++] = limb;
  }

  uint32_t limbs_[kLimbs];
  size_t size_ = 0;
};

struct Decimal {
  bool negative = false;
  char digits[kMostDigits] = {};  // no leading or trailing zeros; none for zero
  size_t count = 0;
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
    if (d.count == 0 && c == '0') {
      if (fraction) --shift;
      return;
    }
    if (d.count < kKeptDigits) {
      d.digits[d.count++] = c;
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
    d.digits[d.count++] = '1';
    --shift;
  }
  while (d.count > 0 && d.digits[d.count - 1] == '0') {
    --d.count;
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
  for (size_t i = 0; i < d.count; ++i) value.multiplyAdd(10u, static_cast<uint32_t>(d.digits[i] - '0'));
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
  for (; used < d.count && used < 19; ++used) {
    leading = leading * 10 + static_cast<uint64_t>(d.digits[used] - '0');
  }
  int64_t power = d.exponent + static_cast<int64_t>(d.count - used);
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

std::optional<double> parseDecimal(std::string_view text) noexcept {
  const std::optional<Decimal> read = readDecimal(text);
  if (!read) return std::nullopt;
  const Decimal& d = *read;
  if (d.count == 0) return d.negative ? -0.0 : 0.0;
  const int64_t magnitude = static_cast<int64_t>(d.count) + d.exponent;
  if (magnitude > kHighestMagnitude || magnitude < kLowestMagnitude) return std::nullopt;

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
