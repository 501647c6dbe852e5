#pragma once
// An allocator for the whole test program that can be told to fail: the
// n-th allocation from now throws std::bad_alloc (or gives null to the
// nothrow forms). It also counts the bytes that are live.

#include <atomic>
#include <cstddef>

namespace autest {

struct FailingAllocator {
  // Allocations before the one that fails; negative: none fails.
  static std::atomic<long> failAfter;
  static std::atomic<long long> liveBytes;
  static std::atomic<long> failures;
};

// Arms the allocator for one scope.
class FailAfter {
 public:
  explicit FailAfter(long allocations) { FailingAllocator::failAfter.store(allocations); }
  ~FailAfter() { FailingAllocator::failAfter.store(-1); }
  FailAfter(const FailAfter&) = delete;
  FailAfter& operator=(const FailAfter&) = delete;
};

}  // namespace autest
