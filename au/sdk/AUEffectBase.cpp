/*
 * Turns one slice from the host's input callback into output, with one kernel working on each
 * channel. Initialize sizes the kernel list to the channel count and requires both buses to share
 * a layout. Render and ProcessSlice rely on both, so they index input and output alike. Render
 * pulls the input, then either copies it through or processes it in pieces cut at scheduled
 * parameter events. The bypass and in-place switches are relaxed atomics, so a property call can
 * change them without a lock on the render path.
 */
#include "AUEffectBase.h"

#include <algorithm>
#include <cstring>

// Defined here because the header declares the kernel before AUEffectBase is a complete type.
Float64 AUKernelBase::GetSampleRate() const { return mAudioUnit->GetSampleRate(); }

AudioUnitParameterValue AUKernelBase::GetParameter(AudioUnitParameterID id) const {
  return mAudioUnit->GetParameter(id);
}

AUEffectBase::AUEffectBase(ComponentInstance instance, bool inProcessesInPlace)
    : AUBase(instance, 1, 1), inPlace_(inProcessesInPlace) {}

AUEffectBase::~AUEffectBase() = default;

// Fits the kernel list to the channel count, keeping kernels that already exist. Going from 2 to 6
// channels keeps 2 and makes 4; going from 6 to 2 makes none and destroys the last 4.
OSStatus AUEffectBase::Initialize() {
  const AUElement& in = Input(0);
  const AUElement& out = Output(0);
  if (in.GetNumberChannels() != out.GetNumberChannels() || out.GetNumberChannels() == 0) {
    return kAudioUnitErr_FormatNotSupported;
  }
  // One stride serves both sides of a kernel, so both sides share a layout.
  if (in.IsInterleaved() != out.IsInterleaved()) {
    return kAudioUnitErr_FormatNotSupported;
  }
  const UInt32 channels = out.GetNumberChannels();
  if (channels > AUElement::kMaxChannels) {
    return kAudioUnitErr_FormatNotSupported;
  }
  // Every new kernel is made before the list changes: running out of memory
  // half-way leaves the kernels as they were.
  const size_t kept = std::min<size_t>(kernels_.size(), channels);
  std::vector<std::unique_ptr<AUKernelBase>> added;
  // The subtraction cannot wrap, since kept is the smaller of the two counts.
  added.reserve(channels - kept);
  while (kept + added.size() < channels) {
    std::unique_ptr<AUKernelBase> kernel(NewKernel());
    if (!kernel) return kAudioUnitErr_FailedInitialization;
    added.push_back(std::move(kernel));
  }
  // The last allocation comes before the first change to the list; the moves below then fit the
  // reserved capacity and cannot throw.
  kernels_.reserve(channels);
  kernels_.resize(kept);
  for (auto& kernel : added) kernels_.push_back(std::move(kernel));
  for (UInt32 i = 0; i < channels; ++i) {
    // A new kernel reports channel 0 until this runs, so NewKernel and kernel constructors cannot
    // rely on the number.
    kernels_[i]->SetChannelNum(i);
  }
  return noErr;
}

// After this the list is empty, so the next Initialize makes every kernel afresh.
void AUEffectBase::Cleanup() { kernels_.clear(); }

