/*
 * Defines the constants and plain records through which a host and a unit talk, plus a few helpers
 * for strings and buffer lists. A call arrives as a ComponentParameters block: `what` is matched
 * against the selectors, the slots carry numbers or pointers to the records below, and the answer
 * is an OSStatus. Hosts read and write the same memory, so the order, width and padding of the
 * fields are part of the contract. Away from macOS a small constant-string type stands in for
 * CoreFoundation's.
 */
#pragma once
// The Audio Unit v2 vocabulary: status codes, selectors, property IDs and the
// records hosts exchange with a unit. Names and numbers are the format's own so
// that hosts and tools written against it read the same.

#include <cstddef>
#include <cstdint>
#include <cstring>

using OSStatus = int32_t;
using UInt8 = uint8_t;
using SInt16 = int16_t;
using UInt32 = uint32_t;
using SInt32 = int32_t;
using UInt64 = uint64_t;
using Float32 = float;
using Float64 = double;
using Boolean = uint8_t;

using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitRenderActionFlags = UInt32;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus memFullErr = -108;
// The literal is above the largest int32_t, so it is written unsigned and cast; as an OSStatus it
// reads -2147450878, negative like the other errors here.
inline constexpr OSStatus badComponentSelector = static_cast<OSStatus>(0x80008002u);

inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
inline constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
inline constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
inline constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;
inline constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
inline constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
inline constexpr OSStatus kAudioUnitErr_PropertyNotWritable = -10865;
inline constexpr OSStatus kAudioUnitErr_CannotDoInCurrentContext = -10863;
inline constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
inline constexpr OSStatus kAudioUnitErr_PropertyNotInUse = -10850;
inline constexpr OSStatus kAudioUnitErr_Initialized = -10849;

inline constexpr AudioUnitScope kAudioUnitScope_Global = 0;
inline constexpr AudioUnitScope kAudioUnitScope_Input = 1;
inline constexpr AudioUnitScope kAudioUnitScope_Output = 2;

// The Component Manager's own selectors are negative and the unit's are positive, so one SInt16
// can carry either without a clash.
inline constexpr SInt16 kComponentOpenSelect = -1;
inline constexpr SInt16 kComponentCloseSelect = -2;
inline constexpr SInt16 kComponentCanDoSelect = -3;
inline constexpr SInt16 kComponentVersionSelect = -4;
inline constexpr SInt16 kAudioUnitInitializeSelect = 1;
inline constexpr SInt16 kAudioUnitUninitializeSelect = 2;
inline constexpr SInt16 kAudioUnitGetPropertyInfoSelect = 3;
inline constexpr SInt16 kAudioUnitGetPropertySelect = 4;
inline constexpr SInt16 kAudioUnitSetPropertySelect = 5;
inline constexpr SInt16 kAudioUnitGetParameterSelect = 6;
inline constexpr SInt16 kAudioUnitSetParameterSelect = 7;
// The numbering has gaps (8, 12 and 13 are not defined here), so a range test cannot tell whether
// a selector is known; IsAUUnitSelector searches a list instead.
inline constexpr SInt16 kAudioUnitResetSelect = 9;
inline constexpr SInt16 kAudioUnitAddPropertyListenerSelect = 10;
inline constexpr SInt16 kAudioUnitRemovePropertyListenerSelect = 11;
inline constexpr SInt16 kAudioUnitRenderSelect = 14;
inline constexpr SInt16 kAudioUnitAddRenderNotifySelect = 15;
inline constexpr SInt16 kAudioUnitRemoveRenderNotifySelect = 16;
inline constexpr SInt16 kAudioUnitScheduleParametersSelect = 17;
inline constexpr SInt16 kAudioUnitRemovePropertyListenerWithUserDataSelect = 18;

inline constexpr AudioUnitPropertyID kAudioUnitProperty_ClassInfo = 0;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_MakeConnection = 1;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SampleRate = 2;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterList = 3;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterInfo = 4;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_StreamFormat = 8;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ElementCount = 11;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_Latency = 12;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SupportedNumChannels = 13;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_MaximumFramesPerSlice = 14;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterValueStrings = 16;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_TailTime = 20;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_BypassEffect = 21;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_LastRenderError = 22;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SetRenderCallback = 23;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_FactoryPresets = 24;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_RenderQuality = 26;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_InPlaceProcessing = 29;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ElementName = 30;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_PresentPreset = 36;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ShouldAllocateBuffer = 51;

