// The knob every format shows: the clamp of stored values, the narrowing of a
// host's doubles, the normalised form, the display text and typed text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Knob.h"
#include "KnobText.h"

namespace {

using namespace brim::core;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(Knob, StoredValuesAreClampedToTheRange) {
  struct Case {
    float stored;
    float kept;
  };
  // The range's ends are kept as they are, and so is negative zero. Infinities go to the nearer
  // end, and NaN, which has no nearer end, goes to 0. The literal 1.4e-45f rounds to the smallest
  // denormal, so that case expects the value back unflushed.
  for (const Case c : {Case{0.25f, 0.25f}, Case{0.0f, 0.0f}, Case{-0.0f, -0.0f}, Case{1.0f, 1.0f},
                       Case{-1e-30f, 0.0f}, Case{1.0000001f, 1.0f}, Case{kInf, 1.0f}, Case{-kInf, 0.0f},
                       Case{kNan, 0.0f}, Case{std::numeric_limits<float>::denorm_min(), 1.4e-45f}}) {
    const float kept = clampStored(c.stored);
    // Bytes are compared because == takes -0.0f and 0.0f for equal: -0.0f must keep its sign,
    // while -1e-30f must become positive zero.
    EXPECT_EQ(std::memcmp(&kept, &c.kept, sizeof kept), 0) << c.stored << " -> " << kept;
  }
}

TEST(Knob, HostDoublesNarrowTheIeeeWay) {
  const double largest = std::numeric_limits<float>::max();
  struct Case {
    double host;
    float held;
  };
  // Twice the largest float is still a finite double, so the infinity expected there comes from
  // the narrowing itself. At the other end 1e-300 is below every float denormal and becomes 0.
  for (const Case c : {Case{0.7, 0.7f}, Case{largest, std::numeric_limits<float>::max()}, Case{largest * 2, kInf},
                       Case{-largest * 2, -kInf}, Case{1e300, kInf}, Case{1e-300, 0.0f},
                       Case{std::numeric_limits<double>::infinity(), kInf}}) {
    EXPECT_EQ(narrowValue(c.host), c.held) << c.host;
  }
  // NaN equals nothing, itself included, so it can't be a row in the table above.
  EXPECT_TRUE(std::isnan(narrowValue(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Knob, NormalisedIsThePlainValueOverTheRange) {
  EXPECT_EQ(toNormalised(kKnobMin), 0.0);
  EXPECT_EQ(toNormalised(kKnobMax), 1.0);
  // -3.0 and 7.5 lie outside the range and must still come back exactly, so neither conversion may
  // clamp.
  for (const double plain : {0.0, 0.1, 0.5, 0.75, 1.0, -3.0, 7.5}) {
    EXPECT_EQ(fromNormalised(toNormalised(plain)), plain) << plain;
  }
}

TEST(KnobText, TruncatedDecimalsOfTheExactValue) {
  struct Case {
    float value;
    int limit;
    const char* text;
  };
  // Digits are cut, not rounded: 0.7f is really 0.69999998..., so eight characters give 0.699999
  // and not 0.700000. The cut can even fall inside the whole part, as 123 at limit 2 reads 12.
  for (const Case c : {Case{0.5f, kDisplayLength, "0.500000"}, Case{0.7f, kDisplayLength, "0.699999"},
                       Case{1.0f, kDisplayLength, "1.000000"}, Case{-0.25f, kDisplayLength, "-0.25000"},
                       Case{1.5e7f, kDisplayLength, "1.50e+07"}, Case{kNan, kDisplayLength, "nan"},
                       Case{-kInf, kDisplayLength, "-inf"}, Case{0.5f, 4, "0.50"}, Case{0.7f, 12, "0.6999999880"},
                       Case{-2.0f, 3, "-2."}, Case{123.0f, 2, "12"}, Case{0.5f, 0, ""}, Case{0.5f, -3, ""},
                       Case{0.5f, 40, "0.5000000000"}}) {
    char buffer[48];
    std::memset(buffer, '#', sizeof buffer);
    knobText(c.value, buffer, c.limit);
    EXPECT_STREQ(buffer, c.text) << c.value << " / " << c.limit;
    // Exactly limit + 1 bytes written, zero-filled after the text.
    const int limit = c.limit < 0 ? 0 : c.limit > kLongestText ? kLongestText : c.limit;
    for (int i = static_cast<int>(std::strlen(c.text)); i <= limit; ++i) EXPECT_EQ(buffer[i], '\0') << i;
    // The first byte past the terminator must still hold the fill: at limit 8, bytes 0 to 8 are
    // written and byte 9 is not.
    EXPECT_EQ(buffer[limit + 1], '#') << c.value << " / " << c.limit;
  }
  knobText(1.0f, nullptr, 8);
}

TEST(KnobText, TypedTextIsReadAndTakenIntoTheRange) {
  struct Case {
    const char* text;
    bool read;
    double value;
  };
  // Finite numbers outside the range are clamped, so 3e2 gives 1, but 1e999 overflows a double and
  // is refused. Spaces around the number are skipped; a tab is not.
  for (const Case c : {Case{"0.500000", true, 0.5}, Case{"  0.25 ", true, 0.25}, Case{"1", true, 1.0},
                       Case{"-0.5", true, 0.0}, Case{"3e2", true, 1.0}, Case{"0.699999", true, 0.699999},
                       Case{"", false, 0}, Case{"   ", false, 0}, Case{"0.5x", false, 0}, Case{"x0.5", false, 0},
                       Case{"nan", false, 0}, Case{"inf", false, 0}, Case{"1e999", false, 0}, Case{"+0.5", false, 0},
                       Case{"0.5\t", false, 0}}) {
    const std::optional<double> got = parseKnobText(c.text);
    // Stops the test on a mismatch, so that an empty result is never dereferenced below.
    ASSERT_EQ(got.has_value(), c.read) << '"' << c.text << '"';
    if (c.read) {
      EXPECT_EQ(*got, c.value) << '"' << c.text << '"';
    }
  }
  EXPECT_FALSE(parseKnobText(nullptr));
}

}  // namespace
