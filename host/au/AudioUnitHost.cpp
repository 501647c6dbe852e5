/*
 * Drives an Audio Unit from the host side, by either of two routes: a component entry function fed
 * packed parameter blocks, or a plug-in interface whose methods are looked up by selector.
 * Arguments travel as a list of pointer-sized slots, which are copied into a block for the first
 * route and cast back to each method's real signature for the second. An instance is opened, given
 * formats and a callback, rendered and closed; rendering can swap guarded copies in for the host's
 * buffers. Helpers build float stream formats and the buffer lists that go with them.
 */
#include "AudioUnitHost.h"

namespace brimhost {

OSStatus callEntry(ComponentEntryFunction entry, void* storage, SInt16 selector, const std::vector<intptr_t>& slots,
                   PluginChecks checks) {
  // Slots start at params, and the block is counted in whole words with spare room: with an 8-byte
  // header and 8-byte words, three slots give (8 + 32) / 8 + 1 = 6 words.
  const size_t header = offsetof(ComponentParameters, params);
  std::vector<intptr_t> block((header + sizeof(intptr_t) * (slots.size() + 1)) / sizeof(intptr_t) + 1, 0);
  auto* params = reinterpret_cast<ComponentParameters*>(block.data());
  params->flags = 0;
  // The size is a single byte, so with 8-byte slots a call can state at most 31 of them (248
  // bytes).
  params->paramSize = static_cast<UInt8>(slots.size() * sizeof(intptr_t));
  params->what = selector;
  if (!slots.empty()) {
    std::memcpy(reinterpret_cast<unsigned char*>(params) + header, slots.data(), slots.size() * sizeof(intptr_t));
  }
  return checkedCall(checks, "the entry", [&] { return entry(params, storage); });
}

AudioComponentMethod lookupMethod(AudioComponentPlugInInterface* unit, SInt16 selector) {
  // Apple's arm64 convention has the caller widen small arguments, so the
  // selector travels as an int, already sign-extended, on every target.
  using WidenedLookup = AudioComponentMethod (*)(int);
  // The detour through void (*)() marks the change of function type as intended, which keeps GCC's
  // cast warning quiet.
  const auto lookup = reinterpret_cast<WidenedLookup>(reinterpret_cast<void (*)()>(unit->Lookup));
  return lookup(selector);
}

// Each case must spell out the method's exact parameter types: a Float32 or a narrow integer may
// travel in another register or width than a slot, so a generic call would misplace arguments.
OSStatus callMethod(AudioComponentPlugInInterface* unit, SInt16 selector, const std::vector<intptr_t>& slots) {
  if (unit == nullptr) return paramErr;
  const AudioComponentMethod method = lookupMethod(unit, selector);
  if (method == nullptr) return badComponentSelector;
  // Slots the caller left out read as zero or null.
  auto at = [&](size_t i) { return i < slots.size() ? slots[i] : intptr_t{0}; };
  auto u32 = [&](size_t i) { return static_cast<UInt32>(at(i)); };
  auto ptr = [&](size_t i) { return reinterpret_cast<void*>(at(i)); };
  // The slot's low 32 bits are the float's bit pattern, not its value: 0x3F800000 yields 1.0,
  // where a numeric cast would yield 1065353216.
  auto f32 = [&](size_t i) {
    const auto bits = static_cast<uint32_t>(static_cast<uintptr_t>(at(i)));
    Float32 value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  };
  void* self = unit;
  switch (selector) {
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect:
      return reinterpret_cast<OSStatus (*)(void*)>(method)(self);
    case kAudioUnitGetPropertyInfoSelect:
      return reinterpret_cast<OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32*, Boolean*)>(method)(
          self, u32(0), u32(1), u32(2), static_cast<UInt32*>(ptr(3)), static_cast<Boolean*>(ptr(4)));
    case kAudioUnitGetPropertySelect:
      return reinterpret_cast<OSStatus (*)(void*, UInt32, UInt32, UInt32, void*, UInt32*)>(method)(
          self, u32(0), u32(1), u32(2), ptr(3), static_cast<UInt32*>(ptr(4)));
    case kAudioUnitSetPropertySelect:
      return reinterpret_cast<OSStatus (*)(void*, UInt32, UInt32, UInt32, const void*, UInt32)>(method)(
          self, u32(0), u32(1), u32(2), ptr(3), u32(4));
    case kAudioUnitGetParameterSelect:
      return reinterpret_cast<OSStatus (*)(void*, UInt32, UInt32, UInt32, Float32*)>(method)(
          self, u32(0), u32(1), u32(2), static_cast<Float32*>(ptr(3)));
    case kAudioUnitSetParameterSelect:
      return reinterpret_cast<OSStatus (*)(void*, UInt32, UInt32, UInt32, Float32, UInt32)>(method)(
          self, u32(0), u32(1), u32(2), f32(3), u32(4));
    case kAudioUnitResetSelect:
      return reinterpret_cast<OSStatus (*)(void*, UInt32, UInt32)>(method)(self, u32(0), u32(1));
    case kAudioUnitRenderSelect:
      return reinterpret_cast<OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                           AudioBufferList*)>(method)(
          self, static_cast<AudioUnitRenderActionFlags*>(ptr(0)), static_cast<const AudioTimeStamp*>(ptr(1)), u32(2),
          u32(3), static_cast<AudioBufferList*>(ptr(4)));
    case kAudioUnitScheduleParametersSelect:
      return reinterpret_cast<OSStatus (*)(void*, const AudioUnitParameterEvent*, UInt32)>(method)(
          self, static_cast<const AudioUnitParameterEvent*>(ptr(0)), u32(1));
    case kAudioUnitAddPropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
      return reinterpret_cast<OSStatus (*)(void*, UInt32, AudioUnitPropertyListenerProc, void*)>(method)(
          self, u32(0), reinterpret_cast<AudioUnitPropertyListenerProc>(at(1)), ptr(2));
    // Unlike the removal with user data, this form takes no third argument, so it needs its own
    // signature.
    case kAudioUnitRemovePropertyListenerSelect:
      return reinterpret_cast<OSStatus (*)(void*, UInt32, AudioUnitPropertyListenerProc)>(method)(
          self, u32(0), reinterpret_cast<AudioUnitPropertyListenerProc>(at(1)));
    case kAudioUnitAddRenderNotifySelect:
    case kAudioUnitRemoveRenderNotifySelect:
      return reinterpret_cast<OSStatus (*)(void*, AURenderCallback, void*)>(method)(
          self, reinterpret_cast<AURenderCallback>(at(0)), ptr(1));
    default:
      return badComponentSelector;
  }
}

