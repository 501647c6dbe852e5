// Any bytes as a VST chunk, with any size the host claims up to the bytes it
// has: a chunk of four or more loads its value clamped to 0..1 (NaN as 0),
// a value in range comes back bit for bit, and anything shorter changes
// nothing.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Brimvolerant.h"
#include "FuzzOracle.h"

namespace {

float stored(AEffect* effect, VstInt32 index) {
  void* block = nullptr;
  check(effect->dispatcher(effect, effGetChunk, index, 0, &block, 0.0f) == 4, "four bytes");
  float value;
  std::memcpy(&value, block, 4);
  return value;
}

AEffect* effect = VSTPluginMain(&fuzzHost);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the program/bank flag and the claimed size.
  const VstInt32 isPreset = data[0] & 1;
  const std::vector<uint8_t> chunk(data + 1, data + size);
  const VstIntPtr claimed = (data[0] & 2) ? static_cast<VstIntPtr>(chunk.size()) : (data[0] >> 2) % (chunk.size() + 1);
  effect->setParameter(effect, 0, 0.125f);
  const VstIntPtr answer = effect->dispatcher(effect, effSetChunk, isPreset, claimed,
                                              chunk.empty() ? nullptr : const_cast<uint8_t*>(chunk.data()), 0.0f);
  check(answer == 0, "setChunk answers 0");
  const float now = stored(effect, 1 - isPreset);
  check(now == effect->getParameter(effect, 0), "the chunk holds the parameter");
  if (claimed < 4) {
    check(now == 0.125f, "a short chunk changes nothing");
    return 0;
  }
  float v;
  std::memcpy(&v, chunk.data(), 4);
  const float expected = std::isnan(v) || v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
  check(std::memcmp(&now, &expected, 4) == 0, "clamped to 0..1, in range bit for bit");
  // And what was stored loads back to itself.
  void* block = nullptr;
  effect->dispatcher(effect, effGetChunk, 0, 0, &block, 0.0f);
  const std::vector<uint8_t> copy(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 4);
  effect->setParameter(effect, 0, 0.75f);
  effect->dispatcher(effect, effSetChunk, 0, 4, const_cast<uint8_t*>(copy.data()), 0.0f);
  check(stored(effect, 0) == expected && std::signbit(stored(effect, 0)) == std::signbit(expected), "round trip");
  return 0;
}
