// The processing calls allocate nothing: every operator new and every
// malloc-family call made while a block runs is counted (the hooks of
// tests/support/CountByWrapping.cpp).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "AllocationCounter.h"
#include "BlockProcessing.h"
#include "BuiltPaths.h"
#include "StageCascadeAvx2.h"

namespace {

using namespace brimvolerant;

// Counts the allocations made by one call.
template <typename Call>
int allocationsDuring(Call call) {
  return brimtest::countDuring(call).allocations;
}

TEST(NoAllocation, CountingSeesAnAllocation) {
  // Through a volatile pointer, or the compiler may drop the pair.
  EXPECT_GE(allocationsDuring([] {
              int* volatile p = new int(3);
              delete p;
            }),
            1);
  EXPECT_GE(allocationsDuring([] {
              void* volatile p = std::malloc(16);
              std::free(p);
            }),
            1);
}

// On every cascade path this machine runs (a path it cannot run is a failure).
TEST(NoAllocation, ProcessingCallsAllocateNothing) {
  const int frames = 4096;
  for (CascadePath path : brimtest::pathsOfThisBuild()) {
    // Only the 512-bit path may be missing from the processor (FastPathTest says so).
    if (path == CascadePath::Avx512 && !cascadePathAvailable(path)) continue;
    ASSERT_TRUE(forceCascadePath(path)) << "this machine cannot run the " << cascadePathName(path)
                                        << " path, so it is not tested here";
    std::vector<float> inL(frames, 0.25f), inR(frames, 0.0f), outL(frames), outR(frames);
    std::vector<double> dInL(frames, -0.5), dInR(frames, 1e-30), dOutL(frames), dOutR(frames);
    StereoEngine stereo(kBaseRate44k1, {0x80000001u, 0xC0000003u});
    MonoEngine mono(kBaseRate48k, {0x90000005u});
    for (float distance : {0.0f, 0.3f, 1.0f, 2.0f}) {
      for (float rate : {44100.0f, 96000.0f}) {
        for (int n : {1, 64, frames}) {
          EXPECT_EQ(allocationsDuring([&] {
                      processStereo32(stereo, rate, distance, inL.data(), inR.data(), outL.data(),
                                      outR.data(), n);
                      processStereo64(stereo, rate, distance, dInL.data(), dInR.data(),
                                      dOutL.data(), dOutR.data(), n);
                      processMono(mono, rate, distance, inL.data(), outL.data(),
                                  static_cast<uint32_t>(n), 1);
                      // In place takes the frame-by-frame path for overlapping buffers.
                      processStereo32(stereo, rate, distance, inL.data(), inR.data(),
                                      inL.data() + 1, inR.data() + 1, n - 1);
                    }),
                    0)
              << cascadePathName(path) << " distance " << distance << " rate " << rate << " frames "
              << n;
        }
      }
    }
  }
  forceCascadePath(detectedCascadePath());
}

}  // namespace
