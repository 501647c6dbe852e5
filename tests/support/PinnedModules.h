#pragma once
// The test builds of a plug-in module pinned to each cascade path (named by
// BRIM_PINNED_MODULE_SSE2 and so on), for tests that run every path this
// processor runs in the module as a host loads it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CascadePath.h"

namespace brimtest {

struct PinnedModule {
  brimvolerant::CascadePath path;
  const char* file;
};

inline std::vector<PinnedModule> pinnedModules() {
  std::vector<PinnedModule> modules;
#if defined(BRIM_PINNED_MODULE_SSE2)
  modules.push_back({brimvolerant::CascadePath::Sse2, BRIM_PINNED_MODULE_SSE2});
#endif
#if defined(BRIM_PINNED_MODULE_AVX2)
  modules.push_back({brimvolerant::CascadePath::Avx2, BRIM_PINNED_MODULE_AVX2});
#endif
#if defined(BRIM_PINNED_MODULE_AVX512)
  modules.push_back({brimvolerant::CascadePath::Avx512, BRIM_PINNED_MODULE_AVX512});
#endif
  return modules;
}

// A processor that cannot run the module's path fails the test, but for the
// 512-bit path, which is skipped where it is missing, saying so. The caller
// returns when the test is skipped or failed.
inline void requirePinnedPath(brimvolerant::CascadePath path) {
  if (brimvolerant::cascadePathAvailable(path)) return;
  const brimvolerant::ProcessorFeatures f = brimvolerant::processorFeatures();
  if (path == brimvolerant::CascadePath::Avx512) {
    GTEST_SKIP() << "this processor (\"" << f.name << "\") lacks AVX-512 F, DQ, VL or their saving "
                 << "by its system: the module's 512-bit form is not run here";
  }
  FAIL() << "this processor (\"" << f.name << "\") cannot run the "
         << brimvolerant::cascadePathName(path) << " path";
}

inline std::string pinnedModuleName(const testing::TestParamInfo<PinnedModule>& info) {
  std::string name = brimvolerant::cascadePathName(info.param.path);
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

}  // namespace brimtest
