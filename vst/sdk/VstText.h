#pragma once
// Text handed to a VST host: every answer fills exactly limit + 1 bytes of the
// host's buffer, so nothing is ever written past index limit.

#include <cstddef>

// Copies at most limit characters of source, zero-fills the rest of the first
// limit bytes and writes a zero at index limit. A null source copies nothing.
void vstCopyText(char* destination, const char* source, size_t limit);

// The value as decimal text of at most limit characters (limit <= 12): sign,
// integer digits, a point, then truncated decimals up to the limit. The exact
// binary value counts, not a rounded decimal; no locale is consulted.
// Magnitudes of 1e7 and more are shown as d.dde+NN, non-numbers as nan / inf.
void float2string(float value, char* text, int limit);
