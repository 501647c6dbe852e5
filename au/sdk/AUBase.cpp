/*
 * Carries the host's Audio Unit calls into one unit object: ComponentEntryDispatch unpacks the
 * arguments by selector and calls the matching method. Elements hold formats, parameters and
 * buffers; DoInitialize gives them buffers, DoCleanup takes them away, and DoRender works only in
 * between. stateMutex_ serialises set-up and property requests, while rendering, parameters and
 * scheduling stay outside it. Scheduled events pass through a lock-free ring to
 * TakeScheduledEvents, and life_ counts renders and remembers a close. GetPropertyInfo checks
 * scope, element and size before GetProperty or SetProperty touches any data.
 */
#include "AUBase.h"

#include <algorithm>
#include <vector>

#include "AUSelectors.h"
#include "SavedState.h"

namespace {

// Copies the bytes out instead of dereferencing, since a host pointer may not be aligned for T. T
// must be trivially copyable and data must not be null.
template <typename T>
T readValue(const void* data) {
  T value;
  std::memcpy(&value, data, sizeof(T));
  return value;
}

template <typename T>
void writeValue(void* data, const T& value) {
  std::memcpy(data, &value, sizeof(T));
}

// Aligned scratch space for a property's bytes, whatever alignment the host's
// buffer has.
std::vector<std::max_align_t> scratchFor(UInt32 bytes) {
  // Rounds up to whole units and adds one more, so even 0 bytes give a real buffer. With 16-byte
  // units, 40 bytes give (40 + 15) / 16 + 1 = 4 units, or 64 bytes.
  return std::vector<std::max_align_t>((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) + 1);
}

// Used twice by ComponentEntryDispatch, to answer a can-do query and to refuse unknown requests,
// so the two answers cannot disagree.
bool isKnownSelector(SInt16 selector) {
  switch (selector) {
    case kComponentOpenSelect:
    case kComponentCloseSelect:
    case kComponentCanDoSelect:
    case kComponentVersionSelect:
      return true;
    default:
      return IsAUUnitSelector(selector);
  }
}

}  // namespace

// The counts are cut to one, matching the single place in DoInitialize's buffer arrays: 3 inputs
// become 1, and 0 stays 0.
AUBase::AUBase(ComponentInstance instance, UInt32 numInputs, UInt32 numOutputs)
    : ComponentBase(instance), numInputs_(std::min<UInt32>(numInputs, 1)), numOutputs_(std::min<UInt32>(numOutputs, 1)) {}

AUBase::~AUBase() = default;

// The elements are members of the unit, so nothing is built here; the call only records that it
// happened.
void AUBase::CreateElements() { elementsCreated_ = true; }

// Null means there is no such scope or element. The pointer refers to a member of the unit, so it
// must not be freed or kept beyond the unit's life.
AUElement* AUBase::GetElement(AudioUnitScope scope, AudioUnitElement element) {
  switch (scope) {
    case kAudioUnitScope_Global:
      return element == 0 ? &global_ : nullptr;
    case kAudioUnitScope_Input:
      return element < numInputs_ ? &inputs_[element] : nullptr;
    case kAudioUnitScope_Output:
      return element < numOutputs_ ? &outputs_[element] : nullptr;
    default:
      return nullptr;
  }
}

// Tells the two failures apart: a scope beyond output is an invalid scope, while element 1 of a
// unit with one output is an invalid element. After noErr, GetElement with the same arguments is
// not null.
OSStatus AUBase::CheckScopeElement(AudioUnitScope scope, AudioUnitElement element) {
  if (scope > kAudioUnitScope_Output) {
    return kAudioUnitErr_InvalidScope;
  }
  return GetElement(scope, element) != nullptr ? noErr : kAudioUnitErr_InvalidElement;
}

// Calling it again on an initialised unit succeeds and does nothing, so Initialize runs once per
// DoCleanup.
OSStatus AUBase::DoInitialize() {
  if (IsRendering()) {
    return kAudioUnitErr_CannotDoInCurrentContext;
  }
  if (initialized_) {
    return noErr;
  }
  // Every size is checked before a kernel or a buffer exists, and every
  // allocation comes before the unit changes, so a failure (bad_alloc, which
  // the entry answers with memFullErr) leaves the unit as it was.
  UInt64 bytes = 0;
  // The sum is 64 bits wide, so adding the sizes of several elements does not wrap in 32 bits and
  // slip under the limit.
  for (UInt32 i = 0; i < numInputs_; ++i) bytes += inputs_[i].AllBuffersBytesFor(maxFramesPerSlice_);
  for (UInt32 i = 0; i < numOutputs_; ++i) bytes += outputs_[i].AllBuffersBytesFor(maxFramesPerSlice_);
  if (bytes > kMaxBufferBytes) {
    return kAudioUnitErr_TooManyFramesToProcess;
  }
  // New buffers wait in these locals until Initialize has succeeded. If it fails they are freed on
  // return, and the elements have not been touched.
  std::array<AUElement::Buffers, 1> inputBuffers, outputBuffers;
  for (UInt32 i = 0; i < numInputs_; ++i) inputBuffers[i] = inputs_[i].MakeBuffers(maxFramesPerSlice_);
  for (UInt32 i = 0; i < numOutputs_; ++i) outputBuffers[i] = outputs_[i].MakeBuffers(maxFramesPerSlice_);
  const OSStatus status = Initialize();
  if (status != noErr) {
    return status;
  }
  for (UInt32 i = 0; i < numInputs_; ++i) inputs_[i].AdoptBuffers(std::move(inputBuffers[i]));
  for (UInt32 i = 0; i < numOutputs_; ++i) outputs_[i].AdoptBuffers(std::move(outputBuffers[i]));
  // Set last, since DoRender takes this flag as proof that the buffers are in place.
  initialized_ = true;
  return noErr;
}

