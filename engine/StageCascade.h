#pragma once
// The half-sum cascade in its fast forms. Internal to the engine.
//
// Folding: stage k carries y * 2^(count - k), so each stage is one addition,
// u = s * 2^(count - 1 - k) + u, and stores the float of u * 2^-(count - k).
// Same bits as (s + y) * 0.5: nonzero values are multiples of 2^-226 and finite ones below 2^129,
// so times 2^+-52 they stay normal doubles, where power-of-two factors commute with rounding.
// (Infinities scale to themselves, and a NaN's payload survives the scalings;
// every addition takes the stage's value first, as the direct form does.)

#include <array>
#include <cstdint>

#include "DistanceEngine.h"

// BRIM_PORTABLE_LANES builds the plain form that targets without SSE2 get, so
// the tests can check it here too.
#if !defined(BRIM_PORTABLE_LANES) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define BRIM_LANES_SSE2 1
#else
#define BRIM_LANES_SSE2 0
#endif

namespace brimvolerant::cascade {

inline constexpr int kMaxStages = kStageCapacity;

// Exact powers of two 2^-52 .. 2^52.
inline constexpr std::array<double, 2 * kMaxStages + 1> kPowersOfTwo = [] {
  std::array<double, 2 * kMaxStages + 1> powers{};
  powers[kMaxStages] = 1.0;
  for (int j = 1; j <= kMaxStages; ++j) {
    powers[kMaxStages + j] = powers[kMaxStages + j - 1] * 2.0;
    powers[kMaxStages - j] = powers[kMaxStages - j + 1] * 0.5;
  }
  return powers;
}();

inline constexpr double exactPowerOfTwo(int exponent) {
  return kPowersOfTwo[kMaxStages + exponent];
}

// Additions with the stage's value as the first operand, written out: where
// both operands are NaN the first one's payload survives, and a compiler may
// swap the operands of a plain addition. (WebAssembly leaves NaN payloads
// open, so there the plain addition stands.)
#if BRIM_LANES_SSE2
inline __m128d firstOperandSum(__m128d a, __m128d b) {
  __asm__("addpd %1, %0" : "+x"(a) : "x"(b));
  return a;
}
inline __m128d firstOperandSumLow(__m128d a, __m128d b) {
  __asm__("addsd %1, %0" : "+x"(a) : "x"(b));
  return a;
}
#else
inline double firstOperandSum(double a, double b) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
  __asm__("addsd %1, %0" : "+x"(a) : "x"(b));
  return a;
#elif defined(__GNUC__) && defined(__aarch64__)
  double sum;
  __asm__("fadd %d0, %d1, %d2" : "=w"(sum) : "w"(a), "w"(b));
  return sum;
#else
  return a + b;
#endif
}
#endif

#if !BRIM_LANES_SSE2
// Rounded to single precision and widened again, through memory: GCC 12's
// vectorizer has been seen to drop a plain double-float-double round trip
// when it pairs two of them.
inline double narrowedScalar(double x) {
  volatile float rounded = static_cast<float>(x);
  return static_cast<double>(rounded);
}
#endif

// A value per channel, advanced in lockstep: one double for a mono engine,
// a 2-lane vector for a stereo one.
template <int Channels>
struct Lanes;

