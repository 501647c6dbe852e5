#pragma once
// A fixed run for the runners' --events (CLAP events, VST3 queue points) and
// their tests: blocks of both widths and every layout, 0 to 4096 frames, with
// parameter changes at offsets inside them, at 48 kHz, on input that is never
// silent.

#include <cstdint>
#include <string>
#include <vector>

#include "Scenario.h"

namespace brimscenario {

// A parameter change at a frame of a block.
struct ParamEvent {
  uint32_t time = 0;
  uint32_t id = 0;
  double value = 0.0;
};

inline constexpr double kEventRate = 48000.0;

struct EventBlock {
  int width;
  uint32_t frames;
  std::vector<ParamEvent> changes;
  Layout layout;
};

inline const std::vector<EventBlock>& eventBlocks() {
  static const std::vector<EventBlock> blocks = {
      // 64-bit first: a new filter's first outputs are zeros, which 32-bit
      // output dithers with the seeds of the platform's rand().
      {64, 4096, {{17, 0, 0.3}, {2048, 0, 0.75}}, Layout::InPlace},
      {32, 4096, {{0, 0, 0.5}, {1000, 0, 0.9}, {1000, 0, 0.2}, {4095, 0, 1.0}}, Layout::Separate},
      {32, 1, {{0, 0, 0.6}}, Layout::Separate},
      {32, 1, {{5, 0, 0.05}}, Layout::Separate},
      {64, 0, {{0, 0, 0.4}}, Layout::Separate},
      {64, 777, {{300, 0, 0.1}, {300, 1, 0.9}, {301, 0, 1.5}}, Layout::Crossed},
      {32, 4096, {{1, 0, 0.8}, {4000, 0, 0.0}}, Layout::Crossed},
  };
  return blocks;
}

inline constexpr uint32_t kEventSeed = 9;

// One block's input, drawn on from seed.
template <typename Sample>
void eventInput(uint32_t& seed, std::vector<Sample>& left, std::vector<Sample>& right) {
  for (size_t i = 0; i < left.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    left[i] = static_cast<Sample>(static_cast<int32_t>(seed) / 2147483648.0);
    right[i] = static_cast<Sample>(static_cast<int32_t>(seed * 3u) / 4294967296.0 + 0.125);
  }
}

// Every block in turn through process(inputs, outputs, frames, changes),
// called with float or double buffers laid out as the block says; every
// output sample, raw, left and right by turns.
template <typename Process>
std::string runEventBlocks(Process&& process) {
  std::string out;
  uint32_t seed = kEventSeed;
  auto one = [&](const EventBlock& block, auto zero) {
    using Sample = decltype(zero);
    const uint32_t n = block.frames;
    std::vector<Sample> left(n), right(n), outLeft(n), outRight(n);
    eventInput(seed, left, right);
    Sample* in[2] = {left.data(), right.data()};
    Sample* outs[2] = {outLeft.data(), outRight.data()};
    if (block.layout == Layout::InPlace) {
      outs[0] = in[0];
      outs[1] = in[1];
    } else if (block.layout == Layout::Crossed) {
      outs[0] = in[1];
      outs[1] = in[0];
    }
    process(in, outs, n, block.changes);
    for (uint32_t i = 0; i < n; ++i) {
      out.append(reinterpret_cast<const char*>(&outs[0][i]), sizeof(Sample));
      out.append(reinterpret_cast<const char*>(&outs[1][i]), sizeof(Sample));
    }
  };
  for (const EventBlock& block : eventBlocks()) {
    if (block.width == 32) {
      one(block, 0.0f);
    } else {
      one(block, 0.0);
    }
  }
  return out;
}

}  // namespace brimscenario
