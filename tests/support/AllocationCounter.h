#pragma once
// Counts the allocations and the lock acquisitions made while a call runs.
// A test program takes its hooks from one of two files, as brim_add_gtest's
// COUNT_ALLOCATIONS option picks them:
//   WRAP (CountByWrapping.cpp): the linker's --wrap for the malloc family of
//     the code linked into the program, and operator new; fine under the
//     sanitizers, blind to libraries loaded at run time and to locks.
//   INTERPOSE (CountByInterposing.cpp): the program defines the malloc family
//     and the mutex entry points itself, so the libraries it loads are counted
//     too; not under a sanitizer, which brings an allocator of its own.

namespace brimtest {

struct Counts {
  int allocations = 0;
  int locks = 0;
};

// Called by the hooks; they count only between start and stop.
void noteAllocation() noexcept;
void noteLock() noexcept;

void startCounting() noexcept;
Counts stopCounting() noexcept;

template <typename Call>
Counts countDuring(Call call) {
  startCounting();
  call();
  return stopCounting();
}

}  // namespace brimtest
