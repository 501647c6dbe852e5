/*
 * Decides which form of the stage cascade this process runs and holds that choice in one atomic
 * word. The choice rests on two things: which forms the build contains, and what cpuid and XCR0
 * report. The first request runs detection and stores its result; later requests just load it. A
 * forced path goes into the same word after passing the same availability test, so it simply
 * replaces the detected one.
 */
#include "CascadePath.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "StageCascadeAvx2.h"
#include "StageCascadeAvx512.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define BRIM_HAS_CPUID 1
#else
#define BRIM_HAS_CPUID 0
#endif

namespace brimvolerant {

namespace {

// -1 until the first block asks; a plain relaxed word, so asking costs a load
// and two threads that detect at once store the same value.
std::atomic<int> gPath{-1};

#if BRIM_HAS_CPUID
// XCR0 by its opcode, so no file of the engine needs -mxsave.
uint64_t extendedControlRegister0() {
  uint32_t low = 0;
  uint32_t high = 0;
  // ecx = 0 selects XCR0. The instruction faults unless the system has enabled it, so the caller
  // must see the OSXSAVE bit first.
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}
#endif

}  // namespace

ProcessorFeatures processorFeatures() {
  ProcessorFeatures features{};
#if BRIM_HAS_CPUID
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 0x80000000 returns the highest extended leaf; the brand string needs three, up to
  // 0x80000004, at 16 bytes each.
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u) {
    uint32_t words[12];
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __get_cpuid(0x80000002u + leaf, &words[leaf * 4], &words[leaf * 4 + 1], &words[leaf * 4 + 2],
                  &words[leaf * 4 + 3]);
    }
    std::memcpy(features.name, words, 48);
    features.name[48] = '\0';
  }
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    features.sse2 = (d >> 26) & 1;
    const bool osxsave = (c >> 27) & 1;
    features.avx = (c >> 28) & 1;
    features.fma = (c >> 12) & 1;
    // The system must save the xmm and ymm halves on a switch, or AVX faults;
    // for AVX-512 also the masks and both upper parts of the zmm registers.
    const uint64_t saved = osxsave ? extendedControlRegister0() : 0;
    features.ymmSaved = (saved & 0x6) == 0x6;
    features.zmmSaved = (saved & 0xE6) == 0xE6;
    const unsigned baseFamily = (a >> 8) & 0xF;
    // The extended family counts only when the base is 15: base 15 with extended 8 gives 23.
    features.family = baseFamily == 0xF ? baseFamily + ((a >> 20) & 0xFF) : baseFamily;
    features.model = (a >> 4) & 0xF;
    // The extended model is the high nibble: 0x5 over a base of 0xA gives 0x5A.
    if (baseFamily == 0x6 || baseFamily == 0xF) features.model |= ((a >> 16) & 0xF) << 4;
  }
  // Fails when the processor has no leaf 7, which leaves these flags false.
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    features.avx2 = (b >> 5) & 1;
    features.avx512f = (b >> 16) & 1;
    features.avx512dq = (b >> 17) & 1;
    features.avx512vl = (b >> 31) & 1;
  }
#endif
  return features;
}

bool cascadePathAvailable(CascadePath path) {
  switch (path) {
    case CascadePath::Portable:
      return !BRIM_LANES_SSE2;
    case CascadePath::Sse2:
      return BRIM_LANES_SSE2;
    case CascadePath::Avx2: {
#if BRIM_CASCADE_AVX2
      const ProcessorFeatures features = processorFeatures();
      return features.avx && features.avx2 && features.ymmSaved;
#else
      return false;
#endif
    }
    case CascadePath::Avx512: {
#if BRIM_CASCADE_AVX512
      const ProcessorFeatures features = processorFeatures();
      // Going through the Avx2 case means a build without that path refuses this one too.
      return cascadePathAvailable(CascadePath::Avx2) && features.avx512f && features.avx512dq &&
             features.avx512vl && features.zmmSaved;
#else
      return false;
#endif
    }
  }
  return false;
}

CascadePath detectedCascadePath() {
  if (cascadePathAvailable(CascadePath::Avx512)) return CascadePath::Avx512;
  if (cascadePathAvailable(CascadePath::Avx2)) return CascadePath::Avx2;
  return BRIM_LANES_SSE2 ? CascadePath::Sse2 : CascadePath::Portable;
}

CascadePath cascadePath() {
  int path = gPath.load(std::memory_order_relaxed);
  // Enumerators start at 0, so a negative value can only mean undecided.
  if (path < 0) {
    path = static_cast<int>(detectedCascadePath());
    gPath.store(path, std::memory_order_relaxed);
  }
  return static_cast<CascadePath>(path);
}

bool forceCascadePath(CascadePath path) {
  if (!cascadePathAvailable(path)) return false;
  // Nothing puts -1 back; forcing detectedCascadePath() restores the automatic choice.
  gPath.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

const char* cascadePathName(CascadePath path) {
  switch (path) {
    case CascadePath::Portable:
      return "portable";
    case CascadePath::Sse2:
      return "sse2";
    case CascadePath::Avx2:
      return "avx2";
    case CascadePath::Avx512:
      return "avx512";
  }
  return "";
}

}  // namespace brimvolerant
