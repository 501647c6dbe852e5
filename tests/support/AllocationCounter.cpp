#include "AllocationCounter.h"

#include <atomic>

namespace brimtest {
namespace {

// Constant-initialised: the hooks may run before any other static is ready.
constinit std::atomic<bool> gCounting{false};
constinit std::atomic<int> gAllocations{0};
constinit std::atomic<int> gLocks{0};

}  // namespace

void noteAllocation() noexcept {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
}

void noteLock() noexcept {
  if (gCounting.load(std::memory_order_relaxed)) gLocks.fetch_add(1, std::memory_order_relaxed);
}

void startCounting() noexcept {
  gAllocations = 0;
  gLocks = 0;
  gCounting = true;
}

Counts stopCounting() noexcept {
  gCounting = false;
  return {gAllocations.load(), gLocks.load()};
}

}  // namespace brimtest
