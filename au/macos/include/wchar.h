/*
 * Declares wide-character search, copy and compare functions with C linkage. Their size arguments
 * count wchar_t units, not bytes: wmemcpy with 4 moves 16 bytes on macOS.
 */
#pragma once
/* Wide characters as macOS lays them out: a 128-byte mbstate_t, an int wint_t. */
#include <stddef.h>
#include <time.h>
/* The long long member gives the 128 bytes the alignment of an 8-byte integer. */
typedef union {
  char __mbstate8[128];
  long long _mbstateL;
} __mbstate_t;
typedef __mbstate_t mbstate_t;
typedef int wint_t;
#define WEOF ((wint_t)-1)
#ifdef __cplusplus
extern "C" {
#endif
wchar_t* wcschr(const wchar_t*, wchar_t);
wchar_t* wcspbrk(const wchar_t*, const wchar_t*);
wchar_t* wcsrchr(const wchar_t*, wchar_t);
wchar_t* wcsstr(const wchar_t*, const wchar_t*);
wchar_t* wmemchr(const wchar_t*, wchar_t, size_t);
size_t wcslen(const wchar_t*);
int wmemcmp(const wchar_t*, const wchar_t*, size_t);
wchar_t* wmemcpy(wchar_t*, const wchar_t*, size_t);
wchar_t* wmemmove(wchar_t*, const wchar_t*, size_t);
wchar_t* wmemset(wchar_t*, wchar_t, size_t);
#ifdef __cplusplus
}
#endif