// Clears all kernels whatever scope and element are asked for; only the base class looks at those.
OSStatus AUEffectBase::Reset(AudioUnitScope scope, AudioUnitElement element) {
  for (auto& kernel : kernels_) {
    kernel->Reset();
  }
  return AUBase::Reset(scope, element);
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                       UInt32& outDataSize, bool& outWritable) {
  if (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing) {
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    outDataSize = sizeof(UInt32);
    outWritable = true;
    return noErr;
  }
  return AUBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   void* outData) {
  if (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing) {
    // The bool widens to a UInt32 of 0 or 1, matching the size GetPropertyInfo reports.
    const UInt32 value = id == kAudioUnitProperty_BypassEffect ? IsBypassEffect() : ProcessesInPlace();
    std::memcpy(outData, &value, sizeof(value));
    return noErr;
  }
  return AUBase::GetProperty(id, scope, element, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   const void* inData, UInt32 inDataSize) {
  if (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing) {
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (inDataSize < sizeof(UInt32)) return kAudioUnitErr_InvalidPropertyValue;
    UInt32 value = 0;
    // Copying bytes makes no demand on the alignment of inData; anything beyond the first four
    // bytes is ignored.
    std::memcpy(&value, inData, sizeof(value));
    if (id == kAudioUnitProperty_InPlaceProcessing) {
      inPlace_.store(value != 0, std::memory_order_relaxed);
      return noErr;
    }
    // The exchange stores the new value and returns the old one in a single step, so setting 0 on
    // a unit that was not bypassed resets nothing.
    const bool wasBypassed = bypass_.exchange(value != 0, std::memory_order_relaxed);
    // Coming back from bypass starts from a clean state, not from whatever
    // the kernels held when bypass began.
    if (wasBypassed && value == 0 && IsInitialized()) {
      Reset(kAudioUnitScope_Global, 0);
    }
    return noErr;
  }
  return AUBase::SetProperty(id, scope, element, inData, inDataSize);
}

void AUEffectBase::ProcessSlice(AudioBufferList& input, AudioBufferList& output, UInt32 offset, UInt32 frames,
                                bool& ioSilence) {
  AudioBuffer* in = buffersOf(input);
  AudioBuffer* out = buffersOf(output);
  const bool interleaved = Output(0).IsInterleaved();
  const auto channels = static_cast<UInt32>(kernels_.size());
  for (UInt32 c = 0; c < channels; ++c) {
    // For interleaved stereo at offset 100, channel 1 starts at sample 1 + 100 * 2 = 201 of buffer
    // 0 and steps by 2. Non-interleaved, it starts at sample 100 of buffer 1 and steps by 1.
    const UInt32 stride = interleaved ? channels : 1;
    const UInt32 buffer = interleaved ? 0 : c;
    const UInt32 first = interleaved ? c : 0;
    const auto* source = static_cast<const Float32*>(in[buffer].mData) + first + size_t{offset} * stride;
    auto* destination = static_cast<Float32*>(out[buffer].mData) + first + size_t{offset} * stride;
    // One silence flag passes through all kernels in turn, so each sees what the one before left
    // in it.
    kernels_[c]->Process(source, destination, frames, stride, ioSilence);
  }
}

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                              UInt32 frames, AudioBufferList& ioData) {
  const AURenderCallbackStruct& callback = GetRenderCallback();
  if (callback.inputProc == nullptr) {
    return kAudioUnitErr_NoConnection;
  }
  AUElement& inElement = Input(0);
  AUElement& outElement = Output(0);
  AudioBufferList& input = inElement.PrepareBuffer(frames);
  const UInt32 inputBuffers = input.mNumberBuffers;
  AudioUnitRenderActionFlags inputFlags = 0;
  if (const OSStatus status = callback.inputProc(callback.inputProcRefCon, &inputFlags, &inTimeStamp, 0, frames, &input);
      status != noErr) {
    return status;
  }
  // The callback may hand back buffers of its own; they must still hold the
  // whole slice.
  AudioBuffer* in = buffersOf(input);
  // The loops below index both lists by the same count, so a callback that changes it is refused.
  if (input.mNumberBuffers != inputBuffers) {
    return paramErr;
  }
  for (UInt32 i = 0; i < inputBuffers; ++i) {
    if (in[i].mData == nullptr || in[i].mDataByteSize < inElement.BytesFor(frames)) {
      return paramErr;
    }
  }

  AudioBuffer* out = buffersOf(ioData);
  for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i) {
    if (out[i].mData == nullptr) {
      // A null output buffer asks the unit to supply the memory. In place, source and destination
      // become the same pointer; otherwise the output element's own storage is used.
      out[i].mData = ProcessesInPlace() ? in[i].mData : outElement.ChannelStorage(i);
    }
  }

  bool silence = (inputFlags & kAudioUnitRenderAction_OutputIsSilence) != 0;
  // Taken before the bypass test, so events leave the ring in bypassed cycles too.
  const ScheduledEvents scheduled = TakeScheduledEvents();
  const AudioUnitParameterEvent* events = scheduled.events;
  auto apply = [this](const AudioUnitParameterEvent& event) {
    // The qualified call goes straight to the base class and skips any SetParameter override in a
    // subclass.
    AUBase::SetParameter(event.parameter, event.scope, event.element, EventValue(event), 0);
  };
  UInt32 next = 0;
  if (IsBypassEffect()) {
    const size_t bytes = static_cast<size_t>(outElement.BytesFor(frames));
    for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i) {
      if (out[i].mData != in[i].mData) std::memmove(out[i].mData, in[i].mData, bytes);
    }
  } else {
    UInt32 at = 0;
    // With 512 frames and events at 0, 128 and 600, the first is applied, frames 0 to 127 run, the
    // second is applied, frames 128 to 511 run, and the third waits for the loop after this block.
    // Offsets up to the current position are consumed first, so each piece has at least one frame,
    // except when frames is 0: then the body runs once with an empty piece.
    do {
      while (next < scheduled.count && scheduled.offsets[next] <= at) apply(events[next++]);
      const UInt32 end = next < scheduled.count ? std::clamp(scheduled.offsets[next], at, frames) : frames;
      ProcessSlice(input, ioData, at, end - at, silence);
      at = end;
    } while (at < frames);
  }
  // Events past the end of this cycle, or of a bypassed one, still land
  // before the next.
  while (next < scheduled.count) apply(events[next++]);

  // The flag is cleared as well as set, so a mark already in the caller's flags does not outlive
  // this render.
  if (silence) {
    ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
  } else {
    ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
  }
  return noErr;
}
