/*
 * Declares the stream, formatting and file functions with C linkage. FILE stays an incomplete
 * type, so streams are only ever handled by pointer and their layout stays with the system
 * library.
 */
#pragma once
/* Standard I/O as macOS declares it; the streams are the variables __stdinp,
   __stdoutp and __stderrp. */
#include <stdarg.h>
#include <stddef.h>
typedef struct __sFILE FILE;
typedef long long fpos_t;
#define EOF (-1)
#define BUFSIZ 1024
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#ifdef __cplusplus
extern "C" {
#endif
extern FILE* __stdinp;
extern FILE* __stdoutp;
extern FILE* __stderrp;
/* These macros turn the standard names into the exported variables above, so code that uses stdin,
   stdout or stderr links against those symbols. */
#define stdin __stdinp
#define stdout __stdoutp
#define stderr __stderrp
int fclose(FILE*);
int fflush(FILE*);
FILE* fopen(const char*, const char*);
size_t fread(void*, size_t, size_t, FILE*);
size_t fwrite(const void*, size_t, size_t, FILE*);
int fputc(int, FILE*);
int fputs(const char*, FILE*);
int fgetc(FILE*);
char* fgets(char*, int, FILE*);
int ungetc(int, FILE*);
int getc(FILE*);
int putc(int, FILE*);
int fseek(FILE*, long, int);
long ftell(FILE*);
int feof(FILE*);
int ferror(FILE*);
int fprintf(FILE*, const char*, ...);
int printf(const char*, ...);
/* Returns the length the full text would need, so a result equal to or above the given size means
   it was cut short. */
int snprintf(char*, size_t, const char*, ...);
int sprintf(char*, const char*, ...);
int sscanf(const char*, const char*, ...);
int vfprintf(FILE*, const char*, va_list);
int vsnprintf(char*, size_t, const char*, va_list);
int vsprintf(char*, const char*, va_list);
int vsscanf(const char*, const char*, va_list);
int remove(const char*);
int rename(const char*, const char*);
int putchar(int);
int puts(const char*);
int getchar(void);
#ifdef __cplusplus
}
#endif