// Without a factory the entry gets the open selector with null storage, since no instance exists
// yet. Opening an open instance does nothing.
OSStatus AudioUnitInstance::open() {
  if (isOpen()) return noErr;
  if (road_.factory == nullptr) {
    return callEntry(road_.entry, nullptr, kComponentOpenSelect, {toSlot(&record_)}, checks_);
  }
  const AudioComponentDescription description{};
  AudioComponentPlugInInterface* plugIn = road_.factory(&description);
  if (plugIn == nullptr) return memFullErr;
  const OSStatus status = checkedCall(checks_, "the plug-in interface", [&] { return plugIn->Open(plugIn, &record_); });
  if (status != noErr) {
    // Close frees the interface whether or not Open made a unit.
    plugIn->Close(plugIn);
    return status;
  }
  // Stored only once Open has succeeded, so close() cannot close an interface already closed
  // above.
  plugIn_ = plugIn;
  return noErr;
}

OSStatus AudioUnitInstance::render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus,
                                   UInt32 frames, AudioBufferList* data) {
  // A render made while another is under way goes straight through, because guard_ still holds the
  // outer call's copies.
  if (checks_ == PluginChecks::None || rendering_ || data == nullptr || data->mNumberBuffers == 0) {
    return call(kAudioUnitRenderSelect, flags, stamp, bus, frames, data);
  }
  // Each buffer as bytes; buffers the unit is to fill with its own (null) or
  // of different sizes go in as they are.
  AudioBuffer* buffers = buffersOf(*data);
  const UInt32 count = data->mNumberBuffers;
  std::vector<unsigned char*> hostData(count);
  bool guardable = true;
  for (UInt32 b = 0; b < count; ++b) {
    hostData[b] = static_cast<unsigned char*>(buffers[b].mData);
    // The guard takes one length for all buffers, counted here in bytes (512 mono Float32 frames
    // are 2048), so sizes must match; the upper limit keeps that length within int32_t.
    guardable = guardable && hostData[b] != nullptr && buffers[b].mDataByteSize == buffers[0].mDataByteSize &&
                buffers[0].mDataByteSize > 0 && buffers[0].mDataByteSize <= (1u << 30);
  }
  unsigned char** none = nullptr;
  if (!guardable || !guard_.prepare(none, 0, hostData.data(), static_cast<int32_t>(count),
                                    static_cast<int32_t>(buffers[0].mDataByteSize))) {
    return call(kAudioUnitRenderSelect, flags, stamp, bus, frames, data);
  }
  for (UInt32 b = 0; b < count; ++b) buffers[b].mData = guard_.outputs()[b];
  OSStatus status = noErr;
  rendering_ = true;
  try {
    status = call(kAudioUnitRenderSelect, flags, stamp, bus, frames, data);
  } catch (...) {
    // The host's list gets its own pointers back before the exception leaves; finish() is skipped,
    // so no samples are copied back.
    rendering_ = false;
    for (UInt32 b = 0; b < count; ++b) buffers[b].mData = hostData[b];
    throw;
  }
  rendering_ = false;
  // Pointers are restored before finish(), which may itself throw. It runs whatever the status, so
  // samples are copied back after a failed render too.
  for (UInt32 b = 0; b < count; ++b) buffers[b].mData = hostData[b];
  guard_.finish("Render", false);
  return status;
}

