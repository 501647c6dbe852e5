#pragma once
// Checks the code signature of each slice of a universal Mach-O file the way
// the kernel does before it runs a page: the CodeDirectory's hash of every
// page, recomputed from the bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace macho {

struct SliceSignature {
  int32_t cputype = 0;
  std::string identifier;
  uint32_t flags = 0;  // CS_ADHOC 0x2, CS_LINKER_SIGNED 0x20000
  uint32_t pages = 0;
  std::string problem;  // empty when every page hash matches
};

// One entry per slice (a thin file gives one).
std::vector<SliceSignature> checkSignatures(const std::vector<unsigned char>& file);

std::vector<unsigned char> sha256(const unsigned char* data, size_t size);

}  // namespace macho