inline constexpr UInt32 kAudioUnitParameterFlag_CFNameRelease = 1u << 4;
inline constexpr UInt32 kAudioUnitParameterFlag_HasClump = 1u << 20;
inline constexpr UInt32 kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21;
inline constexpr UInt32 kAudioUnitParameterFlag_DisplayLogarithmic = 1u << 22;
inline constexpr UInt32 kAudioUnitParameterFlag_IsHighResolution = 1u << 23;
inline constexpr UInt32 kAudioUnitParameterFlag_NonRealTime = 1u << 24;
inline constexpr UInt32 kAudioUnitParameterFlag_CanRamp = 1u << 25;
inline constexpr UInt32 kAudioUnitParameterFlag_ExpertMode = 1u << 26;
inline constexpr UInt32 kAudioUnitParameterFlag_HasCFNameString = 1u << 27;
inline constexpr UInt32 kAudioUnitParameterFlag_IsGlobalMeta = 1u << 28;
inline constexpr UInt32 kAudioUnitParameterFlag_IsElementMeta = 1u << 29;
inline constexpr UInt32 kAudioUnitParameterFlag_IsReadable = 1u << 30;
// The shift must be unsigned because bit 31 is the sign bit of a 32-bit int. Readable and writable
// together give 0xC0000000.
inline constexpr UInt32 kAudioUnitParameterFlag_IsWritable = 1u << 31;
inline constexpr UInt32 kAudioUnitParameterUnit_Generic = 0;

// The first letter sits in the top byte. A number has one value everywhere, whereas the value of a
// multi-character literal is left to the implementation.
inline constexpr UInt32 kAudioFormatLinearPCM = 0x6C70636Du;  // 'lpcm'
// Format flags are combined with or: packed, non-interleaved float is 1 | 8 | 32 = 41.
inline constexpr UInt32 kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr UInt32 kAudioFormatFlagIsBigEndian = 1u << 1;
inline constexpr UInt32 kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr UInt32 kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr UInt32 kAudioFormatFlagIsAlignedHigh = 1u << 4;
inline constexpr UInt32 kAudioFormatFlagIsNonInterleaved = 1u << 5;

inline constexpr UInt32 kAudioUnitRenderAction_PreRender = 1u << 2;
inline constexpr UInt32 kAudioUnitRenderAction_PostRender = 1u << 3;
inline constexpr UInt32 kAudioUnitRenderAction_OutputIsSilence = 1u << 4;

inline constexpr UInt32 kParameterEvent_Immediate = 1;
inline constexpr UInt32 kParameterEvent_Ramped = 2;

using OSType = UInt32;

struct AudioComponentDescription {
  OSType componentType;
  OSType componentSubType;
  OSType componentManufacturer;
  UInt32 componentFlags;
  UInt32 componentFlagsMask;
};

#if defined(__APPLE__)
// On macOS the strings, arrays and saved-state dictionaries are CoreFoundation's.
#include <CoreFoundation/CoreFoundation.h>
#else
using CFIndex = long;
using CFArrayRef = const void*;

// A constant string, the one form of string this layer hands out.
struct CFStringConstant {
  // Must end in a zero byte, since CFStringGetCString measures it with strlen.
  const char* utf8;
};
using CFStringRef = const CFStringConstant*;
using CFStringEncoding = UInt32;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100u;
// The lambda's static object gives the returned pointer the life of the program. Each use makes an
// object of its own, so two uses with the same text differ as pointers; compare the text instead.
#define CFSTR(s) ([]() -> CFStringRef { static constexpr CFStringConstant constant{s}; return &constant; }())

// Copies the string and its terminating zero; false (and an empty buffer) if
// it does not fit.
inline bool CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize,
                               CFStringEncoding encoding) {
  // These refusals leave the buffer untouched. The size is signed and has to be positive before
  // the cast below, where -1 would turn into a huge size_t.
  if (string == nullptr || buffer == nullptr || bufferSize <= 0 || encoding != kCFStringEncodingUTF8) {
    return false;
  }
  const size_t length = std::strlen(string->utf8);
  // Counts bytes, not characters, plus the terminator: "Mix" needs 4, so a buffer of 4 takes it
  // and one of 3 ends up empty.
  if (length + 1 > static_cast<size_t>(bufferSize)) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, string->utf8, length + 1);
  return true;
}
#endif

struct AudioUnitParameterInfo {
  char name[52];
  CFStringRef unitName;
  // Meaningful only when `flags` has kAudioUnitParameterFlag_HasClump, just as cfNameString needs
  // kAudioUnitParameterFlag_HasCFNameString.
  UInt32 clumpID;
  CFStringRef cfNameString;
  UInt32 unit;
  Float32 minValue;
  Float32 maxValue;
  Float32 defaultValue;
  UInt32 flags;
};

struct AudioStreamBasicDescription {
  Float64 mSampleRate;
  UInt32 mFormatID;
  UInt32 mFormatFlags;
  UInt32 mBytesPerPacket;
  UInt32 mFramesPerPacket;
  // With non-interleaved data this describes the buffer of one channel: stereo Float32 has 4 bytes
  // per frame non-interleaved and 8 interleaved. In linear PCM a packet is one frame, so
  // mBytesPerPacket is the same number.
  UInt32 mBytesPerFrame;
  UInt32 mChannelsPerFrame;
  UInt32 mBitsPerChannel;
  UInt32 mReserved;
};

struct AudioBuffer {
  UInt32 mNumberChannels;
  // In bytes, not frames: 512 frames of one Float32 channel are 2048.
  UInt32 mDataByteSize;
  void* mData;
};

// Declared with one buffer; real lists carry mNumberBuffers of them.
struct AudioBufferList {
  UInt32 mNumberBuffers;
  AudioBuffer mBuffers[1];
};

