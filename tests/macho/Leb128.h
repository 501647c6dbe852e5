#pragma once
// The little-endian base-128 numbers of dyld's opcode streams, the export
// trie and DWARF call frame information, read within [p, end).

#include <cstdint>
#include <stdexcept>

namespace macho {

inline uint64_t readUleb128(const unsigned char*& p, const unsigned char* end) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    if (p >= end || shift > 63) throw std::runtime_error("malformed ULEB128");
    const unsigned char byte = *p++;
    value |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

inline int64_t readSleb128(const unsigned char*& p, const unsigned char* end) {
  int64_t value = 0;
  int shift = 0;
  unsigned char byte = 0;
  do {
    if (p >= end || shift > 63) throw std::runtime_error("malformed SLEB128");
    byte = *p++;
    value |= int64_t{byte & 0x7F} << shift;
    shift += 7;
  } while (byte & 0x80);
  if (shift < 64 && (byte & 0x40)) value |= -(int64_t{1} << shift);
  return value;
}

}  // namespace macho
