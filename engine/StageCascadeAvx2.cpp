// The folded cascade on 256-bit vectors. Four double lanes let bands of stages
// run side by side: a stereo group holds two bands of both channels, a mono
// group four bands. Band p works on tick s - p * kLag while band 0 works on
// tick s, on what band p - 1 left in carry kLag steps before, so no step waits
// for the one just before it. Per value these are the operations of
// StageCascade.h in the same order: one addition, the exact scalings and the
// round trip through single precision.
//
// Only the functions below the target pragma are built for AVX2 (never FMA),
// all of them internal to this file except runGroupsAvx2, so no inline
// function shared with other files gets 256-bit code.

#include "StageCascadeAvx2.h"

#if BRIM_CASCADE_AVX2

#include <immintrin.h>

#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("avx2,no-fma")
#endif

namespace brimvolerant::cascade {

namespace {

constexpr int kLanes = 4;
constexpr int kLag = 2;
// Stages per band. On x86-64 the states stay in its 16 registers; on i686,
// with 8, they spill, and narrower bands (4 or 6) still measured slower.
constexpr int kGroupWidth = 13;

// Lane j of a group carries band j / Channels of channel j % Channels.
template <int Channels>
struct Group {
  static constexpr int kBands = kLanes / Channels;

  static __m256d laneMask(unsigned runs) {
    int64_t m[kLanes];
    for (int j = 0; j < kLanes; ++j) m[j] = ((runs >> (j / Channels)) & 1) ? -1 : 0;
    return _mm256_castsi256_pd(_mm256_set_epi64x(m[3], m[2], m[1], m[0]));
  }

  // What enters each band at step s; bands that do not run get zero.
  template <bool All>
  static __m256d gather(const double* carry, int s, unsigned runs) {
    if constexpr (Channels == 2) {
      const __m128d low = (All || (runs & 1)) ? _mm_loadu_pd(carry + 2 * s) : _mm_setzero_pd();
      const __m128d high =
          (All || (runs & 2)) ? _mm_loadu_pd(carry + 2 * (s - kLag)) : _mm_setzero_pd();
      return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
    } else {
      if constexpr (All) {
        const __m128d low = _mm_loadh_pd(_mm_load_sd(carry + s), carry + s - kLag);
        const __m128d high = _mm_loadh_pd(_mm_load_sd(carry + s - 2 * kLag), carry + s - 3 * kLag);
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
      } else {
        double in[kLanes];
        for (int p = 0; p < kLanes; ++p) in[p] = ((runs >> p) & 1) ? carry[s - p * kLag] : 0.0;
        return _mm256_loadu_pd(in);
      }
    }
  }

