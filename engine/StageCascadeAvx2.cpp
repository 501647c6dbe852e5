// The folded cascade on 256-bit vectors. Four double lanes let bands of stages
// run side by side: a stereo group holds two bands of both channels, a mono
// group four bands. Band p works on tick s - p * kLag while band 0 works on
// tick s, on what band p - 1 left in carry kLag steps before, so no step waits
// for the one just before it. Per value these are the operations of
// StageCascade.h in the same order: one addition, the exact scalings and the
// round trip through single precision.
//
// Only the functions below the target pragma are built for AVX2 (never FMA),
// all of them internal to this file except runCascadeAvx2, so no inline
// function shared with other files gets 256-bit code.

#include "StageCascadeAvx2.h"

#if BRIM_CASCADE_AVX2

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2,no-fma")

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

template <int Width>
[[gnu::always_inline]] inline __m256d stepStages(__m256d (&state)[Width],
                                                 const double (&up)[Width][kLanes],
                                                 const double (&down)[Width][kLanes], __m256d u) {
#pragma GCC unroll 16
  for (int b = 0; b < Width; ++b) {
    u = _mm256_add_pd(state[b], u);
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

template <int Channels, int Width>
void runGroupOfWidth(int width, float (*stages)[kMaxStages], int32_t count, int top, double* carry,
                     int ticks) {
  if constexpr (Width > 0) {
    if (width == Width) {
      runGroup<Channels, Width>(stages, count, top, carry, ticks);
    } else {
      runGroupOfWidth<Channels, Width - 1>(width, stages, count, top, carry, ticks);
    }
  }
}

// Fewer stages than bands are left: one band of them, the channels in the two
// lanes of a 128-bit vector (a mono engine leaves the high lane at zero).
template <int Channels, int Width>
void runSingle(float (*stages)[kMaxStages], int32_t count, int top, double* carry, int ticks) {
  double up[Width][2];
  double down[Width][2];
  __m128d state[Width];
  for (int b = 0; b < Width; ++b) {
    const int k = top - b;
    up[b][0] = up[b][1] = exactPowerOfTwo(count - 1 - k);
    down[b][0] = down[b][1] = exactPowerOfTwo(k - count);
    const __m128d held =
        _mm_set_pd(Channels == 2 ? static_cast<double>(stages[Channels - 1][k]) : 0.0,
                   static_cast<double>(stages[0][k]));
    state[b] = _mm_mul_pd(held, _mm_loadu_pd(up[b]));
  }
  for (int t = 0; t < ticks; ++t) {
    __m128d u = Channels == 2 ? _mm_loadu_pd(carry + 2 * t) : _mm_load_sd(carry + t);
    for (int b = 0; b < Width; ++b) {
      u = _mm_add_pd(state[b], u);
      state[b] = _mm_mul_pd(_mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(u, _mm_loadu_pd(down[b])))),
                            _mm_loadu_pd(up[b]));
    }
    if constexpr (Channels == 2) {
      _mm_storeu_pd(carry + 2 * t, u);
    } else {
      _mm_store_sd(carry + t, u);
    }
  }
  for (int b = 0; b < Width; ++b) {
    const int k = top - b;
    float out[4];
    _mm_storeu_ps(out, _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(state[b], _mm_loadu_pd(down[b])),
                                               _mm_set1_pd(2.0))));
    stages[0][k] = out[0];
    if constexpr (Channels == 2) stages[1][k] = out[1];
  }
}

template <int Channels, int Width>
void runSingleOfWidth(int width, float (*stages)[kMaxStages], int32_t count, int top, double* carry,
                      int ticks) {
  if constexpr (Width > 0) {
    if (width == Width) {
      runSingle<Channels, Width>(stages, count, top, carry, ticks);
    } else {
      runSingleOfWidth<Channels, Width - 1>(width, stages, count, top, carry, ticks);
    }
  }
}

}  // namespace

template <int Channels>
void runCascadeAvx2(float (*stages)[kMaxStages], int32_t count, double* carry, int ticks) {
  if (ticks <= 0) return;
  constexpr int kBands = Group<Channels>::kBands;
  int top = count - 1;
  while (top + 1 >= kBands * kGroupWidth) {
    runGroup<Channels, kGroupWidth>(stages, count, top, carry, ticks);
    top -= kBands * kGroupWidth;
  }
  if (top + 1 >= kBands) {
    const int width = (top + 1) / kBands;
    runGroupOfWidth<Channels, kGroupWidth - 1>(width, stages, count, top, carry, ticks);
    top -= kBands * width;
  }
  if (top >= 0) runSingleOfWidth<Channels, kBands - 1>(top + 1, stages, count, top, carry, ticks);

  const __m256d down = _mm256_set1_pd(exactPowerOfTwo(-count));
  const int values = ticks * Channels;
  int i = 0;
  for (; i + kLanes <= values; i += kLanes) {
    _mm256_storeu_pd(carry + i, _mm256_mul_pd(_mm256_loadu_pd(carry + i), down));
  }
  for (; i < values; ++i) {
    _mm_store_sd(carry + i, _mm_mul_sd(_mm_load_sd(carry + i), _mm256_castpd256_pd128(down)));
  }
}

template void runCascadeAvx2<1>(float (*)[kMaxStages], int32_t, double*, int);
template void runCascadeAvx2<2>(float (*)[kMaxStages], int32_t, double*, int);

}  // namespace brimvolerant::cascade

#pragma GCC pop_options

#endif
