#pragma once
// What a CLAP module's runs (host/clap/ClapRuns.h) must give, from the plain
// transcription of the signal path: a scenario's samples and the event run's.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClapEventRun.h"
#include "ReferenceTarget.h"

namespace claptest {

// glibc's first two draws in a fresh process.
inline brimtest::Seeds glibcSeeds() {
  std::srand(1);
  const int first = std::rand();
  const int second = std::rand();
  return brimtest::seedsFromDraws({first, second});
}

inline std::vector<uint8_t> scenarioReference(const std::string& path, brimtest::Seeds seeds) {
  return brimtest::referenceRun(brimscenario::loadScenario(path), seeds, brimtest::OnRate::ClearFilter);
}

// What --events must write: the reference cut at every event.
inline std::vector<uint8_t> eventReference(brimtest::Seeds seeds) {
  reference::Engine<2> engine(44100.0);
  engine.ch[0].dither = seeds.left;
  engine.ch[1].dither = seeds.right;
  const float rate = static_cast<float>(brimclaprun::kEventRate);
  float distance = 0.0f;
  uint32_t seed = brimclaprun::kEventSeed;
  std::vector<uint8_t> bytes;
  auto block = [&](const brimclaprun::EventBlock& b, auto sample) {
    using Sample = decltype(sample);
    std::vector<Sample> left(b.frames), right(b.frames), outLeft(b.frames), outRight(b.frames);
    brimclaprun::eventInput(seed, left, right);
    uint32_t at = 0;
    auto runTo = [&](uint32_t end) {
      const auto n = static_cast<int32_t>(end - at);
      if constexpr (sizeof(Sample) == 4) {
        reference::stereo32(engine, rate, distance, &left[at], &right[at], &outLeft[at], &outRight[at], n);
      } else {
        reference::stereo64(engine, rate, distance, &left[at], &right[at], &outLeft[at], &outRight[at], n);
      }
      at = end;
    };
    for (const brimhost::ClapParamChange& change : b.changes) {
      const uint32_t time = change.time < b.frames ? change.time : b.frames;
      if (time > at) runTo(time);
      if (change.id == 0) distance = static_cast<float>(change.value);
    }
    if (b.frames > at) runTo(b.frames);
    for (uint32_t i = 0; i < b.frames; ++i) {
      for (const Sample* s : {&outLeft[i], &outRight[i]}) {
        const auto* raw = reinterpret_cast<const uint8_t*>(s);
        bytes.insert(bytes.end(), raw, raw + sizeof(Sample));
      }
    }
  };
  for (const brimclaprun::EventBlock& b : brimclaprun::eventBlocks()) {
    if (b.width == 32) {
      block(b, 0.0f);
    } else {
      block(b, 0.0);
    }
  }
  return bytes;
}

}  // namespace claptest