#if BRIM_LANES_SSE2
template <>
struct Lanes<1> {
  __m128d v;  // the lower lane only
  static Lanes load(const double* p) { return {_mm_load_sd(p)}; }
  static Lanes broadcast(double x) { return {_mm_set_sd(x)}; }
  static Lanes fromFloats(const float* left, const float*) {
    return {_mm_cvtss_sd(_mm_setzero_pd(), _mm_load_ss(left))};
  }
  void store(double* p) const { _mm_store_sd(p, v); }
  void storeFloats(float* left, float*) const {
    _mm_store_ss(left, _mm_cvtsd_ss(_mm_setzero_ps(), v));
  }
  friend Lanes operator+(Lanes a, Lanes b) { return {firstOperandSumLow(a.v, b.v)}; }
  friend Lanes operator*(Lanes a, Lanes b) { return {_mm_mul_sd(a.v, b.v)}; }
  // Rounded to single precision and widened again.
  Lanes narrowed() const {
    return {_mm_cvtss_sd(_mm_setzero_pd(), _mm_cvtsd_ss(_mm_setzero_ps(), v))};
  }
};
#else
template <>
struct Lanes<1> {
  double v;
  static Lanes load(const double* p) { return {p[0]}; }
  static Lanes broadcast(double x) { return {x}; }
  static Lanes fromFloats(const float* left, const float*) { return {static_cast<double>(*left)}; }
  void store(double* p) const { p[0] = v; }
  void storeFloats(float* left, float*) const { *left = static_cast<float>(v); }
  friend Lanes operator+(Lanes a, Lanes b) { return {firstOperandSum(a.v, b.v)}; }
  friend Lanes operator*(Lanes a, Lanes b) { return {a.v * b.v}; }
  Lanes narrowed() const { return {narrowedScalar(v)}; }
};
#endif

#if BRIM_LANES_SSE2
template <>
struct Lanes<2> {
  __m128d v;
  static Lanes load(const double* p) { return {_mm_load_pd(p)}; }
  static Lanes broadcast(double x) { return {_mm_set1_pd(x)}; }
  static Lanes fromFloats(const float* left, const float* right) {
    return {_mm_set_pd(static_cast<double>(*right), static_cast<double>(*left))};
  }
  void store(double* p) const { _mm_store_pd(p, v); }
  void storeFloats(float* left, float* right) const {
    const __m128 f = _mm_cvtpd_ps(v);
    _mm_store_ss(left, f);
    _mm_store_ss(right, _mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 1, 1, 1)));
  }
  friend Lanes operator+(Lanes a, Lanes b) { return {firstOperandSum(a.v, b.v)}; }
  friend Lanes operator*(Lanes a, Lanes b) { return {_mm_mul_pd(a.v, b.v)}; }
  Lanes narrowed() const { return {_mm_cvtps_pd(_mm_cvtpd_ps(v))}; }
  static Lanes pair(double low, double high) { return {_mm_set_pd(high, low)}; }
  double low() const { return _mm_cvtsd_f64(v); }
  double high() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
  // The low lane of `from` with the high lane of `keep`, and the reverse.
  static Lanes lowFrom(Lanes keep, Lanes from) { return {_mm_move_sd(keep.v, from.v)}; }
  static Lanes highFrom(Lanes keep, Lanes from) { return {_mm_move_sd(from.v, keep.v)}; }
};
#else
template <>
struct Lanes<2> {
  double l, r;
  static Lanes load(const double* p) { return {p[0], p[1]}; }
  static Lanes broadcast(double x) { return {x, x}; }
  static Lanes fromFloats(const float* left, const float* right) {
    return {static_cast<double>(*left), static_cast<double>(*right)};
  }
  void store(double* p) const {
    p[0] = l;
    p[1] = r;
  }
  void storeFloats(float* left, float* right) const {
    *left = static_cast<float>(l);
    *right = static_cast<float>(r);
  }
  friend Lanes operator+(Lanes a, Lanes b) {
    return {firstOperandSum(a.l, b.l), firstOperandSum(a.r, b.r)};
  }
  friend Lanes operator*(Lanes a, Lanes b) { return {a.l * b.l, a.r * b.r}; }
  Lanes narrowed() const { return {narrowedScalar(l), narrowedScalar(r)}; }
  static Lanes pair(double low, double high) { return {low, high}; }
  double low() const { return l; }
  double high() const { return r; }
  static Lanes lowFrom(Lanes keep, Lanes from) { return {from.l, keep.r}; }
  static Lanes highFrom(Lanes keep, Lanes from) { return {keep.l, from.r}; }
};
#endif

