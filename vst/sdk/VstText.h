#pragma once
// Text handed to a VST host: every answer fills exactly limit + 1 bytes of the
// host's buffer, so nothing is ever written past index limit.

#include <cstddef>

// Copies at most limit characters of source, zero-fills the rest of the first
// limit bytes and writes a zero at index limit. A null source copies nothing.
void vstCopyText(char* destination, const char* source, size_t limit);

