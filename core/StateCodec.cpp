/*
 * Shifts the float's bits into and out of bytes, so the host's byte order does not matter;
 * decoding clamps, encoding does not.
 */
#include "StateCodec.h"

#include <cstdint>
#include <cstring>

#include "Knob.h"

namespace brim::core {

StateBytes encodeState(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
          static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
}

float decodeState(const unsigned char* bytes) {
  // Widened first: a byte promotes to signed int, and 0x80 << 24 would reach its sign bit.
  const uint32_t bits = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                        uint32_t{bytes[3]} << 24;
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return clampStored(value);
}

}  // namespace brim::core