// One tick of every channel through stages count - 1 .. 0 (1 <= count <= 52),
// folded: one dependent addition per stage, the channels side by side. carry
// holds the inputs and receives the results.
template <int Channels>
inline void runTickLanes(float (*stages)[kMaxStages], int32_t count, double* carry) {
  using L = Lanes<Channels>;
  const double* up = &kPowersOfTwo[kMaxStages + count - 1];
  const double* down = &kPowersOfTwo[kMaxStages - count];
  L u = L::load(carry);
  for (int k = count - 1; k >= 0; --k) {
    u = L::fromFloats(&stages[0][k], &stages[Channels - 1][k]) * L::broadcast(up[-k]) + u;
    (u * L::broadcast(down[k])).storeFloats(&stages[0][k], &stages[Channels - 1][k]);
  }
  (u * L::broadcast(down[0])).store(carry);
}

// Both scalings of every stage, one per lane, laid out for aligned loads.
template <int Channels>
struct alignas(16) BandScales {
  double up[kMaxStages][2];    // 2^(count - 1 - k), for the stored state
  double down[kMaxStages][2];  // 2^-(count - k), back to the true value
};

template <int Channels>
inline void fillScales(BandScales<Channels>& scales, int32_t count) {
  for (int k = 0; k < count; ++k) {
    const double up = exactPowerOfTwo(count - 1 - k);
    const double down = exactPowerOfTwo(k - count);
    scales.up[k][0] = scales.up[k][1] = up;
    scales.down[k][0] = scales.down[k][1] = down;
  }
}

// Stages top .. top - Width + 1 over ticks 0 .. ticks - 1, carried folded, the
// states held in registers. carry holds Channels doubles per tick: what enters
// the band, then what leaves it. A tick needs only the previous tick's states
// and its own carry, so successive ticks overlap in the processor.
template <int Channels, int Width>
inline void runBand(float (*stages)[kMaxStages], int top, double* carry, int ticks,
                    const BandScales<Channels>& scales) {
  using L = Lanes<Channels>;
  L state[Width];
  for (int b = 0; b < Width; ++b) {
    const int k = top - b;
    state[b] = L::fromFloats(&stages[0][k], &stages[Channels - 1][k]) * L::load(scales.up[k]);
  }
  for (int t = 0; t < ticks; ++t) {
    L u = L::load(carry + t * Channels);
    for (int b = 0; b < Width; ++b) {
      const int k = top - b;
      u = state[b] + u;
      state[b] = (u * L::load(scales.down[k])).narrowed() * L::load(scales.up[k]);
    }
    u.store(carry + t * Channels);
  }
  for (int b = 0; b < Width; ++b) {
    const int k = top - b;
    // The scaled state divided back is exactly the stored float.
    (state[b] * L::load(scales.down[k]) * L::broadcast(2.0))
        .storeFloats(&stages[0][k], &stages[Channels - 1][k]);
  }
}

template <int Channels, int Width>
inline void runRemainder(float (*stages)[kMaxStages], int top, int width, double* carry, int ticks,
                         const BandScales<Channels>& scales) {
  if constexpr (Width > 0) {
    if (width == Width) {
      runBand<Channels, Width>(stages, top, carry, ticks, scales);
    } else {
      runRemainder<Channels, Width - 1>(stages, top, width, carry, ticks, scales);
    }
  }
}

inline constexpr int kBandWidth = 13;