// The buffers of a list, however many it carries.
inline AudioBuffer* buffersOf(AudioBufferList& list) {
  // Works from the start of the list because mBuffers is declared with one element, and a compiler
  // may assume that an index into it stays at 0. Nothing is checked here: the caller keeps its
  // index below mNumberBuffers and the memory must really hold that many.
  return reinterpret_cast<AudioBuffer*>(reinterpret_cast<unsigned char*>(&list) +
                                        offsetof(AudioBufferList, mBuffers));
}

// Bytes to allocate for a list. Zero buffers count as one, so the result always covers the
// declared struct. With 8-byte pointers two buffers take 8 + 2 * 16 = 40 bytes, and zero or one
// take 24.
inline constexpr size_t audioBufferListSize(UInt32 buffers) {
  return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (buffers == 0 ? 1 : buffers);
}

struct SMPTETime {
  SInt16 mSubframes;
  SInt16 mSubframeDivisor;
  UInt32 mCounter;
  UInt32 mType;
  UInt32 mFlags;
  SInt16 mHours;
  SInt16 mMinutes;
  SInt16 mSeconds;
  SInt16 mFrames;
};
// AudioTimeStamp embeds this record, so another size would shift its mFlags. The sum is 2 * 2 + 3
// * 4 + 4 * 2 = 24.
static_assert(sizeof(SMPTETime) == 24);

struct AudioTimeStamp {
  Float64 mSampleTime;
  UInt64 mHostTime;
  Float64 mRateScalar;
  UInt64 mWordClockTime;
  SMPTETime mSMPTETime;
  // Tells which of the times above are valid; a field whose bit is clear must not be relied on.
  UInt32 mFlags;
  UInt32 mReserved;
};

using AURenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                      UInt32 inNumberFrames, AudioBufferList* ioData);

struct AURenderCallbackStruct {
  AURenderCallback inputProc;
  void* inputProcRefCon;
};

struct AudioUnitParameterEvent {
  AudioUnitScope scope;
  AudioUnitElement element;
  AudioUnitParameterID parameter;
  UInt32 eventType;
  // `eventType` decides which member may be read: `immediate` for kParameterEvent_Immediate,
  // `ramp` for kParameterEvent_Ramped. The union is as large as the ramp, so events in an array
  // are 32 bytes apart whatever their type.
  union {
    struct {
      // Signed, unlike bufferOffset, because a ramp can have begun before the current buffer: one
      // that started 512 frames earlier has -512 here.
      SInt32 startBufferOffset;
      UInt32 durationInFrames;
      AudioUnitParameterValue startValue;
      AudioUnitParameterValue endValue;
    } ramp;
    struct {
      UInt32 bufferOffset;
      AudioUnitParameterValue value;
    } immediate;
  } eventValues;
};

// What the entry receives: the selector in `what`, then one pointer-sized slot
// per argument.
struct ComponentParameters {
  UInt8 flags;
  // Size of the arguments in bytes, not their number. One byte holds at most 255, which limits a
  // block to 31 slots of 8 bytes.
  UInt8 paramSize;
  SInt16 what;
#if INTPTR_MAX > INT32_MAX
  // Spells out the gap that puts `params` at offset 8, where a pointer-sized slot is aligned on
  // 64-bit platforms.
  UInt32 padding;
#endif
  // Declared with one slot, though further ones follow it in memory; paramSize / sizeof(intptr_t)
  // tells how many were sent.
  intptr_t params[1];
};

// The host's record of an open instance; only its first field is ours to set.
struct ComponentInstanceRecord {
  // ComponentEntryPoint's Open hands over the unit for this field only after PostConstructor has
  // returned, so an open that throws never publishes a half-built object.
  void* storage;
};
using ComponentInstance = ComponentInstanceRecord*;

using ComponentEntryFunction = OSStatus (*)(ComponentParameters* params, void* storage);

// What current hosts open a unit through: the factory named in the bundle's
// Info.plist returns this record, and `self` is the record itself.
using AudioComponentInstance = void*;
using AudioComponentMethod = OSStatus (*)(void* self, ...);
struct AudioComponentPlugInInterface {
  // `instance` is the host's own handle, which property listeners are later given; it is distinct
  // from `self`, the record the factory returned.
  OSStatus (*Open)(void* self, AudioComponentInstance instance);
  OSStatus (*Close)(void* self);
  // Takes no `self`, so the answer can depend on the selector alone. The method comes back under a
  // variadic type and has to be cast to its real signature before the call.
  AudioComponentMethod (*Lookup)(SInt16 selector);
  void* reserved;
};
using AudioComponentFactoryFunction = AudioComponentPlugInInterface* (*)(const AudioComponentDescription* description);

// Called after a property of the unit changed, with the instance the host
// opened it as.
using AudioUnitPropertyListenerProc = void (*)(void* inRefCon, AudioComponentInstance inUnit,
                                               AudioUnitPropertyID inID, AudioUnitScope inScope,
                                               AudioUnitElement inElement);