OSStatus AUBase::DoCleanup() {
  if (IsRendering()) {
    return kAudioUnitErr_CannotDoInCurrentContext;
  }
  if (!initialized_) {
    return noErr;
  }
  // Runs before the buffers go, so an override can still rely on them.
  Cleanup();
  for (auto& e : inputs_) e.DeallocateBuffer();
  for (auto& e : outputs_) e.DeallocateBuffer();
  initialized_ = false;
  return noErr;
}

// Scope and element are ignored: any reset drops the events queued so far. An override that skips
// this base method keeps them.
OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) {
  DiscardScheduledEvents();
  return noErr;
}

// True means the render is counted in life_ and EndRender must follow. On false the count is
// already taken back, so EndRender must not be called.
bool AUBase::BeginRender() {
  // A render of this unit from inside its own render would share its buffers.
  if ((life_.fetch_add(1, std::memory_order_acq_rel) & kRenderCount) != 0) {
    life_.fetch_sub(1, std::memory_order_acq_rel);
    return false;
  }
  return true;
}

// Compares the value from before the subtraction: one render left and a close pending. True hands
// the caller the duty to delete the unit, so nothing may use it afterwards.
bool AUBase::EndRender() { return life_.fetch_sub(1, std::memory_order_acq_rel) == (kClosePending | 1); }

// Sets the close bit and looks at the state before it. True means no render was counted and no
// close was pending, so the caller deletes the unit; with a render under way the result is false
// and the deletion falls to EndRender's caller.
bool AUBase::RequestClose() {
  return (life_.fetch_or(kClosePending, std::memory_order_acq_rel) & (kRenderCount | kClosePending)) == 0;
}

OSStatus AUBase::AddRenderNotify(AURenderCallback proc, void* refCon) {
  if (proc == nullptr) return paramErr;
  Notification* free = nullptr;
  for (auto& n : notifications_) {
    const AURenderCallback current = n.proc.load(std::memory_order_relaxed);
    if (current == proc && n.refCon.load(std::memory_order_relaxed) == refCon) return noErr;
    // The first empty slot is only remembered and the scan goes on, because the same pair may sit
    // in a later slot and must not be entered twice.
    if (current == nullptr && free == nullptr) free = &n;
  }
  if (free == nullptr) return kAudioUnitErr_CannotDoInCurrentContext;
  // The order matters: refCon goes in first and proc is released after it, so a render that sees
  // the new proc through its acquire load in Notify also sees the matching refCon.
  free->refCon.store(refCon, std::memory_order_relaxed);
  free->proc.store(proc, std::memory_order_release);
  return noErr;
}

OSStatus AUBase::RemoveRenderNotify(AURenderCallback proc, void* refCon) {
  for (auto& n : notifications_) {
    if (n.proc.load(std::memory_order_relaxed) == proc && n.refCon.load(std::memory_order_relaxed) == refCon) {
      // Clearing proc alone frees the slot, since Notify and AddRenderNotify both take a null proc
      // as empty. A pair that was not found still answers noErr.
      n.proc.store(nullptr, std::memory_order_release);
    }
  }
  return noErr;
}

void AUBase::Notify(AudioUnitRenderActionFlags flags, const AudioTimeStamp& stamp, UInt32 bus, UInt32 frames,
                    AudioBufferList* ioData) {
  for (auto& n : notifications_) {
    if (const AURenderCallback proc = n.proc.load(std::memory_order_acquire)) {
      // Each callback gets its own copy, so what it writes to the flags reaches neither the next
      // callback nor the render.
      AudioUnitRenderActionFlags each = flags;
      proc(n.refCon.load(std::memory_order_relaxed), &each, &stamp, bus, frames, ioData);
    }
  }
}

OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon) {
  if (proc == nullptr) return paramErr;
  PropertyListener* free = nullptr;
  for (auto& l : listeners_) {
    if (l.proc == proc && l.id == id && l.refCon == refCon) return noErr;
    if (l.proc == nullptr && free == nullptr) free = &l;
  }
  if (free == nullptr) return kAudioUnitErr_CannotDoInCurrentContext;
  // Zero is skipped when the counter wraps: 0xFFFFFFFF goes to 1. Each registration takes a new
  // serial, so a listener placed in a reused slot is not mistaken for the one that PropertyChanged
  // had noted there.
  if (++listenerSerial_ == 0) ++listenerSerial_;
  *free = {id, proc, refCon, listenerSerial_};
  return noErr;
}

// Without matchRefCon every listener with this id and proc goes, whatever its refCon; with it the
// refCon must match as well.
OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon,
                                        bool matchRefCon) {
  for (auto& l : listeners_) {
    if (l.proc == proc && l.id == id && (!matchRefCon || l.refCon == refCon)) l = {};
  }
  return noErr;
}

// Must be called without stateMutex_ held: it takes that mutex itself, and a std::mutex cannot be
// locked twice by one thread.
void AUBase::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
  // Each listener is looked up again, under the lock, just before it is
  // called and called without the lock: so it may read the unit, and a
  // listener removed meanwhile (also by itself or by one called before it)
  // is not called.
  std::array<UInt32, kMaxPropertyListeners> due{};
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    for (const auto& l : listeners_) {
      if (l.proc != nullptr && l.id == id) due[count++] = l.serial;
    }
  }
  // A close asked for by one listener ends the round, so the listeners after it are not called.
  for (size_t i = 0; i < count && !closeAfterNotify_.load(std::memory_order_acquire); ++i) {
    AudioUnitPropertyListenerProc proc = nullptr;
    void* refCon = nullptr;
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      for (const auto& l : listeners_) {
        if (l.proc != nullptr && l.serial == due[i]) {
          proc = l.proc;
          refCon = l.refCon;
        }
      }
    }
    if (proc != nullptr) proc(refCon, GetAudioUnit(), id, scope, element);
  }
}

// The base knows no parameters; a unit that has some overrides this.
OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
  return kAudioUnitErr_InvalidParameter;
}

// GetPropertyInfo also calls this with a null array pointer, just to learn whether the property
// exists, so an override must accept null.
OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
  return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              AudioUnitParameterValue& outValue) {
  if (const OSStatus status = CheckScopeElement(scope, element); status != noErr) {
    return status;
  }
  AUElement& e = *GetElement(scope, element);
  if (!e.HasParameter(id)) {
    return kAudioUnitErr_InvalidParameter;
  }
  outValue = e.GetParameter(id);
  return noErr;
}

// The last argument, the host's buffer offset, is ignored: the value applies at once. A change at
// a given frame goes through ScheduleParameter.
OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              AudioUnitParameterValue value, UInt32) {
  if (const OSStatus status = CheckScopeElement(scope, element); status != noErr) {
    return status;
  }
  AUElement& e = *GetElement(scope, element);
  if (!e.HasParameter(id)) {
    return kAudioUnitErr_InvalidParameter;
  }
  e.SetParameter(id, value);
  return noErr;
}

// A ramp's start is signed and may lie before the slice, so it is raised to 0: -64 gives 0 and 32
// stays 32. An immediate offset is unsigned already.
UInt32 AUBase::EventOffset(const AudioUnitParameterEvent& event) {
  if (event.eventType == kParameterEvent_Ramped) {
    return static_cast<UInt32>(std::max<SInt32>(event.eventValues.ramp.startBufferOffset, 0));
  }
  return event.eventValues.immediate.bufferOffset;
}

AudioUnitParameterValue AUBase::EventValue(const AudioUnitParameterEvent& event) {
  // No parameter here ramps: a ramp lands on its end value at its start.
  return event.eventType == kParameterEvent_Ramped ? event.eventValues.ramp.endValue
                                                   : event.eventValues.immediate.value;
}

