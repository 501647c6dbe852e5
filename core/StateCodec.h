#pragma once
// The saved state of every format that saves bytes: the knob's value as a
// little-endian IEEE 754 single, four bytes, no header. Only the byte logic;
// each binding runs its own host's stream.

#include <array>
#include <cstddef>

namespace brim::core {

inline constexpr std::size_t kStateSize = 4;
using StateBytes = std::array<unsigned char, kStateSize>;

StateBytes encodeState(float value);
// The stored value, clamped to the knob's range (clampStored).
float decodeState(const unsigned char* bytes);

}  // namespace brim::core
