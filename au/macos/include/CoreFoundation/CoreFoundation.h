/*
 * Declares types, constants and functions with C linkage, so that calls bind to the system
 * framework without its own headers. The object types are pointers to structs that are never
 * defined here, so objects can only be handled through the functions.
 */
#pragma once
/* The part of CoreFoundation the Audio Unit speaks: the parameter name and the
   saved-state dictionary with its numbers, bytes and strings. Declared from the
   framework's public C interface; ownership follows its Create and Get rules. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One byte holding 0 or nonzero, not a C++ bool; property answers written through it must store a
   single byte. */
typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef uint32_t UInt32;
/* Signed and 64 bits wide on 64-bit macOS, so lengths need a cast when they meet a UInt32. */
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef UInt32 CFStringEncoding;
typedef CFIndex CFNumberType;

typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFData* CFDataRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;

/* The framework reads these records by offset, so the order and types of the fields must stay as
   they are. */
typedef struct {
  CFIndex version;
  const void* (*retain)(CFAllocatorRef, const void*);
  void (*release)(CFAllocatorRef, const void*);
  CFStringRef (*copyDescription)(const void*);
  Boolean (*equal)(const void*, const void*);
  CFIndex (*hash)(const void*);
} CFDictionaryKeyCallBacks;

typedef struct {
  CFIndex version;
  const void* (*retain)(CFAllocatorRef, const void*);
  void (*release)(CFAllocatorRef, const void*);
  CFStringRef (*copyDescription)(const void*);
  Boolean (*equal)(const void*, const void*);
} CFDictionaryValueCallBacks;

/* Passing the addresses of these two to CFDictionaryCreateMutable makes the dictionary retain what
   it stores, so the caller still releases its own reference. */
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

#define kCFStringEncodingUTF8 ((CFStringEncoding)0x08000100)
#define kCFNumberSInt32Type ((CFNumberType)3)
#define kCFNumberSInt64Type ((CFNumberType)4)

/* A constant string the compiler lays out in __cfstring; never released. */
#define CFSTR(s) ((CFStringRef)__builtin___CFStringMakeConstantString("" s ""))

CFTypeRef CFRetain(CFTypeRef);
void CFRelease(CFTypeRef);
CFTypeID CFGetTypeID(CFTypeRef);

CFTypeID CFDictionaryGetTypeID(void);
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*);
void CFDictionarySetValue(CFMutableDictionaryRef, const void*, const void*);
/* The result is borrowed from the dictionary: retain it to keep it longer, and do not release it
   otherwise. */
const void* CFDictionaryGetValue(CFDictionaryRef, const void*);

CFTypeID CFNumberGetTypeID(void);
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType, const void*);
Boolean CFNumberGetValue(CFNumberRef, CFNumberType, void*);

CFTypeID CFDataGetTypeID(void);
CFDataRef CFDataCreate(CFAllocatorRef, const UInt8*, CFIndex);
CFIndex CFDataGetLength(CFDataRef);
const UInt8* CFDataGetBytePtr(CFDataRef);

CFTypeID CFStringGetTypeID(void);
CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char*, CFStringEncoding);
CFIndex CFStringGetLength(CFStringRef);
/* An upper bound that leaves out the terminating zero, so a buffer for CFStringGetCString needs
   one byte more. */
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex, CFStringEncoding);
Boolean CFStringGetCString(CFStringRef, char*, CFIndex, CFStringEncoding);

#ifdef __cplusplus
}
#endif