  template <bool All>
  static void scatter(double* carry, int s, unsigned runs, __m256d u) {
    const __m128d low = _mm256_castpd256_pd128(u);
    const __m128d high = _mm256_extractf128_pd(u, 1);
    if constexpr (Channels == 2) {
      if (All || (runs & 1)) _mm_storeu_pd(carry + 2 * s, low);
      if (All || (runs & 2)) _mm_storeu_pd(carry + 2 * (s - kLag), high);
    } else {
      if (All || (runs & 1)) _mm_store_sd(carry + s, low);
      if (All || (runs & 2)) _mm_storeh_pd(carry + s - kLag, low);
      if (All || (runs & 4)) _mm_store_sd(carry + s - 2 * kLag, high);
      if (All || (runs & 8)) _mm_storeh_pd(carry + s - 3 * kLag, high);
    }
  }
};

// The addition with the stage first, written out (see firstOperandSum).
[[gnu::always_inline]] inline __m256d stageFirstSum(__m256d stage, __m256d y) {
  __m256d sum;
  __asm__("vaddpd %2, %1, %0" : "=x"(sum) : "x"(stage), "x"(y));
  return sum;
}

template <int Width>
[[gnu::always_inline]] inline __m256d stepStages(__m256d (&state)[Width],
                                                 const double (&up)[Width][kLanes],
                                                 const double (&down)[Width][kLanes], __m256d u) {
#pragma GCC unroll 16
  for (int b = 0; b < Width; ++b) {
    u = stageFirstSum(state[b], u);
    const __m128 rounded = _mm256_cvtpd_ps(_mm256_mul_pd(u, _mm256_loadu_pd(down[b])));
    state[b] = _mm256_mul_pd(_mm256_cvtps_pd(rounded), _mm256_loadu_pd(up[b]));
  }
  return u;
}

// Stages top .. top - Bands * Width + 1 of every channel over ticks 0 .. ticks - 1.
template <int Channels, int Width>
void runGroup(float (*stages)[kMaxStages], int32_t count, int top, double* carry, int ticks) {
  using G = Group<Channels>;
  constexpr int kBands = G::kBands;
  double up[Width][kLanes];
  double down[Width][kLanes];
  __m256d state[Width];
#pragma GCC unroll 16
  for (int b = 0; b < Width; ++b) {
    double held[kLanes];
    for (int j = 0; j < kLanes; ++j) {
      const int k = top - (j / Channels) * Width - b;
      up[b][j] = exactPowerOfTwo(count - 1 - k);
      down[b][j] = exactPowerOfTwo(k - count);
      held[j] = static_cast<double>(stages[j % Channels][k]);
    }
    state[b] = _mm256_mul_pd(_mm256_loadu_pd(held), _mm256_loadu_pd(up[b]));
  }

  auto runs = [ticks](int s) {
    unsigned bits = 0;
    for (int p = 0; p < kBands; ++p) {
      if (s - p * kLag >= 0 && s - p * kLag < ticks) bits |= 1u << p;
    }
    return bits;
  };
  // At the ends some bands have no tick: they run on zero and keep their states.
  auto partialStep = [&](int s) __attribute__((always_inline)) {
    const unsigned bits = runs(s);
    __m256d saved[Width];
#pragma GCC unroll 16
    for (int b = 0; b < Width; ++b) saved[b] = state[b];
    const __m256d u = stepStages<Width>(state, up, down, G::template gather<false>(carry, s, bits));
    const __m256d keep = G::laneMask(bits);
#pragma GCC unroll 16
    for (int b = 0; b < Width; ++b) state[b] = _mm256_blendv_pd(saved[b], state[b], keep);
    G::template scatter<false>(carry, s, bits, u);
  };

  constexpr int kFilling = (kBands - 1) * kLag;
  const int steps = ticks + kFilling;
  int s = 0;
  for (; s < kFilling && s < steps; ++s) partialStep(s);
  for (; s < ticks; ++s) {
    const __m256d u = stepStages<Width>(state, up, down, G::template gather<true>(carry, s, 0));
    G::template scatter<true>(carry, s, 0, u);
  }
  for (; s < steps; ++s) partialStep(s);

  const __m256d two = _mm256_set1_pd(2.0);
#pragma GCC unroll 16
  for (int b = 0; b < Width; ++b) {
    // The scaled state divided back is exactly the stored float.
    float out[kLanes];
    _mm_storeu_ps(out, _mm256_cvtpd_ps(
                           _mm256_mul_pd(_mm256_mul_pd(state[b], _mm256_loadu_pd(down[b])), two)));
    for (int j = 0; j < kLanes; ++j)
      stages[j % Channels][top - (j / Channels) * Width - b] = out[j];
  }
}

// Narrower groups pay only down to this width (measured); the 128-bit bands
// take what is left.
template <int Channels>
inline constexpr int kNarrowest = Channels == 2 ? 7 : 5;

// Passes over a chunk that runStagesFrom makes for `stages` stages (a pass
// costs about the same whatever its width): a narrower group runs only where
// it saves a pass.
template <int Channels>
constexpr int passes128(int stages) {
  int passes = 0;
  if constexpr (Channels == 1) {
    passes += stages / (2 * kBandWidth);
    stages %= 2 * kBandWidth;
  }
  return passes + stages / kBandWidth + (stages % kBandWidth > 0 ? 1 : 0);
}

template <int Channels, int Width>
void runGroupOfWidth(int width, float (*stages)[kMaxStages], int32_t count, int top, double* carry,
                     int ticks) {
  if constexpr (Width >= kNarrowest<Channels>) {
    if (width == Width) {
      runGroup<Channels, Width>(stages, count, top, carry, ticks);
    } else {
      runGroupOfWidth<Channels, Width - 1>(width, stages, count, top, carry, ticks);
    }
  }
}

}  // namespace

template <int Channels>
int runGroupsAvx2(float (*stages)[kMaxStages], int32_t count, double* carry, int ticks) {
  constexpr int kBands = Group<Channels>::kBands;
  int top = count - 1;
  // Each group fills and drains its lagging bands and sets up its scalings:
  // over fewer ticks than this (measured) the 128-bit bands are faster.
  constexpr int kFewestTicks = Channels == 2 ? 56 : 20;
  if (ticks < kFewestTicks) return top;
  while (top + 1 >= kBands * kGroupWidth) {
    runGroup<Channels, kGroupWidth>(stages, count, top, carry, ticks);
    top -= kBands * kGroupWidth;
  }
  const int width = (top + 1) / kBands;
  if (width >= kNarrowest<Channels> &&
      1 + passes128<Channels>((top + 1) % kBands) < passes128<Channels>(top + 1)) {
    runGroupOfWidth<Channels, kGroupWidth - 1>(width, stages, count, top, carry, ticks);
    top -= kBands * width;
  }
  return top;
}

template int runGroupsAvx2<1>(float (*)[kMaxStages], int32_t, double*, int);
template int runGroupsAvx2<2>(float (*)[kMaxStages], int32_t, double*, int);

}  // namespace brimvolerant::cascade

#if !defined(__clang__)
#pragma GCC pop_options
#endif

#endif