// Takes the whole list or none of it: every event is checked before a place is reserved. It then
// claims a run of positions with one atomic step, so several threads may schedule at once without
// sharing a slot.
OSStatus AUBase::ScheduleParameter(const AudioUnitParameterEvent* events, UInt32 count) {
  if (count == 0) {
    return noErr;
  }
  if (events == nullptr) {
    return paramErr;
  }
  // The room is checked before any event is read, so a count the queue
  // cannot take never makes the unit read through the host's array.
  auto room = [this] {
    return kMaxScheduledEvents -
           (eventsReserved_.load(std::memory_order_acquire) - eventsConsumed_.load(std::memory_order_acquire));
  };
  if (count > kMaxScheduledEvents || count > room()) {
    return kAudioUnitErr_CannotDoInCurrentContext;
  }
  // Checked here because this is where the host can still be told; once an event is queued, no
  // status goes back for it.
  for (UInt32 i = 0; i < count; ++i) {
    const AudioUnitParameterEvent& event = events[i];
    if (event.eventType != kParameterEvent_Immediate && event.eventType != kParameterEvent_Ramped) {
      return paramErr;
    }
    if (const OSStatus status = CheckScopeElement(event.scope, event.element); status != noErr) {
      return status;
    }
    if (!GetElement(event.scope, event.element)->HasParameter(event.parameter)) {
      return kAudioUnitErr_InvalidParameter;
    }
  }
  UInt32 start = eventsReserved_.load(std::memory_order_acquire);
  for (;;) {
    // Read after start, consumed may already count positions reserved since:
    // then start is stale and is read again.
    const UInt32 used = start - eventsConsumed_.load(std::memory_order_acquire);
    if (used > kMaxScheduledEvents) {
      start = eventsReserved_.load(std::memory_order_acquire);
      continue;
    }
    if (count > kMaxScheduledEvents - used) {
      return kAudioUnitErr_CannotDoInCurrentContext;
    }
    // On failure the current reserved count is loaded into start, so the loop measures the room
    // again before it retries.
    if (eventsReserved_.compare_exchange_weak(start, start + count, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
      break;
    }
  }
  for (UInt32 i = 0; i < count; ++i) {
    EventSlot& slot = eventRing_[(start + i) % kMaxScheduledEvents];
    slot.event = events[i];
    // Stored after the event and with release, so the reader never sees a half-written one. The
    // mark is position + 1: position 10 is ready at 11, and a mark left from an earlier lap of the
    // ring does not match.
    slot.ready.store(start + i + 1, std::memory_order_release);
  }
  return noErr;
}

void AUBase::DiscardScheduledEvents() {
  // Nothing is removed here, since the slots belong to the reader: the current end is noted, and
  // the next TakeScheduledEvents passes over everything before it.
  eventsDiscardedBefore_.store(eventsReserved_.load(std::memory_order_acquire), std::memory_order_release);
}

// Drains the ring into takenEvents_, sorted by offset. It is for one reader at a time, and the
// returned pointers hold until the next call overwrites the arrays.
AUBase::ScheduledEvents AUBase::TakeScheduledEvents() {
  const UInt32 discardedBefore = eventsDiscardedBefore_.load(std::memory_order_acquire);
  UInt32 position = eventsConsumed_.load(std::memory_order_relaxed);
  UInt32 count = 0;
  for (;; ++position) {
    EventSlot& slot = eventRing_[position % kMaxScheduledEvents];
    // Stops at the first slot that is not ready, even if later ones are, so a writer still filling
    // its run holds back the events behind it until the next call.
    if (slot.ready.load(std::memory_order_acquire) != position + 1) break;
    // The signed difference survives a wrap of the counters: position 0xFFFFFFFE against a limit
    // of 1 gives -3 and is skipped. A skipped position still counts as consumed.
    if (static_cast<SInt32>(position - discardedBefore) < 0) continue;
    // Insertion keeps equal offsets in the order the host gave them.
    const AudioUnitParameterEvent event = slot.event;
    const UInt32 offset = EventOffset(event);
    UInt32 at = count++;
    // Strictly greater, so an equal offset is not passed: 64, 0, 64 becomes 0, 64, 64 with the
    // first 64 still ahead.
    while (at > 0 && takenOffsets_[at - 1] > offset) {
      takenEvents_[at] = takenEvents_[at - 1];
      takenOffsets_[at] = takenOffsets_[at - 1];
      --at;
    }
    takenEvents_[at] = event;
    takenOffsets_[at] = offset;
  }
  // Published after the copies, because it lets writers reuse these slots.
  eventsConsumed_.store(position, std::memory_order_release);
  return {takenEvents_.data(), takenOffsets_.data(), count};
}

OSStatus AUBase::SetStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                 const AudioStreamBasicDescription& format) {
  if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output) {
    return kAudioUnitErr_InvalidScope;
  }
  AUElement* e = GetElement(scope, element);
  if (e == nullptr) {
    return kAudioUnitErr_InvalidElement;
  }
  if (IsRendering()) {
    return kAudioUnitErr_CannotDoInCurrentContext;
  }
  // The buffers were sized for the format in DoInitialize, so a change has to wait until the unit
  // is uninitialised.
  if (initialized_) {
    return kAudioUnitErr_Initialized;
  }
  if (!AUElement::IsSupportedFormat(format)) {
    return kAudioUnitErr_FormatNotSupported;
  }
  e->SetStreamFormat(format);
  return noErr;
}

