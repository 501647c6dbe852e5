// The portable decimal reader against this library's std::from_chars: the
// same acceptance and the same bits, at the edges and over many random texts.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "DecimalText.h"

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
}

}  // namespace
