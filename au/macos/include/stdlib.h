/*
 * Declares these functions with C linkage, so calls bind to the system library's own symbols.
 */
#pragma once
/* The C library's memory, process and random-number functions, macOS layouts. */
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef struct { int quot, rem; } div_t;
typedef struct { long quot, rem; } ldiv_t;
typedef struct { long long quot, rem; } lldiv_t;
#define RAND_MAX 0x7fffffff
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
void* malloc(size_t);
void* calloc(size_t, size_t);
void* realloc(void*, size_t);
void free(void*);
/* Returns an error number instead of setting errno; the block comes back through the first
   argument and is released with free. */
int posix_memalign(void**, size_t, size_t);
void abort(void) __attribute__((noreturn));
int rand(void);
void srand(unsigned);
int abs(int);
long labs(long);
long long llabs(long long);
div_t div(int, int);
ldiv_t ldiv(long, long);
lldiv_t lldiv(long long, long long);
#ifdef __cplusplus
}
#endif
