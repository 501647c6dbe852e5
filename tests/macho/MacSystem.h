#pragma once
// What the test program supplies to a macOS slice for libSystem, libc++ and
// CoreFoundation: the host's own functions where macOS and Linux agree, and
// shims where they differ (mutexes in macOS layout, the stack guard, bzero,
// the allocator, which also counts and can be made to fail).

#include <atomic>
#include <string>

#include "MachOImage.h"

namespace macsystem {

macho::Imports imports();

// The allocator the slice imports: allocations made and freed so far, and a
// way to make the n-th next allocation fail (0: none fails).
struct Allocations {
  std::atomic<long> news{0};
  std::atomic<long> deletes{0};
  std::atomic<long> failAfter{0};
};
Allocations& allocations();

// std::mutex in the slice: locks and unlocks so far.
struct Locks {
  std::atomic<long> locks{0};
  std::atomic<long> unlocks{0};
};
Locks& locks();

// The slice of this program's own architecture in a universal binary, loaded
// once and kept for the whole run, as hosts keep plug-ins.
const macho::Image& slice(const std::string& file);

}  // namespace macsystem
