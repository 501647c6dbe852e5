/*
 * Describes the binary contract between host and plug-in, so that either side can call the other
 * without a shared C++ class. A host starts at the factory, creates an object through it and
 * reaches its other interfaces through queryInterface with the IDs given here. In the other
 * direction the plug-in calls the host through streams, parameter queues and the component
 * handler. Slot position is all that links a call to its function, so the checks at the end stop
 * the build when a checked slot moves.
 */
#pragma once
// The VST3 interfaces a plug-in implements and the host-side ones it reads,
// as flat tables of function pointers in slot order (FUnknown's three first),
// with their IDs. `self` is the interface pointer the call was made through.
// C++ references of the interface are pointers here.

#include "Vst3Records.h"

namespace vst3 {

// Repeated in each table instead of inherited, which keeps every table a single plain struct that
// offsetof can measure. The slots must match FUnknownVtbl, since any interface pointer may be used
// as an FUnknown. The last line has no semicolon; the place of use supplies it.
#define VST3_UNKNOWN_SLOTS                                                 \
  tresult(VST3_CALL* queryInterface)(void* self, const char* iid, void** obj); \
  uint32(VST3_CALL* addRef)(void* self);                                   \
  uint32(VST3_CALL* release)(void* self)

// One table serves three interface versions: a caller that asked for the oldest uses only the
// slots up to createInstance, so new slots can go only at the end.
struct IPluginFactory3Vtbl {
  VST3_UNKNOWN_SLOTS;
  tresult(VST3_CALL* getFactoryInfo)(void* self, PFactoryInfo* info);
  int32(VST3_CALL* countClasses)(void* self);
  tresult(VST3_CALL* getClassInfo)(void* self, int32 index, PClassInfo* info);
  // cid and iid are 16 raw bytes despite their string type. They may contain zeros, as FUnknown's
  // ID does, so compare them with sameUid and never with string functions.
  tresult(VST3_CALL* createInstance)(void* self, FIDString cid, FIDString iid, void** obj);
  // IPluginFactory2
  tresult(VST3_CALL* getClassInfo2)(void* self, int32 index, PClassInfo2* info);
  // IPluginFactory3
  tresult(VST3_CALL* getClassInfoUnicode)(void* self, int32 index, PClassInfoW* info);
  tresult(VST3_CALL* setHostContext)(void* self, FUnknown* context);
};
using IPluginFactory = Interface<IPluginFactory3Vtbl>;
inline constexpr Uid kIPluginFactoryIid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Uid kIPluginFactory2Iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Uid kIPluginFactory3Iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

// Has no table of its own: its slots are the first five of both IComponentVtbl and
// IEditControllerVtbl, so a pointer to either can answer this ID.
inline constexpr Uid kIPluginBaseIid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

// Declared ahead because the component and controller tables take stream pointers; the slots
// follow further down.
struct IBStreamVtbl;
using IBStream = Interface<IBStreamVtbl>;

// IPluginBase's two slots, then IComponent's.
struct IComponentVtbl {
  VST3_UNKNOWN_SLOTS;
  tresult(VST3_CALL* initialize)(void* self, FUnknown* context);
  tresult(VST3_CALL* terminate)(void* self);
  // classId is an output: the callee writes 16 raw bytes into the caller's buffer, with no
  // terminating zero.
  tresult(VST3_CALL* getControllerClassId)(void* self, char* classId);
  tresult(VST3_CALL* setIoMode)(void* self, int32 mode);
  int32(VST3_CALL* getBusCount)(void* self, int32 type, int32 dir);
  tresult(VST3_CALL* getBusInfo)(void* self, int32 type, int32 dir, int32 index, BusInfo* bus);
  tresult(VST3_CALL* getRoutingInfo)(void* self, RoutingInfo* inInfo, RoutingInfo* outInfo);
  tresult(VST3_CALL* activateBus)(void* self, int32 type, int32 dir, int32 index, TBool state);
  tresult(VST3_CALL* setActive)(void* self, TBool state);
  tresult(VST3_CALL* setState)(void* self, IBStream* state);
  // The stream is the destination here, while setState reads from it.
  tresult(VST3_CALL* getState)(void* self, IBStream* state);
};
using IComponent = Interface<IComponentVtbl>;
inline constexpr Uid kIComponentIid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

// Works together with IComponent on the same object: the host calls setupProcessing while the
// component is inactive, then setActive, and only then process.
struct IAudioProcessorVtbl {
  VST3_UNKNOWN_SLOTS;
  // Each array holds as many entries as the count after it, one arrangement per bus.
  tresult(VST3_CALL* setBusArrangements)(void* self, SpeakerArrangement* inputs, int32 numIns,
                                         SpeakerArrangement* outputs, int32 numOuts);
  tresult(VST3_CALL* getBusArrangement)(void* self, int32 dir, int32 index, SpeakerArrangement* arr);
  tresult(VST3_CALL* canProcessSampleSize)(void* self, int32 symbolicSampleSize);
  // Returns a number of samples, not a result code, so a failure cannot be reported here; the same
  // goes for getTailSamples.
  uint32(VST3_CALL* getLatencySamples)(void* self);
  tresult(VST3_CALL* setupProcessing)(void* self, ProcessSetup* setup);
  tresult(VST3_CALL* setProcessing)(void* self, TBool state);
  tresult(VST3_CALL* process)(void* self, ProcessData* data);
  uint32(VST3_CALL* getTailSamples)(void* self);
};
using IAudioProcessor = Interface<IAudioProcessorVtbl>;
inline constexpr Uid kIAudioProcessorIid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

struct IComponentHandlerVtbl;
using IComponentHandler = Interface<IComponentHandlerVtbl>;
// Only declared, which is enough for createView to name the type; code that has just this
// declaration can pass the pointer on or return null, but cannot call through it.
struct IPlugView;

// Shares slots 3 and 4 with IComponentVtbl and differs from slot 5 on: setState is slot 6 here and
// slot 12 there. An object that is both therefore needs a separate interface pointer for each, as
// BrimvolerantVst3 has with its Face members.
struct IEditControllerVtbl {
  VST3_UNKNOWN_SLOTS;
  tresult(VST3_CALL* initialize)(void* self, FUnknown* context);
  tresult(VST3_CALL* terminate)(void* self);
  // Receives the state the component saved, so the controller can show the same values; setState
  // and getState below carry the controller's own data.
  tresult(VST3_CALL* setComponentState)(void* self, IBStream* state);
  tresult(VST3_CALL* setState)(void* self, IBStream* state);
  tresult(VST3_CALL* getState)(void* self, IBStream* state);
  int32(VST3_CALL* getParameterCount)(void* self);
  tresult(VST3_CALL* getParameterInfo)(void* self, int32 paramIndex, ParameterInfo* info);
  // No length is passed: the buffer is a String128, so the text and its terminating zero must fit
  // in 128 units.
  tresult(VST3_CALL* getParamStringByValue)(void* self, ParamID id, ParamValue valueNormalized, char16* string);
  tresult(VST3_CALL* getParamValueByString)(void* self, ParamID id, TChar* string, ParamValue* valueNormalized);
  ParamValue(VST3_CALL* normalizedParamToPlain)(void* self, ParamID id, ParamValue valueNormalized);
  ParamValue(VST3_CALL* plainParamToNormalized)(void* self, ParamID id, ParamValue plainValue);
  ParamValue(VST3_CALL* getParamNormalized)(void* self, ParamID id);
  tresult(VST3_CALL* setParamNormalized)(void* self, ParamID id, ParamValue value);
  tresult(VST3_CALL* setComponentHandler)(void* self, IComponentHandler* handler);
  IPlugView*(VST3_CALL* createView)(void* self, FIDString name);
};
using IEditController = Interface<IEditControllerVtbl>;
inline constexpr Uid kIEditControllerIid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

struct IProcessContextRequirementsVtbl {
  VST3_UNKNOWN_SLOTS;
  uint32(VST3_CALL* getProcessContextRequirements)(void* self);
};
using IProcessContextRequirements = Interface<IProcessContextRequirementsVtbl>;
inline constexpr Uid kIProcessContextRequirementsIid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

struct IBStreamVtbl {
  VST3_UNKNOWN_SLOTS;
  // numBytesRead tells how much arrived, so a reader that needs a fixed size, such as the knob's 4
  // bytes, has to compare the count as well as the result.
  tresult(VST3_CALL* read)(void* self, void* buffer, int32 numBytes, int32* numBytesRead);
  // The buffer is not const, although it is the source, so constant data needs a cast or a
  // writable copy.
  tresult(VST3_CALL* write)(void* self, void* buffer, int32 numBytes, int32* numBytesWritten);
  tresult(VST3_CALL* seek)(void* self, int64 pos, int32 mode, int64* result);
  tresult(VST3_CALL* tell)(void* self, int64* pos);
};
inline constexpr Uid kIBStreamIid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

// Holds the changes of one parameter within one process block; sampleOffset counts from the start
// of that block.
struct IParamValueQueueVtbl {
  VST3_UNKNOWN_SLOTS;
  ParamID(VST3_CALL* getParameterId)(void* self);
  int32(VST3_CALL* getPointCount)(void* self);
  tresult(VST3_CALL* getPoint)(void* self, int32 index, int32* sampleOffset, ParamValue* value);
  tresult(VST3_CALL* addPoint)(void* self, int32 sampleOffset, ParamValue value, int32* index);
};
using IParamValueQueue = Interface<IParamValueQueueVtbl>;
inline constexpr Uid kIParamValueQueueIid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

struct IParameterChangesVtbl {
  VST3_UNKNOWN_SLOTS;
  int32(VST3_CALL* getParameterCount)(void* self);
  // index is the queue's position in this list, not a parameter ID; getParameterId on the returned
  // queue tells which parameter it belongs to.
  IParamValueQueue*(VST3_CALL* getParameterData)(void* self, int32 index);
  // id is a pointer because the C++ interface takes a reference, which is passed as an address.
  IParamValueQueue*(VST3_CALL* addParameterData)(void* self, const ParamID* id, int32* index);
};
using IParameterChanges = Interface<IParameterChangesVtbl>;
inline constexpr Uid kIParameterChangesIid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

struct IEventListVtbl {
  VST3_UNKNOWN_SLOTS;
  int32(VST3_CALL* getEventCount)(void* self);
  tresult(VST3_CALL* getEvent)(void* self, int32 index, Event* e);
  tresult(VST3_CALL* addEvent)(void* self, Event* e);
};
using IEventList = Interface<IEventListVtbl>;
inline constexpr Uid kIEventListIid = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

// Implemented by the host and handed over through setComponentHandler. A user's edit is reported
// as beginEdit, any number of performEdit calls and endEdit, all with the same ID.
struct IComponentHandlerVtbl {
  VST3_UNKNOWN_SLOTS;
  tresult(VST3_CALL* beginEdit)(void* self, ParamID id);
  tresult(VST3_CALL* performEdit)(void* self, ParamID id, ParamValue valueNormalized);
  tresult(VST3_CALL* endEdit)(void* self, ParamID id);
  tresult(VST3_CALL* restartComponent)(void* self, int32 flags);
};
inline constexpr Uid kIComponentHandlerIid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

// The host passes its context as a plain FUnknown, for example to initialize; asking that pointer
// for the ID below gives this table.
struct IHostApplicationVtbl {
  VST3_UNKNOWN_SLOTS;
  tresult(VST3_CALL* getName)(void* self, char16* name);
  tresult(VST3_CALL* createInstance)(void* self, char* cid, char* iid, void** obj);
};
using IHostApplication = Interface<IHostApplicationVtbl>;
inline constexpr Uid kIHostApplicationIid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

#undef VST3_UNKNOWN_SLOTS

// Slot orders, as hosts call them.
static_assert(VST3_SLOT(IPluginFactory3Vtbl, createInstance) == 6);
// Slots count from 0 and FUnknown's take 0 to 2, so the four base factory slots are 3 to 6 and the
// first appended one is 7.
static_assert(VST3_SLOT(IPluginFactory3Vtbl, getClassInfo2) == 7);
// Checking the last slot fixes the table's length: three shared slots and seven more put it at 9,
// and adding or dropping one before it stops the build.
static_assert(VST3_SLOT(IPluginFactory3Vtbl, setHostContext) == 9);
static_assert(VST3_SLOT(IComponentVtbl, initialize) == 3);
static_assert(VST3_SLOT(IComponentVtbl, getControllerClassId) == 5);
static_assert(VST3_SLOT(IComponentVtbl, activateBus) == 10);
static_assert(VST3_SLOT(IComponentVtbl, getState) == 13);
static_assert(VST3_SLOT(IAudioProcessorVtbl, setBusArrangements) == 3);
// Six slots lie between FUnknown's three and this one, hence 3 + 6 = 9.
static_assert(VST3_SLOT(IAudioProcessorVtbl, process) == 9);
static_assert(VST3_SLOT(IAudioProcessorVtbl, getTailSamples) == 10);
static_assert(VST3_SLOT(IEditControllerVtbl, setComponentState) == 5);
static_assert(VST3_SLOT(IEditControllerVtbl, getParameterInfo) == 9);
static_assert(VST3_SLOT(IEditControllerVtbl, setParamNormalized) == 15);
static_assert(VST3_SLOT(IEditControllerVtbl, createView) == 17);
static_assert(VST3_SLOT(IProcessContextRequirementsVtbl, getProcessContextRequirements) == 3);
static_assert(VST3_SLOT(IBStreamVtbl, tell) == 6);
static_assert(VST3_SLOT(IParamValueQueueVtbl, addPoint) == 6);
static_assert(VST3_SLOT(IParameterChangesVtbl, addParameterData) == 5);
static_assert(VST3_SLOT(IEventListVtbl, addEvent) == 5);
static_assert(VST3_SLOT(IComponentHandlerVtbl, restartComponent) == 6);
static_assert(VST3_SLOT(IHostApplicationVtbl, createInstance) == 4);

// IDs as they lie in memory, one check per platform form.
#ifdef _WIN32
static_assert(kIComponentIid.bytes[0] == 0x31 && kIComponentIid.bytes[3] == 0xE8 && kIComponentIid.bytes[4] == 0xD5 &&
              kIComponentIid.bytes[5] == 0xF2 && kIComponentIid.bytes[6] == 0x01 && kIComponentIid.bytes[7] == 0x43 &&
              kIComponentIid.bytes[8] == 0x92 && kIComponentIid.bytes[15] == 0x02);
#else
// Each word lies with its high byte first, so 0xE831FF31 starts with E8 and ends with 31.
static_assert(kIComponentIid.bytes[0] == 0xE8 && kIComponentIid.bytes[3] == 0x31 && kIComponentIid.bytes[4] == 0xF2 &&
              kIComponentIid.bytes[7] == 0x01 && kIComponentIid.bytes[8] == 0x92 && kIComponentIid.bytes[15] == 0x02);
#endif
// Holds on every platform without a condition, because makeUid reorders only the first eight bytes
// for Windows.
static_assert(kFUnknownIid.bytes[8] == 0xC0 && kFUnknownIid.bytes[15] == 0x46);

}  // namespace vst3
