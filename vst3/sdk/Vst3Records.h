/*
 * These structs have no behaviour: a host and a plug-in read and write the same bytes through
 * pointers, so field order, width and padding are the contract. The fields hold plain integers
 * rather than the enum types, and the unscoped enums convert to them implicitly. ProcessData is
 * the hub of a block, pointing at the bus buffers, the parameter and event interfaces and the
 * ProcessContext. The assertions at the end stop the build when a change moves a checked field,
 * first for layouts common to every target and then for those that depend on pointer size or
 * 8-byte alignment.
 */
#pragma once
// The plain records a VST3 host and plug-in exchange, natural alignment, no
// packing, with their sizes and offsets checked for the target being built
// (64-bit, 32-bit Windows, 32-bit Linux). Strings of char16 are UTF-16 in
// the host's byte order, zero-terminated.

#include "Vst3Base.h"

namespace vst3 {

// Enumerations, as the numbers hosts send.
enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum BusFlags : uint32 { kDefaultActive = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
// Bit values that can be combined: kClassesDiscardable | kUnicode gives 17.
enum FactoryFlags : int32 { kNoFlags = 0, kClassesDiscardable = 1, kComponentNonDiscardable = 8, kUnicode = 16 };
enum ParameterFlags : int32 { kCanAutomate = 1, kIsReadOnly = 2, kIsBypass = 0x10000 };
enum SeekModes : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
inline constexpr int32 kManyInstances = 0x7FFFFFFF;
inline constexpr SpeakerArrangement kSpeakerEmpty = 0;
// An arrangement is a bit mask with one bit per speaker, so mono has a single bit set and stereo
// has two; the channel count is the number of set bits, not the value.
inline constexpr SpeakerArrangement kSpeakerMono = 1ull << 19;
inline constexpr SpeakerArrangement kSpeakerStereo = 0x3;
// Takes 19 bytes with its terminator, so it fits the 32-byte category field of the class records.
inline constexpr char kAudioEffectClass[] = "Audio Module Class";
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;

struct PFactoryInfo {
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

struct PClassInfo {
  char cid[16];
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

// The first 116 bytes match PClassInfo field for field; the newer fields only follow them.
struct PClassInfo2 {
  char cid[16];
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

// Only name, vendor, version and sdkVersion widen to char16. The category and subCategories stay
// char8, so one string copy routine can't serve the whole record. The wider name takes 128 bytes
// instead of 64, which moves classFlags from 116 to 180.
struct PClassInfoW {
  char cid[16];
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

struct BusInfo {
  int32 mediaType;
  int32 direction;
  int32 channelCount;
  String128 name;
  int32 busType;
  uint32 flags;
};

struct RoutingInfo {
  int32 mediaType;
  int32 busIndex;
  int32 channel;
};

struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // Counts steps, not states: 0 means continuous, 1 a two-state switch, and 3 gives four states.
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  // Gives the length of the pointer array in the union below.
  int32 numChannels;
  uint64 silenceFlags;
  // Both members share one pointer, and nothing in this record tells which is meant;
  // ProcessData::symbolicSampleSize decides it for the block.
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

// Declared ahead because ProcessData holds only pointers to these, for which a name is enough.
struct ProcessContext;
struct IParameterChangesVtbl;
struct IEventListVtbl;

struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  // Points to numInputs records, as outputs points to numOutputs; each record then has its own
  // channel count.
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  Interface<IParameterChangesVtbl>* inputParameterChanges;
  Interface<IParameterChangesVtbl>* outputParameterChanges;
  Interface<IEventListVtbl>* inputEvents;
  Interface<IEventListVtbl>* outputEvents;
  ProcessContext* processContext;
};

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};

struct ProcessContext {
  // Flag bits that tell which of the optional fields below the host has filled in, so test them
  // before using a value such as tempo.
  uint32 state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;
  TSamples continousTimeSamples;
  double projectTimeMusic;
  double barPositionMusic;
  double cycleStartMusic;
  double cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  // Here tuning comes before velocity, whereas NoteOffEvent puts velocity first and tuning last.
  // Positional initialisers can't be carried from one to the other.
  float tuning;
  float velocity;
  int32 length;
  int32 noteId;
};

struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 noteId;
  float tuning;
};

struct DataEvent {
  uint32 size;
  uint32 type;
  // The event carries a pointer and a size, not the data itself. This pointer also sets the
  // union's alignment in Event, and so where the union starts.
  const uint8* bytes;
};

// The event header and the kinds this layer names; the others fit the same
// union without changing its size or place.
struct Event {
  int32 busIndex;
  int32 sampleOffset;
  double ppqPosition;
  uint16 flags;
  // Selects the union member to read, so it must be checked first.
  uint16 type;
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
  };
};

struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

// Layout checks: the sizes and offsets hosts were built with.
#define VST3_AT(Record, field, at) static_assert(offsetof(Record, field) == (at), #Record "." #field)

static_assert(sizeof(PFactoryInfo) == 452);
VST3_AT(PFactoryInfo, url, 64);
VST3_AT(PFactoryInfo, email, 320);
VST3_AT(PFactoryInfo, flags, 448);
static_assert(sizeof(PClassInfo) == 116);
VST3_AT(PClassInfo, cardinality, 16);
VST3_AT(PClassInfo, category, 20);
VST3_AT(PClassInfo, name, 52);
static_assert(sizeof(PClassInfo2) == 440);
VST3_AT(PClassInfo2, classFlags, 116);
VST3_AT(PClassInfo2, subCategories, 120);
VST3_AT(PClassInfo2, vendor, 248);
VST3_AT(PClassInfo2, version, 312);
VST3_AT(PClassInfo2, sdkVersion, 376);
// Three char16[64] strings of 128 bytes follow offset 312: 312 + 3 * 128 = 696.
static_assert(sizeof(PClassInfoW) == 696);
VST3_AT(PClassInfoW, name, 52);
VST3_AT(PClassInfoW, classFlags, 180);
VST3_AT(PClassInfoW, subCategories, 184);
VST3_AT(PClassInfoW, vendor, 312);
VST3_AT(PClassInfoW, version, 440);
VST3_AT(PClassInfoW, sdkVersion, 568);
static_assert(sizeof(BusInfo) == 276);
VST3_AT(BusInfo, channelCount, 8);
VST3_AT(BusInfo, name, 12);
VST3_AT(BusInfo, busType, 268);
VST3_AT(BusInfo, flags, 272);
static_assert(sizeof(RoutingInfo) == 12);
// The same on every target, because the fields before the double already end at a multiple of 8: 4
// + 3 * 256 + 4 = 776. No padding is needed under either alignment.
static_assert(sizeof(ParameterInfo) == 792);
VST3_AT(ParameterInfo, title, 4);
VST3_AT(ParameterInfo, shortTitle, 260);
VST3_AT(ParameterInfo, units, 516);
VST3_AT(ParameterInfo, stepCount, 772);
VST3_AT(ParameterInfo, defaultNormalizedValue, 776);
VST3_AT(ParameterInfo, unitId, 784);
VST3_AT(ParameterInfo, flags, 788);
static_assert(sizeof(Chord) == 4 && sizeof(FrameRate) == 8 && sizeof(ViewRect) == 16);
static_assert(sizeof(NoteOnEvent) == 20 && sizeof(NoteOffEvent) == 16);
VST3_AT(Event, sampleOffset, 4);
VST3_AT(Event, ppqPosition, 8);
VST3_AT(Event, flags, 16);
VST3_AT(Event, type, 18);

#if VST3_LAYOUT_64
static_assert(sizeof(ParameterInfo) % 8 == 0 && alignof(ParameterInfo) == 8);
// Three int32 fields end at 12, and the 8-aligned double moves up to 16.
static_assert(sizeof(ProcessSetup) == 24);
VST3_AT(ProcessSetup, sampleRate, 16);
static_assert(sizeof(AudioBusBuffers) == 24);
VST3_AT(AudioBusBuffers, silenceFlags, 8);
VST3_AT(AudioBusBuffers, channelBuffers32, 16);
// Five int32 fields end at 20, 4 bytes of padding bring the first pointer to 24, and seven 8-byte
// pointers end at 80.
static_assert(sizeof(ProcessData) == 80);
VST3_AT(ProcessData, inputs, 24);
VST3_AT(ProcessData, outputs, 32);
VST3_AT(ProcessData, inputParameterChanges, 40);
VST3_AT(ProcessData, outputParameterChanges, 48);
VST3_AT(ProcessData, inputEvents, 56);
VST3_AT(ProcessData, outputEvents, 64);
VST3_AT(ProcessData, processContext, 72);
static_assert(sizeof(ProcessContext) == 112);
VST3_AT(ProcessContext, sampleRate, 8);
VST3_AT(ProcessContext, tempo, 72);
VST3_AT(ProcessContext, timeSigNumerator, 80);
VST3_AT(ProcessContext, chord, 88);
VST3_AT(ProcessContext, frameRate, 96);
VST3_AT(ProcessContext, samplesToNextClock, 104);
// The header ends at 20, but the pointer in DataEvent aligns the union to 8, so it starts at 24.
// The 20-byte NoteOnEvent ends at 44, rounded up to 48.
static_assert(sizeof(Event) == 48);
VST3_AT(Event, noteOn, 24);
static_assert(sizeof(DataEvent) == 16);
#elif VST3_LAYOUT_WIN32
static_assert(alignof(ParameterInfo) == 8);
static_assert(sizeof(ProcessSetup) == 24);
VST3_AT(ProcessSetup, sampleRate, 16);
// The 4-byte pointer at 16 ends at 20; the 8-byte alignment of silenceFlags rounds the size to 24.
static_assert(sizeof(AudioBusBuffers) == 24);
VST3_AT(AudioBusBuffers, silenceFlags, 8);
VST3_AT(AudioBusBuffers, channelBuffers32, 16);
static_assert(sizeof(ProcessData) == 48);
VST3_AT(ProcessData, inputs, 20);
VST3_AT(ProcessData, outputs, 24);
VST3_AT(ProcessData, inputParameterChanges, 28);
VST3_AT(ProcessData, outputParameterChanges, 32);
VST3_AT(ProcessData, inputEvents, 36);
VST3_AT(ProcessData, outputEvents, 40);
VST3_AT(ProcessData, processContext, 44);
static_assert(sizeof(ProcessContext) == 112);
VST3_AT(ProcessContext, sampleRate, 8);
VST3_AT(ProcessContext, tempo, 72);
VST3_AT(ProcessContext, samplesToNextClock, 104);
// ppqPosition gives the whole record 8-byte alignment, yet the union holds nothing wider than 4
// bytes, so it follows the header directly at 20.
static_assert(sizeof(Event) == 40 && alignof(Event) == 8);
VST3_AT(Event, noteOn, 20);
static_assert(sizeof(DataEvent) == 12);
#else
// This target aligns 8-byte scalars inside structs to 4, which removes the padding the other two
// branches have.
static_assert(alignof(ParameterInfo) == 4);
static_assert(sizeof(ProcessSetup) == 20);
VST3_AT(ProcessSetup, sampleRate, 12);
static_assert(sizeof(AudioBusBuffers) == 16);
VST3_AT(AudioBusBuffers, silenceFlags, 4);
VST3_AT(AudioBusBuffers, channelBuffers32, 12);
static_assert(sizeof(ProcessData) == 48);
VST3_AT(ProcessData, inputs, 20);
VST3_AT(ProcessData, processContext, 44);
// Dropping the gap after state moves each later field down by 4, and samplesToNextClock at 100
// ends the record at 104 with no tail padding.
static_assert(sizeof(ProcessContext) == 104);
VST3_AT(ProcessContext, sampleRate, 4);
VST3_AT(ProcessContext, tempo, 68);
VST3_AT(ProcessContext, timeSigNumerator, 76);
VST3_AT(ProcessContext, chord, 84);
VST3_AT(ProcessContext, frameRate, 92);
VST3_AT(ProcessContext, samplesToNextClock, 100);
static_assert(sizeof(Event) == 40 && alignof(Event) == 4);
VST3_AT(Event, noteOn, 20);
static_assert(sizeof(DataEvent) == 12);
#endif

}  // namespace vst3
