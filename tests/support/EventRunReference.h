#pragma once
// What the runners' --events must write (host/scenario/EventRun.h): the
// reference transcription cut at every change of the knob, each value as the
// format's plug-in takes it.

#include <cstdint>
#include <vector>

#include "EventRun.h"
#include "ReferenceEngine.h"
#include "ReferenceTarget.h"

namespace brimtest {

// A VST3 plug-in's normalised value: into 0 to 1, not a number as 0.
inline float normalisedKnob(double value) {
  const auto f = static_cast<float>(value);
  return f != f || f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

// knob: a change's value as the plug-in stores it.
template <typename Knob>
std::vector<uint8_t> eventRunReference(Seeds seeds, Knob knob) {
  reference::Engine<2> engine(44100.0);
  engine.ch[0].dither = seeds.left;
  engine.ch[1].dither = seeds.right;
  const float rate = static_cast<float>(brimscenario::kEventRate);
  float distance = 0.0f;
  const std::string raw = brimscenario::runEventBlocks(
      [&](auto** in, auto** out, uint32_t frames, const std::vector<brimscenario::ParamEvent>& changes) {
        uint32_t at = 0;
        auto runTo = [&](uint32_t end) {
          const auto n = static_cast<int32_t>(end - at);
          if constexpr (sizeof(**in) == 4) {
            reference::stereo32(engine, rate, distance, in[0] + at, in[1] + at, out[0] + at, out[1] + at, n);
          } else {
            reference::stereo64(engine, rate, distance, in[0] + at, in[1] + at, out[0] + at, out[1] + at, n);
          }
          at = end;
        };
        for (const brimscenario::ParamEvent& change : changes) {
          const uint32_t time = change.time < frames ? change.time : frames;
          if (time > at) runTo(time);
          if (change.id == 0) distance = knob(change.value);
        }
        if (frames > at) runTo(frames);
      });
  return std::vector<uint8_t>(raw.begin(), raw.end());
}

}  // namespace brimtest
