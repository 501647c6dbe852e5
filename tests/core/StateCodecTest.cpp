// The four state bytes: little-endian IEEE 754 single, clamped on the way in.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "StateCodec.h"

namespace {

using namespace brim::core;

TEST(StateCodec, LittleEndianSingleBothWays) {
  struct Case {
    float value;
    StateBytes bytes;
    float loaded;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : {Case{0.5f, {0x00, 0x00, 0x00, 0x3F}, 0.5f}, Case{1.0f, {0x00, 0x00, 0x80, 0x3F}, 1.0f},
                        Case{0.0f, {0x00, 0x00, 0x00, 0x00}, 0.0f}, Case{0.7f, {0x33, 0x33, 0x33, 0x3F}, 0.7f},
                        Case{2.0f, {0x00, 0x00, 0x00, 0x40}, 1.0f}, Case{-1.0f, {0x00, 0x00, 0x80, 0xBF}, 0.0f},
                        Case{nan, {0x00, 0x00, 0xC0, 0x7F}, 0.0f}}) {
    EXPECT_EQ(encodeState(c.value), c.bytes) << c.value;
    EXPECT_EQ(decodeState(c.bytes.data()), c.loaded) << c.value;
  }
  // Any value in the range comes back bit for bit.
  for (uint32_t bits = 0; bits <= 0x3F800000u; bits += 0x10001u) {
    const float value = std::bit_cast<float>(bits);
    const float back = decodeState(encodeState(value).data());
    EXPECT_EQ(std::bit_cast<uint32_t>(back), bits);
  }
}

}  // namespace
