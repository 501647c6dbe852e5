/*
 * Replaces the global operator new and delete, so that the test program's allocations can be made
 * to fail and their bytes counted. The operators share allocate and release. A null from allocate
 * becomes std::bad_alloc in the throwing forms.
 */
#include "FailingAllocator.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace autest {

std::atomic<long> FailingAllocator::failAfter{-1};
std::atomic<long long> FailingAllocator::liveBytes{0};
std::atomic<long> FailingAllocator::failures{0};

namespace {

bool shouldFail() {
  long left = FailingAllocator::failAfter.load();
  while (left >= 0) {
    // With failAfter at 2, two calls lower it to 0 and the third fails, leaving -1, so one arming
    // fails once.
    if (FailingAllocator::failAfter.compare_exchange_weak(left, left - 1)) {
      if (left == 0) {
        FailingAllocator::failures.fetch_add(1);
        return true;
      }
      return false;
    }
  }
  return false;
}

void* allocate(std::size_t size) {
  if (shouldFail()) return nullptr;
  // malloc(0) may return null, which would look like a failure.
  void* p = std::malloc(size == 0 ? 1 : size);
  // Counts the usable size, which release can ask for again from the pointer alone.
  if (p != nullptr) FailingAllocator::liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)));
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  FailingAllocator::liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace
}  // namespace autest

void* operator new(std::size_t size) {
  if (void* p = autest::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = autest::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return autest::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return autest::allocate(size); }
void operator delete(void* p) noexcept { autest::release(p); }
void operator delete[](void* p) noexcept { autest::release(p); }
void operator delete(void* p, std::size_t) noexcept { autest::release(p); }
void operator delete[](void* p, std::size_t) noexcept { autest::release(p); }
