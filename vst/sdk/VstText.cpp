/*
 * Measures the source up to the limit, copies that much and zero-fills through index limit.
 */
#include "VstText.h"

#include <cstring>

void vstCopyText(char* destination, const char* source, size_t limit) {
  size_t length = 0;
  if (source) {
    while (length < limit && source[length] != '\0') ++length;
    std::memcpy(destination, source, length);
  }
  std::memset(destination + length, 0, limit - length + 1);
}

