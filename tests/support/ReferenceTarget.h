#pragma once
// The plug-in as the tests expect it to behave, over the plain reference
// transcription of the signal path: what a scenario run of any build must
// reproduce byte for byte, given the seeds its process's rand() yields.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ReferenceEngine.h"
#include "Scenario.h"

namespace brimtest {

struct Seeds {
  uint32_t left;
  uint32_t right;
};

// Seeding as a fresh instance does it: the negated draw, drawn again while it
// falls below 16386; the left channel first.
inline Seeds seedsFromDraws(const std::vector<int>& draws) {
  size_t next = 0;
  auto seed = [&] {
    uint32_t state = 0;
    do {
      state = 0u - static_cast<uint32_t>(draws.at(next++));
    } while (state < 16386u);
    return state;
  };
  const uint32_t left = seed();
  return {left, seed()};
}

// The first draws of msvcrt's rand() in a fresh thread.
inline std::vector<int> msvcrtDraws(int count) {
  std::vector<int> draws;
  uint32_t state = 1;
  for (int i = 0; i < count; ++i) {
    state = state * 214013u + 2531011u;
    draws.push_back(static_cast<int>((state >> 16) & 0x7fffu));
  }
  return draws;
}

// A CLAP host sets a rate by activating the plug-in anew, which clears the
// filter and lets the generators run on.
enum class OnRate { Continue, ClearFilter };

class ReferenceTarget final : public brimscenario::Target {
 public:
  explicit ReferenceTarget(Seeds seeds, OnRate onRate = OnRate::Continue) : engine_(44100.0), onRate_(onRate) {
    engine_.ch[0].dither = seeds.left;
    engine_.ch[1].dither = seeds.right;
  }
  void setSampleRate(float rate) override {
    rate_ = rate;
    if (onRate_ == OnRate::ClearFilter) {
      reference::Engine<2> cleared(44100.0);
      cleared.ch[0].dither = engine_.ch[0].dither;
      cleared.ch[1].dither = engine_.ch[1].dither;
      engine_ = cleared;
    }
  }
  void setBlockSize(int32_t) override {}
  void resume() override {}
  void suspend() override {}
  void setParameter(float value) override { distance_ = value; }
  float getParameter() override { return distance_; }
  void setChunk(const uint8_t* data, int32_t size) override {
    if (size < 4) return;
    float v = 0.0f;
    std::memcpy(&v, data, 4);
    if (std::isnan(v) || v < 0.0f) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    distance_ = v;
  }
  std::vector<uint8_t> getChunk() override {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &distance_, 4);
    return bytes;
  }
  void processReplacing(float** in, float** out, int32_t frames) override {
    reference::stereo32(engine_, rate_, distance_, in[0], in[1], out[0], out[1], frames);
  }
  void processDoubleReplacing(double** in, double** out, int32_t frames) override {
    reference::stereo64(engine_, rate_, distance_, in[0], in[1], out[0], out[1], frames);
  }
  void process(float**, float**, int32_t) override {}

 private:
  reference::Engine<2> engine_;
  OnRate onRate_;
  float rate_ = 44100.0f;
  float distance_ = 0.0f;
};

inline std::vector<uint8_t> referenceRun(const brimscenario::Scenario& scenario, Seeds seeds,
                                         OnRate onRate = OnRate::Continue) {
  ReferenceTarget target(seeds, onRate);
  return brimscenario::runScenario(scenario, target);
}

// Index of the first differing byte, or -1 when equal.
inline long long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<long long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long long>(n);
}

}  // namespace brimtest
