// The counting hooks for a program linked with
// --wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free: the malloc-family
// calls of the code linked in reach the wrappers below, and C++ allocations
// the replaced operator new.

#include <cstdlib>
#include <new>

#include "AllocationCounter.h"

extern "C" {
// The linker binds the __real_ names to the original functions, so a call through them skips the
// wrappers below and is not counted twice.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* pointer, size_t size);
void __real_free(void* pointer);
}

namespace {

using brimtest::noteAllocation;

// Goes straight to __real_malloc, so one new counts once. A size of 0 asks for 1 byte, because
// malloc(0) may return null, which would be thrown here as a failure.
void* allocate(size_t size) {
  noteAllocation();
  if (void* p = __real_malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

extern "C" {
void* __wrap_malloc(size_t size) {
  noteAllocation();
  return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
  noteAllocation();
  return __real_calloc(count, size);
}
// Each call counts as one allocation, even if the block only shrinks or stays in place.
void* __wrap_realloc(void* pointer, size_t size) {
  noteAllocation();
  return __real_realloc(pointer, size);
}
void __wrap_free(void* pointer) { __real_free(pointer); }
}

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
// Does not use allocate(): its throw would leave a noexcept function and terminate the program.
// Failure comes back as null.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  noteAllocation();
  return __real_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  noteAllocation();
  return __real_malloc(size == 0 ? 1 : size);
}
// Pairs with the __real_malloc behind the operators above; releases are not counted.
void operator delete(void* p) noexcept { __real_free(p); }
void operator delete[](void* p) noexcept { __real_free(p); }
void operator delete(void* p, size_t) noexcept { __real_free(p); }
void operator delete[](void* p, size_t) noexcept { __real_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { __real_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { __real_free(p); }
