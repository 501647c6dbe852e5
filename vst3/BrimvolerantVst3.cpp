/*
 * Serves one plug-in object to a VST 3 host through four function tables: component, audio
 * processor, edit controller and context requirements. A host call enters a free function in a
 * table, which, where it needs the object, finds it from the face pointer and forwards to a
 * member. The faces share one atomic knob, distance_, so loaded state, parameter edits and queued
 * automation all write the value that the audio slices read. The rate is set while inactive, then
 * activation clears the filter, and only then are blocks processed.
 */
#include "BrimvolerantVst3.h"

#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "BlockProcessing.h"
#include "BrimvolerantIdentity.h"
#include "FormatRuns.h"
#include "Knob.h"
#include "KnobText.h"
#include "StateCodec.h"

namespace brimvst3 {

namespace {

namespace id = brim::identity;
namespace core = brim::core;
using namespace vst3;

constexpr int32 kStateSize = static_cast<int32>(core::kStateSize);

constexpr ParamID kDistanceId = 0;
constexpr Uid kClassId = makeUid(id::kVst3ClassId[0], id::kVst3ClassId[1], id::kVst3ClassId[2], id::kVst3ClassId[3]);

// The table type says which of the four faces the pointer is, so a function placed in a table must
// use that table's own type here. Callers check the result for null before using it.
template <typename Vtbl>
BrimvolerantVst3* self(void* face) {
  return BrimvolerantVst3::template from<Vtbl>(face);
}

// ASCII into a zero-terminated UTF-16 field of `capacity` units.
void copyText(char16* to, const char* from, size_t capacity) {
  size_t i = 0;
  // Stopping one unit early leaves room for a zero: with a capacity of 128 at most 127 characters
  // are copied. The second loop then clears the rest of the field, so no old text stays behind the
  // terminator.
  for (; from[i] != '\0' && i + 1 < capacity; ++i) to[i] = static_cast<char16>(static_cast<unsigned char>(from[i]));
  for (; i < capacity; ++i) to[i] = 0;
}

// The FUnknown slots of every face, answered by the one object.
template <typename Vtbl>
tresult VST3_CALL faceQuery(void* face, const char* iid, void** obj) {
  // The result is cleared before the other arguments are checked, so a caller that passes a bad
  // face or a null iid still finds null in it.
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  BrimvolerantVst3* p = self<Vtbl>(face);
  if (!p || !iid) return kInvalidArgument;
  *obj = p->queryInterface(iid);
  // The reference for the caller was already taken inside queryInterface; adding one here would
  // leak the object.
  return *obj ? kResultOk : kNoInterface;
}

template <typename Vtbl>
uint32 VST3_CALL faceAddRef(void* face) {
  BrimvolerantVst3* p = self<Vtbl>(face);
  return p ? p->addRef() : 0;
}

template <typename Vtbl>
uint32 VST3_CALL faceRelease(void* face) {
  BrimvolerantVst3* p = self<Vtbl>(face);
  return p ? p->release() : 0;
}

// Fills the first three slots of a table, in the order query, add, release, with versions made for
// that table's face.
#define BRIM_UNKNOWN(Vtbl) faceQuery<Vtbl>, faceAddRef<Vtbl>, faceRelease<Vtbl>

// Used by both the component and the controller table. Since both faces are one object, a host
// that initialises each of them reaches the same counter twice.
template <typename Vtbl>
tresult VST3_CALL initialize(void* face, FUnknown*) {
  BrimvolerantVst3* p = self<Vtbl>(face);
  return p ? p->initialize() : kInvalidArgument;
}

template <typename Vtbl>
tresult VST3_CALL terminate(void* face) {
  BrimvolerantVst3* p = self<Vtbl>(face);
  return p ? p->terminate() : kInvalidArgument;
}

using C = IComponentVtbl;
using A = IAudioProcessorVtbl;
using E = IEditControllerVtbl;
using R = IProcessContextRequirementsVtbl;

// The controller is this object; hosts find it by queryInterface.
tresult VST3_CALL controllerClassId(void*, char*) { return kNotImplemented; }
tresult VST3_CALL setIoMode(void*, int32) { return kNotImplemented; }

int32 VST3_CALL busCount(void* face, int32 type, int32 dir) {
  BrimvolerantVst3* p = self<C>(face);
  return p ? p->busCount(type, dir) : 0;
}

tresult VST3_CALL busInfo(void* face, int32 type, int32 dir, int32 index, BusInfo* bus) {
  BrimvolerantVst3* p = self<C>(face);
  return p ? p->busInfo(type, dir, index, bus) : kInvalidArgument;
}

tresult VST3_CALL routingInfo(void*, RoutingInfo*, RoutingInfo*) { return kNotImplemented; }

tresult VST3_CALL activateBus(void* face, int32 type, int32 dir, int32 index, TBool) {
  BrimvolerantVst3* p = self<C>(face);
  return p ? p->activateBus(type, dir, index) : kInvalidArgument;
}

tresult VST3_CALL setActive(void* face, TBool state) {
  BrimvolerantVst3* p = self<C>(face);
  return p ? p->setActive(state != 0) : kInvalidArgument;
}

// Fills the component's own load slot and the controller's slot for the component's state. Both
// write the same knob, so receiving the same bytes twice ends in the same value.
template <typename Vtbl>
tresult VST3_CALL loadState(void* face, IBStream* stream) {
  BrimvolerantVst3* p = self<Vtbl>(face);
  return p ? p->loadState(stream) : kInvalidArgument;
}

tresult VST3_CALL saveState(void* face, IBStream* stream) {
  const BrimvolerantVst3* p = self<C>(face);
  return p ? p->saveState(stream) : kInvalidArgument;
}

// The host calls by position, not by name, so the entries must stay in the order of the table
// type. Swapping two of the same signature would still compile.
const IComponentVtbl kComponent = {BRIM_UNKNOWN(C), initialize<C>, terminate<C>, controllerClassId, setIoMode,
                                   busCount,        busInfo,       routingInfo,  activateBus,       setActive,
                                   loadState<C>,    saveState};

tresult VST3_CALL setBusArrangements(void* face, SpeakerArrangement* inputs, int32 numIns,
                                     SpeakerArrangement* outputs, int32 numOuts) {
  const BrimvolerantVst3* p = self<A>(face);
  return p ? p->setBusArrangements(inputs, numIns, outputs, numOuts) : kInvalidArgument;
}

tresult VST3_CALL busArrangement(void* face, int32 dir, int32 index, SpeakerArrangement* arrangement) {
  const BrimvolerantVst3* p = self<A>(face);
  return p ? p->busArrangement(dir, index, arrangement) : kInvalidArgument;
}

tresult VST3_CALL canProcessSampleSize(void*, int32 size) {
  return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse;
}

// No latency, and no tail beyond the block, as the other formats report.
uint32 VST3_CALL noSamples(void*) { return 0; }

tresult VST3_CALL setupProcessing(void* face, ProcessSetup* setup) {
  BrimvolerantVst3* p = self<A>(face);
  return p ? p->setupProcessing(setup) : kInvalidArgument;
}

// Processing needs nothing beyond activation.
tresult VST3_CALL setProcessing(void* face, TBool) { return self<A>(face) ? kResultOk : kInvalidArgument; }

tresult VST3_CALL process(void* face, ProcessData* data) {
  BrimvolerantVst3* p = self<A>(face);
  return p ? p->process(data) : kInvalidArgument;
}

// noSamples appears twice because latency and tail are separate slots with the same answer.
const IAudioProcessorVtbl kProcessor = {BRIM_UNKNOWN(A),  setBusArrangements, busArrangement, canProcessSampleSize,
                                        noSamples,        setupProcessing,    setProcessing,  process,
                                        noSamples};

// The controller keeps nothing of its own: its state is empty.
tresult VST3_CALL emptyState(void* face, IBStream* stream) {
  return self<E>(face) && stream ? kResultOk : kInvalidArgument;
}

int32 VST3_CALL parameterCount(void* face) { return self<E>(face) ? 1 : 0; }

tresult VST3_CALL parameterInfo(void* face, int32 index, ParameterInfo* info) {
  const BrimvolerantVst3* p = self<E>(face);
  return p ? p->parameterInfo(index, info) : kInvalidArgument;
}

tresult VST3_CALL valueToText(void* face, ParamID param, ParamValue value, char16* text) {
  const BrimvolerantVst3* p = self<E>(face);
  return p ? p->valueToText(param, value, text) : kInvalidArgument;
}

tresult VST3_CALL textToValue(void* face, ParamID param, TChar* text, ParamValue* value) {
  const BrimvolerantVst3* p = self<E>(face);
  return p ? p->textToValue(param, text, value) : kInvalidArgument;
}

// Plain and normalised are the same 0 to 1.
ParamValue VST3_CALL sameValue(void*, ParamID, ParamValue value) { return core::clampStored(core::narrowValue(value)); }

ParamValue VST3_CALL normalized(void* face, ParamID param) {
  const BrimvolerantVst3* p = self<E>(face);
  return p ? p->normalized(param) : 0.0;
}

tresult VST3_CALL setNormalized(void* face, ParamID param, ParamValue value) {
  BrimvolerantVst3* p = self<E>(face);
  return p ? p->setNormalized(param, value) : kInvalidArgument;
}

// Kept for the host's lifetime rules; this plug-in never calls it.
tresult VST3_CALL setComponentHandler(void* face, IComponentHandler*) {
  return self<E>(face) ? kResultOk : kInvalidArgument;
}

IPlugView* VST3_CALL createView(void*, FIDString) { return nullptr; }

// loadState takes the component's state here, while the two emptyState entries are the
// controller's own load and save. sameValue serves both directions of the plain and normalised
// conversion.
const IEditControllerVtbl kController = {
    BRIM_UNKNOWN(E), initialize<E>, terminate<E>,  loadState<E>, emptyState,          emptyState,
    parameterCount,  parameterInfo, valueToText,   textToValue,  sameValue,           sameValue,
    normalized,      setNormalized, setComponentHandler, createView};

// No transport, tempo or time: the engine runs on its own clock.
uint32 VST3_CALL contextRequirements(void*) { return 0; }

const IProcessContextRequirementsVtbl kRequirements = {BRIM_UNKNOWN(R), contextRequirements};

#undef BRIM_UNKNOWN

// Reads exactly n bytes, however the stream splits them.
bool readFully(IBStream* stream, uint8_t* bytes, int32 n) {
  int32 done = 0;
  while (done < n) {
    int32 got = 0;
    // A stream may give 3 bytes and then 1, and both are gathered. A count of zero or less would
    // keep the loop going for ever, and one above the space left would move past the buffer, so
    // either ends the read.
    if (stream->vtbl->read(stream, bytes + done, n - done, &got) != kResultOk || got <= 0 || got > n - done) {
      return false;
    }
    done += got;
  }
  return true;
}

template <typename Sample>
bool channelsPresent(const AudioBusBuffers& bus, Sample** channels) {
  // The list itself is checked before its entries. A bus with more than two channels passes, but
  // just the first two are used.
  return bus.numChannels >= 2 && channels && channels[0] && channels[1];
}

}  // namespace

const Uid& classId() { return kClassId; }

BrimvolerantVst3* BrimvolerantVst3::create() { return new (std::nothrow) BrimvolerantVst3(); }

// Each face pairs its table with this object, so the four pointers a host can hold all lead to one
// knob, one engine and one reference count.
BrimvolerantVst3::BrimvolerantVst3()
    : component_{&kComponent, this},
      processor_{&kProcessor, this},
      controller_{&kController, this},
      requirements_{&kRequirements, this},
      distance_(id::kParameterDefault),
      engine_(core::kVst3Run.baseRate) {}

void* BrimvolerantVst3::queryInterface(const char* iid) {
  void* face = nullptr;
  // FUnknown gets the component face whichever face was asked, because hosts compare FUnknown
  // pointers to tell whether two interfaces belong to one object.
  if (sameUid(iid, kFUnknownIid) || sameUid(iid, kIPluginBaseIid) || sameUid(iid, kIComponentIid)) {
    face = &component_;
  } else if (sameUid(iid, kIAudioProcessorIid)) {
    face = &processor_;
  } else if (sameUid(iid, kIEditControllerIid)) {
    face = &controller_;
  } else if (sameUid(iid, kIProcessContextRequirementsIid)) {
    face = &requirements_;
  }
  // Only a match takes a reference, so an unknown iid leaves the count as it was.
  if (face) addRef();
  return face;
}

uint32_t BrimvolerantVst3::addRef() { return references_.fetch_add(1) + 1; }

uint32_t BrimvolerantVst3::release() {
  // After the loop, count is the value before this release: 2 returns 1, 1 deletes the object and
  // returns 0, and 0 returns 0. A failed exchange reloads count, so only the one thread that moves
  // it from 1 to 0 deletes. Nothing but the local count may be touched after that.
  uint32_t count = references_.load();
  // A release without a reference left changes nothing.
  while (count > 0 && !references_.compare_exchange_weak(count, count - 1)) {
  }
  if (count == 1) delete this;
  return count > 0 ? count - 1 : 0;
}

tresult BrimvolerantVst3::initialize() {
  initialized_.fetch_add(1);
  return kResultOk;
}

tresult BrimvolerantVst3::terminate() {
  // Pairs with initialize. After two initialisations the first terminate leaves processing active
  // and the second switches it off; a third finds 0 and answers kResultFalse without going
  // negative.
  int count = initialized_.load();
  while (count > 0 && !initialized_.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) return kResultFalse;
  if (count == 1) active_.store(false);
  return kResultOk;
}

int32 BrimvolerantVst3::busCount(int32 type, int32 dir) const {
  // Event buses and unknown directions count as zero, and busInfo and activateBus rely on this to
  // refuse them.
  return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult BrimvolerantVst3::busInfo(int32 type, int32 dir, int32 index, BusInfo* bus) const {
  if (!bus || index != 0 || busCount(type, dir) == 0) return kInvalidArgument;
  std::memset(bus, 0, sizeof(*bus));
  bus->mediaType = kAudio;
  bus->direction = dir;
  bus->channelCount = 2;
  copyText(bus->name, dir == kInput ? "Input" : "Output", 128);
  bus->busType = kMain;
  bus->flags = kDefaultActive;
  return kResultOk;
}

tresult BrimvolerantVst3::activateBus(int32 type, int32 dir, int32 index) const {
  // This only checks that the bus exists. No on or off state is kept, so process does not depend
  // on it.
  return index == 0 && busCount(type, dir) == 1 ? kResultOk : kInvalidArgument;
}

// Activation clears the filter (stages, pre-average, clock, outputs), so that
// nothing heard before a stop or a change of rate comes back. The generators
// run on from their seeds of creation, as in the other formats.
void BrimvolerantVst3::clearFilter() { engine_.reset({engine_.ditherState(0), engine_.ditherState(1)}); }

tresult BrimvolerantVst3::setActive(bool state) {
  // Only the step from inactive to active clears; a repeated activation leaves the running filter
  // alone. The reset comes before the flag is set because process refuses blocks while the flag is
  // false.
  if (state && !active_.load()) clearFilter();
  active_.store(state);
  return kResultOk;
}

// Exactly the 4 bytes, or nothing changes: a stream that ends early or holds
// more is refused.
tresult BrimvolerantVst3::loadState(IBStream* stream) {
  if (!stream || !stream->vtbl) return kInvalidArgument;
  uint8_t bytes[kStateSize];
  if (!readFully(stream, bytes, kStateSize)) return kResultFalse;
  uint8_t extra = 0;
  int32 got = 0;
  // One more read after the four bytes tells an exact state from a longer one. With a 5-byte
  // stream this read gets a byte, and the knob keeps its old value.
  if (stream->vtbl->read(stream, &extra, 1, &got) == kResultOk && got > 0) return kResultFalse;
  distance_.store(core::decodeState(bytes), std::memory_order_relaxed);
  return kResultOk;
}

tresult BrimvolerantVst3::saveState(IBStream* stream) const {
  if (!stream || !stream->vtbl) return kInvalidArgument;
  // The knob is read once, before the loop, so a state written in several pieces still holds a
  // single value even if the knob moves meanwhile.
  core::StateBytes bytes = core::encodeState(distance_.load(std::memory_order_relaxed));
  int32 done = 0;
  // Streams may take fewer bytes than offered; one that takes none has failed.
  while (done < kStateSize) {
    int32 written = 0;
    if (stream->vtbl->write(stream, bytes.data() + done, kStateSize - done, &written) != kResultOk || written <= 0 ||
        written > kStateSize - done) {
      return kResultFalse;
    }
    done += written;
  }
  return kResultOk;
}

// Stereo in, stereo out, and nothing else.
tresult BrimvolerantVst3::setBusArrangements(const SpeakerArrangement* inputs, int32 numIns,
                                             const SpeakerArrangement* outputs, int32 numOuts) const {
  if (numIns != 1 || numOuts != 1 || !inputs || !outputs) return kResultFalse;
  return inputs[0] == kSpeakerStereo && outputs[0] == kSpeakerStereo ? kResultTrue : kResultFalse;
}

tresult BrimvolerantVst3::busArrangement(int32 dir, int32 index, SpeakerArrangement* arrangement) const {
  if (!arrangement || index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
  *arrangement = kSpeakerStereo;
  return kResultOk;
}

tresult BrimvolerantVst3::setupProcessing(const ProcessSetup* setup) {
  if (!setup) return kInvalidArgument;
  // Every slice uses sampleRate_, so the rate is refused while active. The activation that must
  // follow then clears what was filtered at the old rate.
  if (active_.load()) return kResultFalse;
  const float rate = core::narrowValue(setup->sampleRate);
  // The narrowed value is tested because that is the one kept: a double can be finite and positive
  // while its float is not. The sample size is checked but not stored, as each block states its
  // own.
  if (!std::isfinite(rate) || !(rate > 0.0f) ||
      (setup->symbolicSampleSize != kSample32 && setup->symbolicSampleSize != kSample64)) {
    return kInvalidArgument;
  }
  // The rate travels as the VST host's float, so every format filters alike.
  sampleRate_ = rate;
  return kResultOk;
}

// Every point of the knob's queue, each at its offset: the block is cut there
// and the engine reads the knob once per slice. A late or out-of-order point
// applies where the block has got to.
tresult BrimvolerantVst3::process(ProcessData* data) {
  if (!data) return kInvalidArgument;
  // This comes before the queue is read, so points sent with a block while inactive do not move
  // the knob.
  if (!active_.load(std::memory_order_relaxed)) return kNotInitialized;
  IParamValueQueue* queue = nullptr;
  if (IParameterChanges* changes = data->inputParameterChanges; changes && changes->vtbl) {
    const int32 count = changes->vtbl->getParameterCount(changes);
    // The search ends at the first queue for the knob; queues for other ids are passed over.
    for (int32 i = 0; i < count && !queue; ++i) {
      IParamValueQueue* q = changes->vtbl->getParameterData(changes, i);
      if (q && q->vtbl && q->vtbl->getParameterId(q) == kDistanceId) queue = q;
    }
  }
  const int32 frames = data->numSamples;
  const bool wide = data->symbolicSampleSize == kSample64;
  const AudioBusBuffers* in = data->numInputs >= 1 ? data->inputs : nullptr;
  AudioBusBuffers* out = data->numOutputs >= 1 ? data->outputs : nullptr;
  const bool usable = frames > 0 && in && out && (data->symbolicSampleSize == kSample32 || wide) &&
                      (wide ? channelsPresent(*in, in->channelBuffers64) && channelsPresent(*out, out->channelBuffers64)
                            : channelsPresent(*in, in->channelBuffers32) && channelsPresent(*out, out->channelBuffers32));
  if (!usable) {
    // A flush (no frames) or a block without stereo buffers: the knob still moves.
    applyPoints(queue);
    // Zero frames is a normal way to send parameters, so it succeeds. A negative count or missing
    // buffers is an error, even though the points above were applied.
    return frames == 0 ? kResultOk : kInvalidArgument;
  }
  // Processes the frames from `from` up to but not including `to`, with the knob as it stands at
  // the call. The engine carries its state from slice to slice, so the slices must run in order
  // and without overlap.
  auto run = [&](int32 from, int32 to) {
    const float distance = distance_.load(std::memory_order_relaxed);
    if (wide) {
      double* const* i = in->channelBuffers64;
      double* const* o = out->channelBuffers64;
      brimvolerant::processStereo64(engine_, sampleRate_, distance, i[0] + from, i[1] + from, o[0] + from, o[1] + from,
                                    static_cast<uint32_t>(to - from));
    } else {
      float* const* i = in->channelBuffers32;
      float* const* o = out->channelBuffers32;
      brimvolerant::processStereo32(engine_, sampleRate_, distance, i[0] + from, i[1] + from, o[0] + from, o[1] + from,
                                    static_cast<uint32_t>(to - from));
    }
  };
  int32 position = 0;
  const int32 points = queue ? queue->vtbl->getPointCount(queue) : 0;
  for (int32 i = 0; i < points; ++i) {
    int32 offset = 0;
    ParamValue value = 0.0;
    // A point that cannot be read is skipped; the knob and position stay, and later points still
    // count.
    if (queue->vtbl->getPoint(queue, i, &offset, &value) != kResultOk) continue;
    // Keeps the cut between position and frames. In a block of 64, points at 16 and 48 give slices
    // 0 to 16, 16 to 48 and 48 to 64. A following point at 10 would be moved to 48, and one at 100
    // to 64.
    const int32 at = offset < position ? position : offset > frames ? frames : offset;
    // Points at the same offset make no empty slice; the last of them sets the knob for what
    // follows.
    if (at > position) run(position, at);
    position = at;
    // The store must come after the slice before it has run, or those frames would already hear
    // the new value.
    distance_.store(core::clampStored(core::narrowValue(value)), std::memory_order_relaxed);
  }
  // Runs what is left after the last point, or the whole block when there are none. A point at the
  // very end leaves nothing here and is heard from the next block.
  if (frames > position) run(position, frames);
  // Marks no output channel as silent, so the host does not skip the samples just written.
  out->silenceFlags = 0;
  return kResultOk;
}

// Offsets are ignored because there is no audio to cut; the points are stored in queue order and
// the last readable one stays.
void BrimvolerantVst3::applyPoints(IParamValueQueue* queue) {
  if (!queue) return;
  const int32 points = queue->vtbl->getPointCount(queue);
  for (int32 i = 0; i < points; ++i) {
    int32 offset = 0;
    ParamValue value = 0.0;
    if (queue->vtbl->getPoint(queue, i, &offset, &value) == kResultOk) {
      distance_.store(core::clampStored(core::narrowValue(value)), std::memory_order_relaxed);
    }
  }
}

tresult BrimvolerantVst3::parameterInfo(int32 index, ParameterInfo* info) const {
  if (index != 0 || !info) return kInvalidArgument;
  std::memset(info, 0, sizeof(*info));
  info->id = kDistanceId;
  copyText(info->title, id::kParameterName, 128);
  copyText(info->shortTitle, id::kParameterName, 128);
  copyText(info->units, "", 128);
  // Zero steps means a continuous control in VST 3, not a switch or a list.
  info->stepCount = 0;
  info->defaultNormalizedValue = id::kParameterDefault;
  info->unitId = 0;
  info->flags = kCanAutomate;
  return kResultOk;
}

tresult BrimvolerantVst3::valueToText(ParamID param, ParamValue value, char16* text) const {
  if (param != kDistanceId || !text) return kInvalidArgument;
  // The extra byte holds the terminator, as knobText is given the length without it. The text
  // describes the value passed in, not the knob's current one.
  char display[core::kDisplayLength + 1];
  core::knobText(core::narrowValue(value), display, core::kDisplayLength);
  copyText(text, display, 128);
  return kResultOk;
}

// Plain ASCII text only; a longer or wider string is refused.
tresult BrimvolerantVst3::textToValue(ParamID param, const TChar* text, ParamValue* value) const {
  if (param != kDistanceId || !text || !value) return kInvalidArgument;
  char ascii[128];
  size_t n = 0;
  for (; text[n] != 0; ++n) {
    // Index 127 is kept for the terminator, so 127 characters fit and a 128th is refused. Units
    // above 0x7F are refused too, since the cast to char would lose them.
    if (n + 1 >= sizeof(ascii) || text[n] > 0x7F) return kResultFalse;
    ascii[n] = static_cast<char>(text[n]);
  }
  ascii[n] = '\0';
  const std::optional<double> parsed = core::parseKnobText(ascii);
  // Text that does not parse leaves *value untouched.
  if (!parsed) return kResultFalse;
  *value = *parsed;
  return kResultOk;
}

ParamValue BrimvolerantVst3::normalized(ParamID param) const {
  // An unknown id reads as 0.0, which alone does not tell it from a knob at zero.
  return param == kDistanceId ? distance_.load(std::memory_order_relaxed) : 0.0;
}

tresult BrimvolerantVst3::setNormalized(ParamID param, ParamValue value) {
  if (param != kDistanceId) return kInvalidArgument;
  // This is the same value process reads, so an edit through the controller reaches the sound at
  // the next slice without passing through a queue.
  distance_.store(core::clampStored(core::narrowValue(value)), std::memory_order_relaxed);
  return kResultOk;
}

}  // namespace brimvst3