OSStatus AudioUnitInstance::close() {
  if (!isOpen()) return noErr;
  if (plugIn_ != nullptr) {
    const OSStatus status = plugIn_->Close(plugIn_);
    // Dropped whatever the status, because Close frees the interface.
    plugIn_ = nullptr;
    return status;
  }
  const OSStatus status = call(kComponentCloseSelect, &record_);
  record_.storage = nullptr;
  return status;
}

// Input is set first: if it is refused the output is left alone, but a refused output leaves the
// input already changed.
OSStatus AudioUnitInstance::setFormat(const AudioStreamBasicDescription& format) {
  if (const OSStatus status = set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, format); status != noErr) {
    return status;
  }
  return set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, format);
}

// refCon is handed on as it is, so what it points to must outlive the unit's use of the callback.
OSStatus AudioUnitInstance::setInputCallback(AURenderCallback proc, void* refCon) {
  const AURenderCallbackStruct callback{proc, refCon};
  return set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback);
}

// The result starts as null, so a get that fails without writing leaves null rather than a stale
// pointer.
OSStatus AudioUnitInstance::saveState(void** plist) {
  *plist = nullptr;
  return get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, *plist);
}

OSStatus AudioUnitInstance::restoreState(void* plist) {
  return set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, plist);
}

AudioStreamBasicDescription floatFormat(Float64 rate, UInt32 channels, bool interleaved) {
  AudioStreamBasicDescription format{};
  format.mSampleRate = rate;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked |
                        (interleaved ? 0 : kAudioFormatFlagIsNonInterleaved);
  // Non-interleaved formats count the bytes of one channel only: stereo is 4 bytes a frame,
  // against 8 interleaved.
  format.mBytesPerFrame = static_cast<UInt32>(sizeof(Float32)) * (interleaved ? channels : 1);
  format.mBytesPerPacket = format.mBytesPerFrame;
  format.mFramesPerPacket = 1;
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = 32;
  return format;
}

// All samples share one zeroed block. For 2 channels of 512 frames, non-interleaved gives two
// buffers of 2048 bytes, the second starting at sample 512; interleaved gives one of 4096. The
// format must use 4-byte samples, or the byte sizes would not match the block.
OwnedBufferList::OwnedBufferList(const AudioStreamBasicDescription& format, UInt32 frames, bool withData)
    : interleaved_((format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0),
      channels_(format.mChannelsPerFrame),
      samples_(size_t{frames} * format.mChannelsPerFrame, 0.0f) {
  const UInt32 buffers = interleaved_ ? 1 : channels_;
  // The extra unit covers the division's remainder: a 20-byte list takes 20 / 8 + 1 = 3 units.
  listStorage_.assign(audioBufferListSize(buffers) / sizeof(UInt64) + 1, 0);
  list()->mNumberBuffers = buffers;
  AudioBuffer* each = buffersOf(*list());
  for (UInt32 i = 0; i < buffers; ++i) {
    each[i].mNumberChannels = interleaved_ ? channels_ : 1;
    each[i].mDataByteSize = frames * format.mBytesPerFrame;
    // Null data with a size set asks the unit to supply its own buffers.
    each[i].mData = withData ? samples_.data() + size_t{i} * frames : nullptr;
  }
}

// Goes through mData, so it also reads buffers the unit supplied; the pointers must be set and
// both indices in range. Interleaved, channel 1 of 2 at frame 3 is element 7.
Float32& OwnedBufferList::sample(UInt32 channel, UInt32 frame) {
  AudioBuffer* each = buffersOf(*list());
  if (interleaved_) {
    return static_cast<Float32*>(each[0].mData)[size_t{frame} * channels_ + channel];
  }
  return static_cast<Float32*>(each[channel].mData)[frame];
}

// Makes the next render ask for the unit's own buffers again; byte sizes and the owned samples
// stay as they are.
void OwnedBufferList::clearPointers() {
  AudioBuffer* each = buffersOf(*list());
  for (UInt32 i = 0; i < list()->mNumberBuffers; ++i) each[i].mData = nullptr;
}

}  // namespace brimhost
