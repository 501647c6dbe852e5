#pragma once
// Our own VST3 layer, the base: integer types, result codes, the calling
// convention, 16-byte IDs and FUnknown. Interfaces are plain C records whose
// first word points to a table of function pointers; every function takes the
// interface pointer first. Only <stdint.h> and <stddef.h> are used, so the
// layout checks compile for any target, freestanding.

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define VST3_CALL __stdcall
#else
#define VST3_CALL
#endif

#ifdef _WIN32
#define VST3_EXPORT __declspec(dllexport)
#else
#define VST3_EXPORT __attribute__((visibility("default")))
#endif

// Which record layout the target has: every 64-bit target alike; 32-bit
// Windows aligns doubles inside records to 8, 32-bit Linux to 4.
#if UINTPTR_MAX == UINT64_MAX
#define VST3_LAYOUT_64 1
#elif defined(_WIN32)
#define VST3_LAYOUT_WIN32 1
#else
#define VST3_LAYOUT_UNIX32 1
#endif

namespace vst3 {

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using tresult = int32_t;
using TBool = uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using String128 = char16_t[128];
using FIDString = const char*;
using ParamID = uint32_t;
using ParamValue = double;
using SpeakerArrangement = uint64_t;
using Sample32 = float;
using Sample64 = double;
using TSamples = int64_t;
using SampleRate = double;
using UnitID = int32_t;

// Windows uses the COM codes; every other platform small numbers.
#ifdef _WIN32
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// An interface or class ID as it lies in memory. It is published as four
// 32-bit words; Windows stores the first three fields in COM's GUID order
// (little-endian), other platforms every word big-endian.
struct Uid {
  uint8_t bytes[16];
};

constexpr Uid makeUid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4) {
  Uid id{};
  auto put = [&id](int at, uint32_t word) {
    for (int i = 0; i < 4; ++i) id.bytes[at + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
  };
  put(0, l1);
  put(4, l2);
  put(8, l3);
  put(12, l4);
#ifdef _WIN32
  for (int i = 0; i < 4; ++i) id.bytes[i] = static_cast<uint8_t>(l1 >> (8 * i));
  id.bytes[4] = static_cast<uint8_t>(l2 >> 16);
  id.bytes[5] = static_cast<uint8_t>(l2 >> 24);
  id.bytes[6] = static_cast<uint8_t>(l2);
  id.bytes[7] = static_cast<uint8_t>(l2 >> 8);
#endif
  return id;
}

// Equal IDs: all 16 bytes. A null pointer equals nothing.
inline bool sameUid(const void* bytes, const Uid& id) {
  if (!bytes) return false;
  const auto* b = static_cast<const uint8_t*>(bytes);
  for (int i = 0; i < 16; ++i) {
    if (b[i] != id.bytes[i]) return false;
  }
  return true;
}

// The three slots every interface table starts with.
struct FUnknownVtbl {
  tresult(VST3_CALL* queryInterface)(void* self, const char* iid, void** obj);
  uint32(VST3_CALL* addRef)(void* self);
  uint32(VST3_CALL* release)(void* self);
};

// An interface pointer: the object's first word points to its table.
template <typename Vtbl>
struct Interface {
  const Vtbl* vtbl;
};

using FUnknown = Interface<FUnknownVtbl>;

inline constexpr Uid kFUnknownIid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

// A slot's position in its table, for the layout checks.
#define VST3_SLOT(Vtbl, method) (offsetof(Vtbl, method) / sizeof(void*))

static_assert(VST3_SLOT(FUnknownVtbl, release) == 2);
static_assert(sizeof(Uid) == 16);

}  // namespace vst3
