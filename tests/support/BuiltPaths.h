#pragma once
// Every cascade path this build of the engine has; the tests run each one and
// fail where the machine cannot run it, so no path goes untested unnoticed.

#include <vector>

#include "CascadePath.h"
#include "StageCascadeAvx2.h"

namespace brimtest {

inline std::vector<brimvolerant::CascadePath> pathsOfThisBuild() {
  using brimvolerant::CascadePath;
#if BRIM_CASCADE_AVX512
  return {CascadePath::Sse2, CascadePath::Avx2, CascadePath::Avx512};
#elif BRIM_LANES_SSE2
  return {CascadePath::Sse2, CascadePath::Avx2};
#else
  return {CascadePath::Portable};
#endif
}

}  // namespace brimtest
