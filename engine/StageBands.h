#pragma once
// The cascade in bands over eight lanes, unfolded: every stage is y = (stage +
// y) * 0.5 and stores the float of y, as in the direct form. The lanes hold
// bands of stages (four bands of both channels, or eight bands of one), in
// Groups vectors; band q works on tick s - q * kBandLag at step s, on what band
// q - 1 handed it kBandLag steps before by a lane shift, so the steps overlap.
// The states are doubles holding float values; bands with no tick at a step
// (while the bands fill and drain) keep theirs under a mask, and groups with
// no band running are skipped. Internal to the engine.
//
// Written once over an operations type: StageCascadeAvx512.cpp gives it the
// 512-bit instructions, and the tests an emulation of them in plain C++, so
// the scheme is checked on any processor. Every function here is a template
// on that type, so no code is shared between the two.

#include <cstdint>

#include "DistanceEngine.h"

namespace brimvolerant::bands {

inline constexpr int kBandLanes = 8;
inline constexpr int kBandLag = 2;

// Ops provides, on vectors V of eight doubles and masks of eight bits:
//   V zero(), V splat(double), V load(const double*)   the last one aligned
//   V sum(V stage, V y)                the addition, the stage first
//   V sum(V stage, V y, unsigned m)    the same on lanes m; the others keep y
//   V half(V y), V half(V y, unsigned m)   y * 0.5, all lanes or lanes m
//   V narrowed(V y)                    each lane rounded to float and widened
//   V narrowed(V keep, unsigned m, V y)   the same on lanes m; others keep `keep`
//   V zeroed(unsigned m, V y)          lanes outside m set to zero
//   template <int Shift> V shifted(V own, V below)   lanes Shift.. of `below`,
//                                                     then `own` from lane 0
//   V inputPair(const double*), V inputOne(const double*)   broadcasts
//   void storeTopPair(double*, V), void storeTopOne(double*, V)   lanes 6-7, 7
//   void store(double* eight, V)
template <typename Ops, int Channels, int Groups, int Width>
struct BandPipeline {
  using V = typename Ops::V;
  static constexpr int kBandsPerGroup = kBandLanes / Channels;
  static constexpr int kBands = Groups * kBandsPerGroup;
  // What a band hands on enters the next band this many lanes up.
  static constexpr int kShift = kBandLanes - Channels;
  static constexpr int kFilling = (kBands - 1) * kBandLag;

  // The stage at each position of each band, or -1: the first bands from the
  // input end get Width stages, the others Width - 1.
  struct Layout {
    int stageOf[kBands][Width];
    unsigned lastValid[Groups];  // lanes whose band has a stage at position Width - 1

    explicit Layout(int32_t count) {
      const int wide = count - kBands * (Width - 1);
      int top = count - 1;
      for (int q = 0; q < kBands; ++q) {
        const int width = q < wide ? Width : Width - 1;
        for (int b = 0; b < Width; ++b) stageOf[q][b] = b < width ? top - b : -1;
        top -= width;
      }
      for (int g = 0; g < Groups; ++g) {
        lastValid[g] = 0;
        for (int j = 0; j < kBandLanes; ++j) {
          if (stageAt(g, j, Width - 1) >= 0) lastValid[g] |= 1u << j;
        }
      }
    }
    int stageAt(int g, int lane, int b) const {
      return stageOf[g * kBandsPerGroup + lane / Channels][b];
    }
  };

  // The lanes of group g whose bands have a tick at step s.
  static unsigned running(int g, int s, int ticks) {
    unsigned bits = 0;
    for (int j = 0; j < kBandsPerGroup; ++j) {
      const int tick = s - (g * kBandsPerGroup + j) * kBandLag;
      if (tick >= 0 && tick < ticks) bits |= ((1u << Channels) - 1) << (j * Channels);
    }
    return bits;
  }

  [[gnu::always_inline]] static V input(const double* carry, int s) {
    if constexpr (Channels == 2) {
      return Ops::inputPair(carry + 2 * s);
    } else {
      return Ops::inputOne(carry + s);
    }
  }

