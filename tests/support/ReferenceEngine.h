#pragma once
// A direct, plain transcription of the signal path, kept apart from the
// engine on purpose: it shares no code with it and favours the obvious form
// over the fast one. Every faster path is checked against it.

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace reference {

struct Channel {
  float preAverage = 0.0f;
  float stages[52] = {};
  float previousOut = 0.0f;
  float currentOut = 0.0f;
  // step() maps 0 to 0, so a state left at this default stays 0 until a caller seeds it.
  uint32_t dither = 0;
};

template <int C>
struct Engine {
  explicit Engine(double base) : baseRate(base) {}
  double baseRate;
  Channel ch[C];
  int32_t primed = 0;
  float phase = 0.0f;
  float rateStep = 0.0f;
  int32_t count = 0;
  float fraction = 0.0f;
};

inline uint32_t step(uint32_t x) {
  x = x ^ (x << 13);
  x = x ^ (x >> 17);
  x = x ^ (x << 5);
  return x;
}

// Replaces near-silence, NaN, infinities and values beyond float range with a tiny positive
// number, at most about 5.1e-8, taken from the dither state.
inline double guard(double x, uint32_t state) {
  bool silent = std::fabs(x) < 1.18e-23;
  if (std::isnan(x) || std::isinf(x) || std::fabs(x) > 3.4028234663852886e38) silent = true;
  if (silent) return (double)state * 1.18e-17;
  return x;
}

inline uint32_t separate(uint32_t left, uint32_t right) {
  // Unsigned wrap-around gives the distance both ways round; if either is under 2^30, right takes
  // one extra step. For left 10 and right 5, a is 5, so right moves.
  uint32_t a = left - right;
  uint32_t b = right - left;
  if (a < 0x40000000u || b < 0x40000000u) right = step(right);
  return right;
}

inline double dither(float o, uint32_t s) {
  int e = 0;
  std::frexp((double)o, &e);
  double d = std::pow(2.0, (double)(e + 62)) * (((double)s - 2147483647.0) * 3.553e-44);
  return (double)o + d;
}

// The Audio Unit kernel's extended precision is its target's long double: the
// 80-bit format on x86, but plain double on Apple's arm64. A test program
// checking an arm64 slice from a platform whose long double is wider defines
// BRIM_REFERENCE_LONG_DOUBLE_IS_DOUBLE.
#if defined(BRIM_REFERENCE_LONG_DOUBLE_IS_DOUBLE)
using Extended = double;
inline constexpr Extended kExtendedDitherScale = 3.553e-44;
#else
using Extended = long double;
inline constexpr Extended kExtendedDitherScale = 3.553e-44L;
#endif

inline float ditherExtended(float o, uint32_t s) {
  int e = 0;
  frexpf(o, &e);
  double t = (double)s - 2147483647.0;
  Extended p = kExtendedDitherScale * (Extended)t;
  Extended q = p * (Extended)std::pow(2.0, (double)(e + 62));
  Extended sum = (Extended)o + q;
  return (float)(double)sum;
}

// One stage: (stage + y) * 0.5, the stage first. Where both are NaN the
// stage's payload is the one that survives, as the first operand's does in an
// x86 or Arm addition; spelt out, since a compiler may swap the operands of a
// plain addition.
inline double halfSum(float stage, double y) {
  const double s = (double)stage;
  const double sum = std::isnan(s) ? s + s : s + y;
  return sum * 0.5;
}

// One tick of one channel through stages count - 1 .. 0; returns the result.
inline double cascade(float* stages, int32_t count, double y) {
  for (int k = count - 1; k >= 0; --k) {
    y = halfSum(stages[k], y);
    stages[k] = (float)y;
  }
  return y;
}

template <int C>
void begin(Engine<C>& g, double hostRate, float distance) {
  if (std::isnan(hostRate) || hostRate <= 0.0) {
    // An infinite step makes every frame a tick.
    g.rateStep = INFINITY;
  } else {
    double reciprocal = 1.0 / g.baseRate;
    g.rateStep = (float)(1.0 / (hostRate * reciprocal));
  }
  if (std::isnan(distance)) distance = 0.0f;
  float scaled = distance * 7.28f;
  float square = scaled * scaled;
  // Converting 2^31 or more to int32_t is undefined, so the square is capped at the largest float
  // below it. Distance 0.5 gives 3.64, squared about 13.25: count 13, fraction about 0.25.
  if (square >= 2147483648.0f) square = 2147483520.0f;
  g.count = (int32_t)square;
  g.fraction = square - (float)g.count;
}

template <int C>
void frame(Engine<C>& g, const double* in, float* out) {
  g.phase = g.phase + g.rateStep;
  if ((double)g.phase > 0.9999999) {
    int32_t P = g.primed;
    double result[C];
    for (int c = 0; c < C; ++c) {
      Channel& ch = g.ch[c];
      double x = in[c];
      float xs = (float)x;
      double a = ((double)ch.preAverage + x) * 0.5;
      ch.preAverage = (float)a;
      float w = 1.0f - g.fraction;
      float dry = w * xs;
      double y = (double)dry + (double)g.fraction * a;
      if (P < g.count) {
        for (int i = P; i < 52; ++i) ch.stages[i] = (float)y;
      }
      if (g.count >= 1 && g.count <= 52) y = cascade(ch.stages, g.count, y);
      result[c] = y;
    }
    if (P < g.count) g.primed = g.count;
    for (int c = 0; c < C; ++c) {
      g.ch[c].previousOut = g.ch[c].currentOut;
      g.ch[c].currentOut = (float)result[c];
    }
    g.phase = 0.0f;
  }
  for (int c = 0; c < C; ++c) {
    float diff = g.ch[c].currentOut - g.ch[c].previousOut;
    float scaledDiff = diff * g.phase;
    out[c] = scaledDiff + g.ch[c].previousOut;
  }
}

inline void stereo32(Engine<2>& g, float rate, float distance, const float* inL, const float* inR,
                     float* outL, float* outR, int32_t n) {
  begin(g, (double)rate, distance);
  for (int32_t i = 0; i < n; ++i) {
    double l = (double)inL[i];
    double r = (double)inR[i];
    double guarded[2] = {guard(l, g.ch[0].dither), guard(r, g.ch[1].dither)};
    float o[2];
    frame(g, guarded, o);
    g.ch[0].dither = step(g.ch[0].dither);
    double dl = dither(o[0], g.ch[0].dither);
    g.ch[1].dither = step(g.ch[1].dither);
    // Compares against left's already advanced state, and must come before right's dither uses the
    // result.
    g.ch[1].dither = separate(g.ch[0].dither, g.ch[1].dither);
    double dr = dither(o[1], g.ch[1].dither);
    outL[i] = (float)dl;
    outR[i] = (float)dr;
  }
}

inline void stereo64(Engine<2>& g, float rate, float distance, const double* inL, const double* inR,
                     double* outL, double* outR, int32_t n) {
  begin(g, (double)rate, distance);
  for (int32_t i = 0; i < n; ++i) {
    double l = inL[i];
    double r = inR[i];
    double guarded[2] = {guard(l, g.ch[0].dither), guard(r, g.ch[1].dither)};
    float o[2];
    frame(g, guarded, o);
    g.ch[0].dither = step(g.ch[0].dither);
    g.ch[1].dither = step(g.ch[1].dither);
    g.ch[1].dither = separate(g.ch[0].dither, g.ch[1].dither);
    // Output is not dithered here, but the states still advance because guard() draws on them.
    outL[i] = (double)o[0];
    outR[i] = (double)o[1];
  }
}

inline void mono(Engine<1>& g, double rate, float distance, const float* src, float* dst,
                 uint32_t frames, uint32_t stride) {
  begin(g, rate, distance);
  for (uint32_t k = 0; k < frames; ++k) {
    // The cast keeps the index from wrapping at 32 bits.
    double x = (double)src[(size_t)k * stride];
    double guarded[1] = {guard(x, g.ch[0].dither)};
    float o[1];
    frame(g, guarded, o);
    g.ch[0].dither = step(g.ch[0].dither);
    dst[(size_t)k * stride] = ditherExtended(o[0], g.ch[0].dither);
  }
}

}  // namespace reference
