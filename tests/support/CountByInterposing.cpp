// The counting hooks for a program that defines the malloc family and the
// mutex entry points itself (linked with ENABLE_EXPORTS), so that every call
// the libraries it loads make to them lands here.

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>

#include "AllocationCounter.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

using LockFunction = int (*)(pthread_mutex_t*);
LockFunction realLock = nullptr;
LockFunction realTryLock = nullptr;

// Resolved before any counting starts: dlsym may allocate.
[[maybe_unused]] const bool gResolved = [] {
  realLock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  realTryLock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
  return true;
}();

}  // namespace

extern "C" {
void* malloc(size_t size) {
  brimtest::noteAllocation();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  brimtest::noteAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
  brimtest::noteAllocation();
  return __libc_realloc(pointer, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  brimtest::noteAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  brimtest::noteAllocation();
  *out = __libc_memalign(alignment, size);
  return *out ? 0 : ENOMEM;
}
void free(void* pointer) { __libc_free(pointer); }
int pthread_mutex_lock(pthread_mutex_t* mutex) {
  brimtest::noteLock();
  return realLock(mutex);
}
int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  brimtest::noteLock();
  return realTryLock(mutex);
}
}