// The gate for both property calls: it gives the size, says whether the property can be set, and
// rejects a bad scope or element. GetProperty uses GetElement's result without a null test and
// relies on this having succeeded with the same arguments.
OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 UInt32& outDataSize, bool& outWritable) {
  // The scopes are numbered global 0, input 1 and output 2, so one comparison rejects all others.
  if (scope > kAudioUnitScope_Output) {
    return kAudioUnitErr_InvalidScope;
  }
  outWritable = false;
  switch (id) {
    case kAudioUnitProperty_ClassInfo:
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(void*);
      outWritable = true;
      return noErr;
    case kAudioUnitProperty_StreamFormat:
    case kAudioUnitProperty_SampleRate:
      if (scope == kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      if (GetElement(scope, element) == nullptr) return kAudioUnitErr_InvalidElement;
      outDataSize = id == kAudioUnitProperty_StreamFormat ? sizeof(AudioStreamBasicDescription) : sizeof(Float64);
      outWritable = true;
      return noErr;
    case kAudioUnitProperty_ElementCount:
      outDataSize = sizeof(UInt32);
      return noErr;
    case kAudioUnitProperty_ParameterList: {
      AUElement* e = GetElement(scope, element);
      if (e == nullptr) return kAudioUnitErr_InvalidElement;
      outDataSize = static_cast<UInt32>(sizeof(AudioUnitParameterID) * e->GetNumberOfParameters());
      return noErr;
    }
    case kAudioUnitProperty_ParameterInfo:
      outDataSize = sizeof(AudioUnitParameterInfo);
      return noErr;
    case kAudioUnitProperty_ParameterValueStrings:
      return GetParameterValueStrings(scope, element, nullptr);
    case kAudioUnitProperty_Latency:
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(Float64);
      return noErr;
    case kAudioUnitProperty_TailTime:
      if (!SupportsTail()) return kAudioUnitErr_InvalidProperty;
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(Float64);
      return noErr;
    case kAudioUnitProperty_MaximumFramesPerSlice:
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(UInt32);
      outWritable = true;
      return noErr;
    case kAudioUnitProperty_SetRenderCallback:
      if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
      if (GetElement(scope, element) == nullptr) return kAudioUnitErr_InvalidElement;
      outDataSize = sizeof(AURenderCallbackStruct);
      outWritable = true;
      return noErr;
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

// outData must hold the size GetPropertyInfo gave; the dispatcher passes its own scratch copy.
OSStatus AUBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             void* outData) {
  switch (id) {
    case kAudioUnitProperty_ClassInfo: {
      void* plist = nullptr;
      const OSStatus status = SaveState(&plist);
      if (status == noErr) writeValue(outData, plist);
      return status;
    }
    case kAudioUnitProperty_StreamFormat:
      writeValue(outData, GetElement(scope, element)->GetStreamFormat());
      return noErr;
    case kAudioUnitProperty_SampleRate:
      writeValue(outData, GetElement(scope, element)->GetStreamFormat().mSampleRate);
      return noErr;
    case kAudioUnitProperty_ElementCount: {
      const UInt32 count = scope == kAudioUnitScope_Global  ? 1u
                           : scope == kAudioUnitScope_Input ? numInputs_
                                                            : numOutputs_;
      writeValue(outData, count);
      return noErr;
    }
    case kAudioUnitProperty_ParameterList: {
      const UInt32 count = GetElement(scope, element)->GetNumberOfParameters();
      for (UInt32 i = 0; i < count; ++i) {
        // Parameter ids are the indexes themselves, so 2 parameters are listed as 0 and 1.
        writeValue(static_cast<unsigned char*>(outData) + i * sizeof(AudioUnitParameterID), i);
      }
      return noErr;
    }
    case kAudioUnitProperty_ParameterInfo: {
      // The host's record comes in as it is: fields the unit does not fill
      // keep the host's values, also on failure.
      auto info = readValue<AudioUnitParameterInfo>(outData);
      // For this property the element argument carries the parameter's id.
      const OSStatus status = GetParameterInfo(scope, element, info);
      writeValue(outData, info);
      return status;
    }
    case kAudioUnitProperty_ParameterValueStrings: {
      CFArrayRef strings = nullptr;
      const OSStatus status = GetParameterValueStrings(scope, element, &strings);
      if (status == noErr) writeValue(outData, strings);
      return status;
    }
    case kAudioUnitProperty_Latency:
      writeValue(outData, GetLatency());
      return noErr;
    case kAudioUnitProperty_TailTime:
      writeValue(outData, GetTailTime());
      return noErr;
    case kAudioUnitProperty_MaximumFramesPerSlice:
      writeValue(outData, maxFramesPerSlice_);
      return noErr;
    case kAudioUnitProperty_SetRenderCallback:
      writeValue(outData, renderCallback_);
      return noErr;
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             const void* inData, UInt32 inDataSize) {
  UInt32 size = 0;
  bool writable = false;
  if (const OSStatus status = GetPropertyInfo(id, scope, element, size, writable); status != noErr) {
    return status;
  }
  if (!writable) {
    return kAudioUnitErr_PropertyNotWritable;
  }
  if (inDataSize < size) {
    return kAudioUnitErr_InvalidPropertyValue;
  }
  switch (id) {
    case kAudioUnitProperty_ClassInfo:
      return RestoreState(readValue<void*>(inData));
    case kAudioUnitProperty_StreamFormat:
      return SetStreamFormat(scope, element, readValue<AudioStreamBasicDescription>(inData));
    case kAudioUnitProperty_SampleRate: {
      // Changes only the rate in a copy of the present format and sends it through
      // SetStreamFormat, so the same checks apply as for a full format.
      AudioStreamBasicDescription format = GetElement(scope, element)->GetStreamFormat();
      format.mSampleRate = readValue<Float64>(inData);
      return SetStreamFormat(scope, element, format);
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
      if (IsRendering()) return kAudioUnitErr_CannotDoInCurrentContext;
      if (initialized_) return kAudioUnitErr_Initialized;
      const auto frames = readValue<UInt32>(inData);
      // Valid sizes run from 1 to kMaxFramesPerSlice. The value later sizes the buffers and limits
      // DoRender, so it is fixed while the unit is initialised.
      if (frames == 0 || frames > kMaxFramesPerSlice) return kAudioUnitErr_InvalidPropertyValue;
      maxFramesPerSlice_ = frames;
      return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback:
      // Unlike the format, the callback may change on an initialised unit, only not during a
      // render.
      if (IsRendering()) return kAudioUnitErr_CannotDoInCurrentContext;
      renderCallback_ = readValue<AURenderCallbackStruct>(inData);
      return noErr;
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

OSStatus AUBase::SaveState(void** outPlist) {
  SavedState state;
  state.description = description_;
  state.presetName = presetName_;
  for (AudioUnitScope scope : {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output}) {
    // Ends at the first element GetElement does not know, so units with fewer inputs or outputs
    // need no special case.
    for (AudioUnitElement element = 0; AUElement* e = GetElement(scope, element); ++element) {
      SavedState::ElementValues values{scope, element, {}};
      for (UInt32 id = 0; id < e->GetNumberOfParameters(); ++id) {
        values.parameters.push_back({id, e->GetParameter(id)});
      }
      // Elements without parameters are left out of the state.
      if (!values.parameters.empty()) state.elements.push_back(std::move(values));
    }
  }
  *outPlist = state.toPlist();
  return noErr;
}

OSStatus AUBase::RestoreState(const void* plist) {
  SavedState state;
  if (const OSStatus status = state.fromPlist(plist, description_); status != noErr) {
    return status;
  }
  // Every stored value is checked before any is applied, so a bad state
  // changes nothing.
  for (const auto& values : state.elements) {
    AUElement* e = GetElement(values.scope, values.element);
    if (e == nullptr) return kAudioUnitErr_InvalidPropertyValue;
    for (const auto& p : values.parameters) {
      if (!e->HasParameter(p.id)) return kAudioUnitErr_InvalidPropertyValue;
    }
  }
  for (const auto& values : state.elements) {
    AUElement* e = GetElement(values.scope, values.element);
    for (const auto& p : values.parameters) e->SetParameter(p.id, p.value);
  }
  // A state without a name keeps the present one. After the swap the old name leaves with the
  // local state.
  if (state.hasPresetName) presetName_.swap(state.presetName);
  return noErr;
}

// Checks the host's request, then runs Render between the two notifications. The caller must hold
// a render from BeginRender, since the buffers are shared.
OSStatus AUBase::DoRender(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                          UInt32 outputBus, UInt32 frames, AudioBufferList* ioData) {
  if (!initialized_) {
    return kAudioUnitErr_Uninitialized;
  }
  if (outputBus >= numOutputs_) {
    return kAudioUnitErr_InvalidElement;
  }
  // The buffers were sized for maxFramesPerSlice_, so a longer slice would run past them; a
  // shorter one is fine.
  if (frames > maxFramesPerSlice_) {
    return kAudioUnitErr_TooManyFramesToProcess;
  }
  if (ioData == nullptr) {
    return paramErr;
  }
  AUElement& out = outputs_[outputBus];
  if (ioData->mNumberBuffers != out.BufferCount()) {
    return paramErr;
  }
  AudioBuffer* buffers = buffersOf(*ioData);
  for (UInt32 i = 0; i < ioData->mNumberBuffers; ++i) {
    // A null data pointer is accepted and has no size to check; a given buffer must hold the whole
    // slice.
    if (buffers[i].mData != nullptr && buffers[i].mDataByteSize < out.BytesFor(frames)) {
      return paramErr;
    }
  }
  // Work goes on in a local copy, so the host's flags change only after success and may be absent
  // altogether. A missing time stamp likewise becomes a zeroed one, so callbacks get a valid
  // pointer.
  AudioUnitRenderActionFlags flags = ioActionFlags != nullptr ? *ioActionFlags : 0;
  const AudioTimeStamp stamp = inTimeStamp != nullptr ? *inTimeStamp : AudioTimeStamp{};
  Notify(flags | kAudioUnitRenderAction_PreRender, stamp, outputBus, frames, ioData);
  const OSStatus status = Render(flags, stamp, frames, *ioData);
  // Sent even when Render failed, so a listener that prepared something before the render can
  // always finish.
  Notify(flags | kAudioUnitRenderAction_PostRender, stamp, outputBus, frames, ioData);
  if (status == noErr) {
    for (UInt32 i = 0; i < ioData->mNumberBuffers; ++i) {
      // Interleaved stereo is one buffer of 2 channels; otherwise each channel has its own buffer
      // and the count is 1.
      buffers[i].mNumberChannels = out.IsInterleaved() ? out.GetNumberChannels() : 1;
      buffers[i].mDataByteSize = static_cast<UInt32>(out.BytesFor(frames));
    }
    if (ioActionFlags != nullptr) *ioActionFlags = flags;
  }
  return status;
}

OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* params, AUBase* unit) {
  const ComponentArguments args(params);
  const SInt16 selector = params->what;
  // Answered before the unit is looked at, so it works with a null unit. The result is 1 or 0, not
  // an error code.
  if (selector == kComponentCanDoSelect) {
    return args.has(1) && isKnownSelector(args.s16(0)) ? 1 : 0;
  }
  if (!isKnownSelector(selector)) {
    return badComponentSelector;
  }
  if (unit == nullptr) {
    return paramErr;
  }
  // The render path, the parameters and scheduling take no lock; every other
  // request is serialised with the others.
  // Held to the return; a plain guard, as std::unique_lock brings in throws
  // of system_error the bundle does not import.
  struct Serialised {
    // Stays null for the requests that take no lock, and the destructor then does nothing.
    std::mutex* held = nullptr;
    ~Serialised() {
      if (held != nullptr) held->unlock();
    }
  } serialised;
  switch (selector) {
    // Close must not hold the lock, because the guard would unlock a mutex inside a unit already
    // deleted.
    case kComponentCloseSelect:
    case kComponentVersionSelect:
    case kAudioUnitRenderSelect:
    case kAudioUnitGetParameterSelect:
    case kAudioUnitSetParameterSelect:
    case kAudioUnitScheduleParametersSelect:
    case kAudioUnitSetPropertySelect:  // its listeners are called after the lock is let go
      break;
    default:
      unit->stateMutex_.lock();
      serialised.held = &unit->stateMutex_;
  }
  switch (selector) {
    case kComponentCloseSelect:
      // A host may close the unit from inside its render (its input callback
      // or a render notification) or from one of its property listeners; the
      // unit then goes when the render or the request that called them returns.
      if (unit->notifying_.load(std::memory_order_acquire) > 0) {
        unit->closeAfterNotify_.store(true, std::memory_order_release);
        return noErr;
      }
      // If a render is under way this is false and RenderScope deletes the unit instead.
      // PreDestructor comes first, while the object is still whole.
      if (unit->RequestClose()) {
        unit->PreDestructor();
        delete unit;
      }
      return noErr;
    case kComponentVersionSelect:
      return unit->Version();
    case kAudioUnitInitializeSelect:
      return unit->DoInitialize();
    case kAudioUnitUninitializeSelect:
      return unit->DoCleanup();
    case kAudioUnitAddRenderNotifySelect:
      if (!args.has(2)) return paramErr;
      return unit->AddRenderNotify(reinterpret_cast<AURenderCallback>(args.slot(0)), args.ptr<void>(1));
    case kAudioUnitRemoveRenderNotifySelect:
      if (!args.has(2)) return paramErr;
      return unit->RemoveRenderNotify(reinterpret_cast<AURenderCallback>(args.slot(0)), args.ptr<void>(1));
    case kAudioUnitAddPropertyListenerSelect:
      if (!args.has(3)) return paramErr;
      return unit->AddPropertyListener(args.u32(0), reinterpret_cast<AudioUnitPropertyListenerProc>(args.slot(1)),
                                       args.ptr<void>(2));
    case kAudioUnitRemovePropertyListenerSelect:
      if (!args.has(2)) return paramErr;
      // This older request carries no refCon, so every match of id and proc is removed.
      return unit->RemovePropertyListener(args.u32(0), reinterpret_cast<AudioUnitPropertyListenerProc>(args.slot(1)),
                                          nullptr, false);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
      if (!args.has(3)) return paramErr;
      return unit->RemovePropertyListener(args.u32(0), reinterpret_cast<AudioUnitPropertyListenerProc>(args.slot(1)),
                                          args.ptr<void>(2), true);
    case kAudioUnitGetPropertyInfoSelect: {
      if (!args.has(5)) return paramErr;
      UInt32 size = 0;
      bool writable = false;
      const OSStatus status = unit->GetPropertyInfo(args.u32(0), args.u32(1), args.u32(2), size, writable);
      if (status != noErr) return status;
      // Both results are optional; a null pointer just skips that one.
      if (auto* outSize = args.ptr<UInt32>(3)) writeValue(outSize, size);
      if (auto* outWritable = args.ptr<Boolean>(4)) *outWritable = writable ? 1 : 0;
      return noErr;
    }
    case kAudioUnitGetPropertySelect: {
      if (!args.has(5)) return paramErr;
      const UInt32 id = args.u32(0), scope = args.u32(1), element = args.u32(2);
      auto* outData = args.ptr<void>(3);
      auto* ioSize = args.ptr<UInt32>(4);
      if (ioSize == nullptr) return paramErr;
      UInt32 size = 0;
      bool writable = false;
      if (const OSStatus status = unit->GetPropertyInfo(id, scope, element, size, writable); status != noErr) {
        return status;
      }
      // Without a data pointer this is a size query: the size is written and no value is fetched.
      if (outData == nullptr) {
        writeValue(ioSize, size);
        return noErr;
      }
      if (readValue<UInt32>(ioSize) < size) return paramErr;
      auto scratch = scratchFor(size);
      // The host's bytes are copied in first because GetProperty may read them, as it does for
      // parameter info, and they are copied back even on failure. Bytes that were not filled thus
      // return unchanged.
      std::memcpy(scratch.data(), outData, size);
      const OSStatus status = unit->GetProperty(id, scope, element, scratch.data());
      std::memcpy(outData, scratch.data(), size);
      if (status == noErr) writeValue(ioSize, size);
      return status;
    }
    case kAudioUnitSetPropertySelect: {
      if (!args.has(5)) return paramErr;
      const UInt32 id = args.u32(0), scope = args.u32(1), element = args.u32(2);
      const auto* inData = args.ptr<const void>(3);
      const UInt32 inSize = args.u32(4);
      if (inData == nullptr) return paramErr;
      // The lambda limits the lock to the change itself; it is free again before the listeners
      // run.
      const OSStatus status = [&] {
        const std::lock_guard<std::mutex> lock(unit->stateMutex_);
        UInt32 size = 0;
        bool writable = false;
        if (const OSStatus info = unit->GetPropertyInfo(id, scope, element, size, writable); info != noErr) {
          return info;
        }
        if (!writable) return kAudioUnitErr_PropertyNotWritable;
        if (inSize < size) return kAudioUnitErr_InvalidPropertyValue;
        // Only the property's own bytes are read, whatever size the host claims.
        auto scratch = scratchFor(size);
        std::memcpy(scratch.data(), inData, size);
        return unit->SetProperty(id, scope, element, scratch.data(), size);
      }();
      if (status == noErr) {
        // Raised around the listener calls so that a Close from inside one is put off, not carried
        // out under the running loop.
        unit->notifying_.fetch_add(1, std::memory_order_acq_rel);
        unit->PropertyChanged(id, scope, element);
        // The sample rate is a part of the stream format.
        if (id == kAudioUnitProperty_SampleRate) unit->PropertyChanged(kAudioUnitProperty_StreamFormat, scope, element);
        if (id == kAudioUnitProperty_StreamFormat) unit->PropertyChanged(kAudioUnitProperty_SampleRate, scope, element);
        // The last notifying request to finish, which sees the count go from 1 to 0, carries out a
        // close that was put off. If a render is still running, RequestClose leaves it to that
        // render.
        if (unit->notifying_.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
            unit->closeAfterNotify_.load(std::memory_order_acquire) && unit->RequestClose()) {
          unit->PreDestructor();
          delete unit;
        }
      }
      // The unit may be gone by now, so only the local status is used.
      return status;
    }
    case kAudioUnitGetParameterSelect: {
      if (!args.has(4)) return paramErr;
      auto* outValue = args.ptr<Float32>(3);
      if (outValue == nullptr) return paramErr;
      AudioUnitParameterValue value = 0.0f;
      const OSStatus status = unit->GetParameter(args.u32(0), args.u32(1), args.u32(2), value);
      if (status == noErr) writeValue(outValue, value);
      return status;
    }
    case kAudioUnitSetParameterSelect:
      if (!args.has(5)) return paramErr;
      return unit->SetParameter(args.u32(0), args.u32(1), args.u32(2), args.f32(3), args.u32(4));
    case kAudioUnitScheduleParametersSelect:
      if (!args.has(2)) return paramErr;
      return unit->ScheduleParameter(args.ptr<const AudioUnitParameterEvent>(0), args.u32(1));
    case kAudioUnitResetSelect:
      if (!args.has(2)) return paramErr;
      return unit->Reset(args.u32(0), args.u32(1));
    case kAudioUnitRenderSelect: {
      if (!args.has(5)) return paramErr;
      // Refused before RenderScope exists, so a rejected render does not end one it never began.
      if (!unit->BeginRender()) return kAudioUnitErr_CannotDoInCurrentContext;
      // Ends the render on every way out, and carries out a Close made meanwhile.
      struct RenderScope {
        AUBase* unit;
        ~RenderScope() {
          if (unit->EndRender()) {
            unit->PreDestructor();
            delete unit;
          }
        }
      } scope{unit};
      return unit->DoRender(args.ptr<AudioUnitRenderActionFlags>(0), args.ptr<const AudioTimeStamp>(1),
                            args.u32(2), args.u32(3), args.ptr<AudioBufferList>(4));
    }
    default:
      return badComponentSelector;
  }
}