// One channel, two bands at once: the low lane runs stages top .. top - Width + 1
// for tick s while the high lane runs the next Width stages for tick s - 2, on
// what the low lane left in carry two steps earlier. The lag keeps each step's
// chain of additions free of the one before, so steps overlap.
template <int Width>
inline void runBandPair(float* stages, int top, double* carry, int ticks,
                        const BandScales<1>& scales) {
  using L = Lanes<2>;
  constexpr int kLag = 2;
  alignas(16) double up[Width][2];
  alignas(16) double down[Width][2];
  L state[Width];
  for (int b = 0; b < Width; ++b) {
    const int k = top - b;
    up[b][0] = scales.up[k][0];
    up[b][1] = scales.up[k - Width][0];
    down[b][0] = scales.down[k][0];
    down[b][1] = scales.down[k - Width][0];
    state[b] = L::pair(static_cast<double>(stages[k]), static_cast<double>(stages[k - Width])) *
               L::load(up[b]);
  }
  auto step = [&](double low, double high) {
    L u = L::pair(low, high);
    for (int b = 0; b < Width; ++b) {
      u = state[b] + u;
      state[b] = (u * L::load(down[b])).narrowed() * L::load(up[b]);
    }
    return u;
  };
  // At the ends one lane has no tick; it runs on zero and keeps its states.
  auto partialStep = [&](int s) {
    const bool lowRuns = s < ticks;
    const bool highRuns = s >= kLag && s - kLag < ticks;
    L saved[Width];
    for (int b = 0; b < Width; ++b) saved[b] = state[b];
    const L u = step(lowRuns ? carry[s] : 0.0, highRuns ? carry[s - kLag] : 0.0);
    for (int b = 0; b < Width; ++b) {
      if (!lowRuns) state[b] = L::highFrom(saved[b], state[b]);
      if (!highRuns) state[b] = L::lowFrom(saved[b], state[b]);
    }
    if (lowRuns) carry[s] = u.low();
    if (highRuns) carry[s - kLag] = u.high();
  };
  int s = 0;
  for (; s < kLag && s < ticks; ++s) partialStep(s);
  for (; s < ticks; ++s) {
    const L u = step(carry[s], carry[s - kLag]);
    carry[s] = u.low();
    carry[s - kLag] = u.high();
  }
  for (; s < ticks + kLag; ++s) partialStep(s);
  for (int b = 0; b < Width; ++b) {
    const int k = top - b;
    const L value = state[b] * L::load(down[b]) * L::broadcast(2.0);
    stages[k] = static_cast<float>(value.low());
    stages[k - Width] = static_cast<float>(value.high());
  }
}

// Runs `ticks` successive ticks through stages top .. 0 of a cascade of
// `count`, still folded: carry holds what enters stage top, scaled as the fold
// has it, and receives what leaves stage 0.
template <int Channels>
inline void runStagesFrom(float (*stages)[kMaxStages], int32_t count, int top, double* carry,
                          int ticks) {
  if (top < 0 || ticks <= 0) return;
  BandScales<Channels> scales;
  fillScales(scales, count);
  if constexpr (Channels == 1) {
    while (top >= 2 * kBandWidth - 1) {
      runBandPair<kBandWidth>(stages[0], top, carry, ticks, scales);
      top -= 2 * kBandWidth;
    }
  }
  while (top >= kBandWidth - 1) {
    runBand<Channels, kBandWidth>(stages, top, carry, ticks, scales);
    top -= kBandWidth;
  }
  if (top >= 0) {
    runRemainder<Channels, kBandWidth - 1>(stages, top, top + 1, carry, ticks, scales);
  }
}

// The cascade's results, folded by 2^count, back to their true values.
template <int Channels>
inline void unfoldCarry(int32_t count, double* carry, int ticks) {
  using L = Lanes<Channels>;
  const L down = L::broadcast(exactPowerOfTwo(-count));
  for (int t = 0; t < ticks; ++t) {
    (L::load(carry + t * Channels) * down).store(carry + t * Channels);
  }
}

// Runs `ticks` successive ticks through stages count - 1 .. 0. carry holds each
// tick's cascade input and receives its result, both per channel.
template <int Channels>
inline void runCascade(float (*stages)[kMaxStages], int32_t count, double* carry, int ticks) {
  if (ticks <= 0) return;
  runStagesFrom<Channels>(stages, count, count - 1, carry, ticks);
  unfoldCarry<Channels>(count, carry, ticks);
}

}  // namespace brimvolerant::cascade
