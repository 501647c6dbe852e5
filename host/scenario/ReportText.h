#pragma once
// How the runners' describe reports write bytes and numbers, so that the
// reports of every format compare line for line.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace brimscenario {

// Bytes as lower-case hex pairs; "-" for none.
inline std::string hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof(pair), "%02x", b);
    text += pair;
  }
  return text.empty() ? "-" : text;
}

// A double with every digit it needs to come back the same.
inline std::string bits(double value) {
  char text[40];
  std::snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

}  // namespace brimscenario