  // One step: every group through its Width positions, reading the outputs
  // of step s - kBandLag from `out` and leaving its own there. Masked, only
  // the bands with a tick change state; unmasked, all of them do.
  template <bool Masked>
  [[gnu::always_inline]] static void step(V (&state)[Groups][Width], V (&out)[Groups],
                                          const unsigned (&lastValid)[Groups], double* carry,
                                          int s, int ticks) {
    V in[Groups];
    unsigned run[Groups];
#pragma GCC unroll 16
    for (int g = 0; g < Groups; ++g) {
      run[g] = Masked ? running(g, s, ticks) : 0xFFu;
      V below;
      if (g > 0) {
        below = out[g - 1];
      } else {
        // Past the last tick there is no input to read.
        below = (Masked && s >= ticks) ? Ops::zero() : input(carry, s);
      }
      in[g] = Ops::template shifted<kShift>(out[g], below);
      // A band without a tick runs on zero rather than on what a shift left.
      if (Masked) in[g] = Ops::zeroed(run[g], in[g]);
    }
#pragma GCC unroll 16
    for (int g = 0; g < Groups; ++g) {
      if (Masked && run[g] == 0) continue;
      V u = in[g];
#pragma GCC unroll 16
      for (int b = 0; b < Width; ++b) {
        if (b == Width - 1) {
          u = Ops::half(Ops::sum(state[g][b], u, lastValid[g]), lastValid[g]);
          state[g][b] = Ops::narrowed(state[g][b], lastValid[g] & run[g], u);
        } else {
          u = Ops::half(Ops::sum(state[g][b], u));
          state[g][b] = Masked ? Ops::narrowed(state[g][b], run[g], u) : Ops::narrowed(u);
        }
      }
      out[g] = u;
    }
    const int tick = s - kFilling;
    if (!Masked || (tick >= 0 && tick < ticks)) {
      if constexpr (Channels == 2) {
        Ops::storeTopPair(carry + 2 * tick, out[Groups - 1]);
      } else {
        Ops::storeTopOne(carry + tick, out[Groups - 1]);
      }
    }
  }

  static void run(float (*stages)[kStageCapacity], int32_t count, double* carry, int ticks) {
    const Layout layout(count);
    V state[Groups][Width];
    // Each group's last outputs, by the parity of their step.
    V even[Groups];
    V odd[Groups];
    unsigned lastValid[Groups];
#pragma GCC unroll 16
    for (int g = 0; g < Groups; ++g) {
      lastValid[g] = layout.lastValid[g];
#pragma GCC unroll 16
      for (int b = 0; b < Width; ++b) {
        alignas(64) double held[kBandLanes];
        for (int j = 0; j < kBandLanes; ++j) {
          const int k = layout.stageAt(g, j, b);
          held[j] = k >= 0 ? static_cast<double>(stages[j % Channels][k]) : 0.0;
        }
        state[g][b] = Ops::load(held);
      }
      even[g] = odd[g] = Ops::zero();
    }

    const int steps = ticks + kFilling;
    int s = 0;
    auto masked = [&](int end) {
      for (; s < end; ++s) {
        // Each parity names its own outputs, so they can stay in registers.
        if (s & 1) {
          step<true>(state, odd, lastValid, carry, s, ticks);
        } else {
          step<true>(state, even, lastValid, carry, s, ticks);
        }
      }
    };
    // Every band has a tick from step kFilling up to step ticks - 1; that
    // stretch runs in pairs of steps, even first.
    masked(kFilling < steps ? kFilling : steps);
    if ((s & 1) && s < ticks) masked(s + 1);
    for (; s + 1 < ticks; s += 2) {
      step<false>(state, even, lastValid, carry, s, ticks);
      step<false>(state, odd, lastValid, carry, s + 1, ticks);
    }
    masked(steps);

#pragma GCC unroll 16
    for (int g = 0; g < Groups; ++g) {
#pragma GCC unroll 16
      for (int b = 0; b < Width; ++b) {
        // Each state is a float value, so this rounding is exact.
        alignas(64) double held[kBandLanes];
        Ops::store(held, state[g][b]);
        for (int j = 0; j < kBandLanes; ++j) {
          const int k = layout.stageAt(g, j, b);
          if (k >= 0) stages[j % Channels][k] = static_cast<float>(held[j]);
        }
      }
    }
  }
};

template <typename Ops, int Channels, int Groups, int Width>
void runBandsOfWidth(int width, float (*stages)[kStageCapacity], int32_t count, double* carry,
                     int ticks) {
  if constexpr (Width > 1) {
    if (width < Width) {
      runBandsOfWidth<Ops, Channels, Groups, Width - 1>(width, stages, count, carry, ticks);
      return;
    }
  }
  BandPipeline<Ops, Channels, Groups, Width>::run(stages, count, carry, ticks);
}

// Runs `ticks` successive ticks through stages count - 1 .. 0 (1 <= count <=
// 52): carry holds each tick's cascade input and receives its result, per
// channel.
template <typename Ops, int Channels, int Groups>
void runBands(float (*stages)[kStageCapacity], int32_t count, double* carry, int ticks) {
  constexpr int kBands = Groups * kBandLanes / Channels;
  constexpr int kWidest = (kStageCapacity + kBands - 1) / kBands;
  const int width = (count + kBands - 1) / kBands;
  runBandsOfWidth<Ops, Channels, Groups, kWidest>(width, stages, count, carry, ticks);
}

}  // namespace brimvolerant::bands
