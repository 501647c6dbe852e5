/*
 * Declares the C memory and string functions with plain C signatures, so strchr returns a writable
 * char* even for a const argument.
 */
#pragma once
/* The string functions the bundle may call, as macOS's libSystem exports them. */
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void* memchr(const void*, int, size_t);
int memcmp(const void*, const void*, size_t);
void* memcpy(void*, const void*, size_t);
void* memmove(void*, const void*, size_t);
void* memset(void*, int, size_t);
char* strchr(const char*, int);
int strcmp(const char*, const char*);
int strncmp(const char*, const char*, size_t);
/* Writes no terminator when the source fills all n bytes. */
char* strncpy(char*, const char*, size_t);
size_t strlen(const char*);
char* strpbrk(const char*, const char*);
char* strrchr(const char*, int);
char* strstr(const char*, const char*);
#ifdef __cplusplus
}
#endif
