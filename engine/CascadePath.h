#pragma once
// Which form of the stage cascade the block functions run. Every form gives
// the same bits; the processor's features choose one, once per process, and
// tests (or a test build of a plug-in) may pin another.

namespace brimvolerant {

enum class CascadePath {
  Portable,  // plain C++ lanes, for targets without SSE2
  Sse2,      // both channels (or two bands) in 128-bit vectors
  Avx2,      // two or four bands beside the channels in 256-bit vectors
  Avx512,    // bands of both channels in 512-bit vectors, over chunks with work enough
};

// The path the block functions take; found from cpuid on first use.
CascadePath cascadePath();

// What this build on this processor would choose by itself.
CascadePath detectedCascadePath();

// Whether this build has the path and this processor (and its system) runs it.
bool cascadePathAvailable(CascadePath path);

// Test-only: every later block runs on `path`. Refused (false, nothing
// changed) when cascadePathAvailable(path) is false.
bool forceCascadePath(CascadePath path);

const char* cascadePathName(CascadePath path);

struct ProcessorFeatures {
  char name[49];  // the brand string, or empty
  bool sse2;
  bool avx;
  bool avx2;
  bool fma;
  bool ymmSaved;  // the system saves the 256-bit registers (XCR0)
  bool avx512f;
  bool avx512dq;
  bool avx512vl;
  bool zmmSaved;  // the system saves the 512-bit registers and the masks (XCR0)
  unsigned family;  // as cpuid reports them, extended parts included
  unsigned model;
};

ProcessorFeatures processorFeatures();

}  // namespace brimvolerant
