#pragma once
// Calls a cdecl function with its arguments on a stack that is deliberately
// off the 16-byte alignment by a given skew, as some 32-bit hosts call in.
// 32-bit x86 only.

#include <cstdint>

#if defined(__i386__)
#define BRIM_HAS_MISALIGNED_CALL 1

extern "C" {
// words: the arguments as 4-byte stack slots, first argument first.
uint32_t brimMisalignedCallInt(const void* function, const uint32_t* words, uint32_t count, uint32_t skew)
    __asm__("brimMisalignedCall");
float brimMisalignedCallFloat(const void* function, const uint32_t* words, uint32_t count, uint32_t skew)
    __asm__("brimMisalignedCall");
// Returns the alignment (mod 16) of the argument area it was called with.
uint32_t brimStackProbe() __asm__("brimStackProbe");
}
#endif
