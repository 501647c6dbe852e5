// The band scheme of StageBands.h on 512-bit vectors: eight double lanes, the
// masks in mask registers, the lane shift one valignq.
//
// Only the functions below the target pragma are built for AVX-512 (never
// FMA), all of them internal to this file except runCascadeAvx512, so no
// inline function shared with other files gets 512-bit code.

#include "StageCascadeAvx512.h"

#if BRIM_CASCADE_AVX512

#if !defined(__clang__)
// GCC 12's 512-bit intrinsics start their "undefined" vectors from
// themselves, which its own warnings take for uninitialised use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,no-fma")
#endif

// Included under the target: its templates take it where they are defined.
#include "StageBands.h"

namespace brimvolerant::cascade {

namespace {

struct Avx512 {
  using V = __m512d;

  [[gnu::always_inline]] static V zero() { return _mm512_setzero_pd(); }
  [[gnu::always_inline]] static V load(const double* p) { return _mm512_load_pd(p); }
  [[gnu::always_inline]] static void store(double* p, V v) { _mm512_store_pd(p, v); }

  // The addition written out with the stage as its first operand: when both
  // are NaN, the first operand's payload is the one that survives, and a
  // compiler may swap the operands of a plain vector addition.
  [[gnu::always_inline]] static V sum(V stage, V y) {
    V result;
    __asm__("vaddpd %2, %1, %0" : "=v"(result) : "v"(stage), "v"(y));
    return result;
  }
  [[gnu::always_inline]] static V sum(V stage, V y, unsigned lanes) {
    __asm__("vaddpd %0, %1, %0%{%2%}" : "+v"(y) : "v"(stage), "Yk"(static_cast<__mmask8>(lanes)));
    return y;
  }

  [[gnu::always_inline]] static V half(V y) { return _mm512_mul_pd(y, _mm512_set1_pd(0.5)); }
  [[gnu::always_inline]] static V half(V y, unsigned lanes) {
    return _mm512_mask_mul_pd(y, static_cast<__mmask8>(lanes), y, _mm512_set1_pd(0.5));
  }

  [[gnu::always_inline]] static V narrowed(V y) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(y)); }
  [[gnu::always_inline]] static V narrowed(V keep, unsigned lanes, V y) {
    return _mm512_mask_cvtps_pd(keep, static_cast<__mmask8>(lanes), _mm512_cvtpd_ps(y));
  }

  [[gnu::always_inline]] static V zeroed(unsigned lanes, V y) {
    return _mm512_maskz_mov_pd(static_cast<__mmask8>(lanes), y);
  }

  template <int Shift>
  [[gnu::always_inline]] static V shifted(V own, V below) {
    return _mm512_castsi512_pd(
        _mm512_alignr_epi64(_mm512_castpd_si512(own), _mm512_castpd_si512(below), Shift));
  }

  [[gnu::always_inline]] static V inputPair(const double* p) {
    return _mm512_broadcast_f64x2(_mm_loadu_pd(p));
  }
  [[gnu::always_inline]] static V inputOne(const double* p) { return _mm512_set1_pd(*p); }
  [[gnu::always_inline]] static void storeTopPair(double* p, V v) {
    _mm_storeu_pd(p, _mm512_extractf64x2_pd(v, 3));
  }
  [[gnu::always_inline]] static void storeTopOne(double* p, V v) {
    _mm_storeh_pd(p, _mm512_extractf64x2_pd(v, 3));
  }
};

}  // namespace

template <int Channels>
void runCascadeAvx512(float (*stages)[kMaxStages], int32_t count, double* carry, int ticks) {
  bands::runBands<Avx512, Channels, 2>(stages, count, carry, ticks);
}

template void runCascadeAvx512<1>(float (*)[kMaxStages], int32_t, double*, int);
template void runCascadeAvx512<2>(float (*)[kMaxStages], int32_t, double*, int);

}  // namespace brimvolerant::cascade

#if !defined(__clang__)
#pragma GCC pop_options
#pragma GCC diagnostic pop
#endif

#endif
