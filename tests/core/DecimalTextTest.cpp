// The portable decimal reader against this library's std::from_chars: the
// same acceptance and the same bits, at the edges and over many random texts;
// and it allocates nothing, however long the text (the hooks of
// tests/support/CountByWrapping.cpp count every allocation).

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "DecimalText.h"
#include "KnobText.h"

namespace {

using brim::core::parseDecimal;

// What std::from_chars makes of the whole text; infinities and NaN excluded.
std::optional<double> fromChars(const std::string& text) {
  double value = 0.0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || stop != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

void expectSame(const std::string& text) {
  const std::optional<double> expected = fromChars(text);
  const std::optional<double> got = parseDecimal(text);
  ASSERT_EQ(got.has_value(), expected.has_value()) << '"' << text << '"';
  if (got) {
    ASSERT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(*expected)) << '"' << text << '"';
  }
}

// Digits that are not all zeros, however many are asked for.
std::string someDigits(size_t count) {
  std::string digits;
  for (size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + (i * 7 + 3) % 10);
  return digits;
}

TEST(DecimalText, EdgesReadAsFromCharsReadsThem) {
  for (const char* text :
       {"0", "-0", "0.5", ".5", "5.", ".", "-", "", " 1", "1 ", "+1", "1e", "1e+", "1e-", "1E5", "1e+5", "00012",
        "0.000", "1..2", "1.2.3", "0x10", "inf", "-inf", "nan", "infinity", "1e-400", "-1e-400", "1e-310", "4.9e-324",
        "2e-324", "3e-324", "1e-323", "2.4703282292062327e-324", "2.4703282292062328e-324",
        "2.47032822920623272088e-324", "1.7976931348623157e308", "1.7976931348623158e308",
        "1.7976931348623159e308", "1e308", "1e309", "1e99999999999999999999", "1e-99999999999999999999",
        "0.699999", "0.6999999880790710449", "9007199254740993", "9007199254740992.5", "0.1", "0.3",
        "2.2250738585072011e-308", "2.2250738585072012e-308", "123456789012345678901234567890e-20",
        "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203124",
        "1.00000000000000011102230246251565404236316680908203126"}) {
    expectSame(text);
  }
  // Far more digits than are kept: the last one still decides a tie.
  expectSame("1.00000000000000011102230246251565404236316680908203125" + std::string(900, '0'));
  expectSame("1.00000000000000011102230246251565404236316680908203125" + std::string(900, '0') + "1");
  expectSame(std::string(400, '9') + "e-100");
}

TEST(DecimalText, RandomTextsReadAsFromCharsReadsThem) {
  std::mt19937_64 random(20270101);
  char buffer[64];
  for (int i = 0; i < 20000; ++i) {
    // A random double written to a random precision, or random digits with a
    // random point and exponent.
    if (i % 2 == 0) {
      const double value = std::bit_cast<double>(random() & 0x7FFFFFFFFFFFFFFFull);
      if (!std::isfinite(value)) continue;
      std::snprintf(buffer, sizeof buffer, "%.*g", static_cast<int>(random() % 20) + 1, value);
      expectSame(buffer);
    } else {
      std::string text = random() % 4 == 0 ? "-" : "";
      const int digits = static_cast<int>(random() % 30) + 1;
      const int point = static_cast<int>(random() % (digits + 1));
      for (int d = 0; d < digits; ++d) {
        if (d == point) text += '.';
        text += static_cast<char>('0' + random() % 10);
      }
      text += 'e';
      text.append(std::to_string(static_cast<int>(random() % 700) - 350));
      expectSame(text);
    }
  }
  // Long texts, up to beyond the digits kept, at every magnitude a double has
  // and just beyond: the exact comparisons at their largest.
  for (int i = 0; i < 300; ++i) {
    const int digits = static_cast<int>(random() % 1200) + 1;
    std::string text;
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    const int magnitude = static_cast<int>(random() % 660) - 345;
    text += 'e' + std::to_string(magnitude - digits);
    expectSame(text);
  }
}

TEST(DecimalText, ReadsWithoutAllocating) {
  ASSERT_GE(brimtest::countDuring([] {
              int* volatile p = new int(3);
              delete p;
            }).allocations,
            1);
  const std::string tie = "1.00000000000000011102230246251565404236316680908203125";
  const std::vector<std::string> texts = {
      "0", "-0", "", "-", "0.5", "  0.75 ", "x", "1e-400", "1e99999999999999999999", "4.9e-324",
      "1.7976931348623157e308", tie, tie + std::string(100000, '0') + "1", "0." + someDigits(100000),
      someDigits(100000), someDigits(800) + "e-1100", someDigits(801) + "e-492",
      // The smallest magnitudes still compared exactly, with every digit kept.
      "0." + std::string(330, '0') + someDigits(2000), "4.9406564584124654" + someDigits(2000) + "e-324",
      "1.7976931348623157" + someDigits(2000) + "e308", std::string(5000, '9') + "e-4700"};
  for (const std::string& text : texts) {
    expectSame(text);
    const brimtest::Counts counts = brimtest::countDuring([&] {
      const volatile bool read = parseDecimal(text).has_value();
      const volatile bool typed = brim::core::parseKnobText(text.c_str()).has_value();
      (void)read;
      (void)typed;
    });
    EXPECT_EQ(counts.allocations, 0) << '"' << text.substr(0, 60) << '"';
  }
}

}  // namespace
