/*
 * Answers rand() from a scripted list first and from a generator after it; scriptRand resets
 * position, count and generator together, so no earlier draw affects the next script.
 */
#include "ScriptedRand.h"

#include <cstddef>
#include <cstdint>

namespace {

std::vector<int> gScript;
size_t gNext = 0;
int gCalls = 0;
uint32_t gFallback = 1;

}  // namespace

namespace brimtest {

void scriptRand(std::vector<int> draws) {
  gScript = std::move(draws);
  gNext = 0;
  gCalls = 0;
  gFallback = 1;
}

int randCalls() { return gCalls; }

}  // namespace brimtest

extern "C" int rand() noexcept {
  ++gCalls;
  if (gNext < gScript.size()) return gScript[gNext++];
  // From state 1 the first step gives 214013 + 2531011 = 2745024, and bits 16 to 30 of that are
  // 41.
  gFallback = gFallback * 214013u + 2531011u;
  return static_cast<int>((gFallback >> 16) & 0x7fffu);
}
