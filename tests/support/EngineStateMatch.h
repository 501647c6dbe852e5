/*
 * Walks the two states side by side, shared fields first and then each channel's, and stops at the
 * first difference. The overload for a whole engine only fetches its state and passes it on. The
 * reference's rateStep, count and fraction are not compared, since begin() derives them again for
 * each block.
 */
#pragma once
// The shipped engine's whole state against the reference transcription's,
// bit for bit (NaN payloads and the sign of zero included).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "DistanceEngine.h"
#include "ReferenceEngine.h"

namespace brimtest {

template <typename T>
auto bitsOf(T value) {
  // Integer patterns are compared because == on floats takes 0.0 and -0.0 as equal and a NaN as
  // unlike itself.
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  if constexpr (sizeof(T) == 4) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
  } else {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return bits;
  }
}

template <int C>
void expectSameState(const brimvolerant::EngineState<C>& s, const reference::Engine<C>& ref,
                     const std::string& where = {}) {
  static_assert(sizeof(s.stages[0]) == sizeof(ref.ch[0].stages));
  // A failed ASSERT returns from this function only, so a calling loop runs on unless it checks
  // for a fatal failure.
  ASSERT_EQ(s.primedStages, ref.primed) << where;
  ASSERT_EQ(bitsOf(s.phase), bitsOf(ref.phase)) << where;
  for (int c = 0; c < C; ++c) {
    ASSERT_EQ(bitsOf(s.preAverage[c]), bitsOf(ref.ch[c].preAverage)) << where << " channel " << c;
    ASSERT_EQ(bitsOf(s.previousOut[c]), bitsOf(ref.ch[c].previousOut)) << where;
    ASSERT_EQ(bitsOf(s.currentOut[c]), bitsOf(ref.ch[c].currentOut)) << where;
    ASSERT_EQ(s.ditherState[c], ref.ch[c].dither) << where;
    for (int k = 0; k < brimvolerant::kStageCapacity; ++k) {
      ASSERT_EQ(bitsOf(s.stages[c][k]), bitsOf(ref.ch[c].stages[k])) << where << " stage " << k;
    }
  }
}

template <int C>
void expectSameState(const brimvolerant::DistanceEngine<C>& engine, const reference::Engine<C>& ref,
                     const std::string& where = {}) {
  expectSameState(engine.state(), ref, where);
}

}  // namespace brimtest
