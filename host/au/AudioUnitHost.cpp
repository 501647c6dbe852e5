/*
 * Loads an Audio Unit from its bundle and drives it through its single entry function, packing
 * each request into a parameter block. The library object finds the entry; an instance then opens,
 * sets formats and the input callback, renders and closes through it. Under full checks, render
 * swaps the unit's buffers for guarded copies during the call. The rest supplies what such calls
 * need: stream formats, buffer lists that own their samples, and preset files as XML property
 * lists.
 */
#include "AudioUnitHost.h"

#include <dlfcn.h>
#include <plist/plist.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace brimhost {

// Trailing slashes go first, or the last path part would be empty. "/x/Foo.component/" gives the
// stem "Foo" and so "/x/Foo.component/Contents/Linux/Foo.so".
std::string AudioUnitLibrary::libraryPath(const std::string& bundle) {
  std::string name = bundle;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.find_last_of('/');
  std::string stem = slash == std::string::npos ? name : name.substr(slash + 1);
  if (const size_t dot = stem.rfind(".component"); dot != std::string::npos) stem.resize(dot);
  return name + "/Contents/Linux/" + stem + ".so";
}

AudioUnitLibrary::AudioUnitLibrary(const std::string& bundle, const std::string& entryName) {
  const std::string path = libraryPath(bundle);
  // Never unmapped, as most hosts keep plug-ins: the library's own runtime
  // keeps one allocation for its whole life that only unmapping would orphan.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) {
    throw std::runtime_error("cannot load " + path + ": " + dlerror());
  }
  entry_ = reinterpret_cast<ComponentEntryFunction>(dlsym(handle_, entryName.c_str()));
  if (entry_ == nullptr) {
    // The destructor does not run when a constructor throws, so the handle is closed here.
    dlclose(handle_);
    throw std::runtime_error(path + " exports no " + entryName);
  }
}

// Gives back the reference taken by dlopen; because of RTLD_NODELETE the code stays mapped.
AudioUnitLibrary::~AudioUnitLibrary() { dlclose(handle_); }

OSStatus callEntry(ComponentEntryFunction entry, void* storage, SInt16 selector, const std::vector<intptr_t>& slots,
                   PluginChecks checks) {
  const size_t header = offsetof(ComponentParameters, params);
  // Whole words keep the block aligned for pointers. The division rounds down and the extra word
  // makes up for it: a 4-byte header and 3 slots of 8 bytes would give 36 / 8 + 1 = 5 words, 40
  // bytes for the 28 used.
  std::vector<intptr_t> block((header + sizeof(intptr_t) * (slots.size() + 1)) / sizeof(intptr_t) + 1, 0);
  auto* params = reinterpret_cast<ComponentParameters*>(block.data());
  params->flags = 0;
  // The size is a single byte and counts the slots without the header. With 8-byte slots that
  // allows at most 31 of them, 248 bytes.
  params->paramSize = static_cast<UInt8>(slots.size() * sizeof(intptr_t));
  params->what = selector;
  if (!slots.empty()) {
    std::memcpy(reinterpret_cast<unsigned char*>(params) + header, slots.data(), slots.size() * sizeof(intptr_t));
  }
  return checkedCall(checks, "the entry", [&] { return entry(params, storage); });
}

OSStatus AudioUnitInstance::open() {
  if (isOpen()) return noErr;
  // There is no storage before the unit is open, hence the null; the unit gets the address of
  // record_ instead.
  return callEntry(entry_, nullptr, kComponentOpenSelect, {toSlot(&record_)}, checks_);
}

OSStatus AudioUnitInstance::render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus,
                                   UInt32 frames, AudioBufferList* data) {
  // guard_ holds one set of copies, so a render that starts inside another goes straight through;
  // preparing again would overwrite the copies in use.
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
    // The guard takes one length for all buffers, so the sizes must match. The upper limit keeps
    // the size, with the guard added, within int32_t.
    guardable = guardable && hostData[b] != nullptr && buffers[b].mDataByteSize == buffers[0].mDataByteSize &&
                buffers[0].mDataByteSize > 0 && buffers[0].mDataByteSize <= (1u << 30);
  }
  unsigned char** none = nullptr;
  // The guard counts in bytes here: 512 float frames are 2048 "frames" of one byte. All buffers
  // are passed as outputs, so finish() copies each of them back.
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
    // The copies are dropped on this path: the host's buffers keep what they held before the call,
    // and the list points at them again.
    rendering_ = false;
    for (UInt32 b = 0; b < count; ++b) buffers[b].mData = hostData[b];
    throw;
  }
  rendering_ = false;
  // Put back before finish(), which may throw, so the caller's list is never left pointing into
  // the guard.
  for (UInt32 b = 0; b < count; ++b) buffers[b].mData = hostData[b];
  guard_.finish("Render", false);
  return status;
}

OSStatus AudioUnitInstance::close() {
  if (!isOpen()) return noErr;
  const OSStatus status = call(kComponentCloseSelect, &record_);
  // Cleared whatever the status, so the record keeps no pointer to storage the unit was told to
  // release.
  record_.storage = nullptr;
  return status;
}

OSStatus AudioUnitInstance::setFormat(const AudioStreamBasicDescription& format) {
  // The input side goes first and a refusal there leaves the output untouched. If only the output
  // refuses, the input has already been set.
  if (const OSStatus status = set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, format); status != noErr) {
    return status;
  }
  return set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, format);
}

OSStatus AudioUnitInstance::setInputCallback(AURenderCallback proc, void* refCon) {
  // This struct lives only for the call, but refCon must stay valid for as long as the unit may
  // call proc.
  const AURenderCallbackStruct callback{proc, refCon};
  return set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback);
}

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
  // A frame is counted within one buffer: stereo takes 8 bytes interleaved, but 4 when each
  // channel has its own buffer.
  format.mBytesPerFrame = static_cast<UInt32>(sizeof(Float32)) * (interleaved ? channels : 1);
  format.mBytesPerPacket = format.mBytesPerFrame;
  format.mFramesPerPacket = 1;
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = 32;
  return format;
}

OwnedBufferList::OwnedBufferList(const AudioStreamBasicDescription& format, UInt32 frames, bool withData)
    : interleaved_((format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0),
      channels_(format.mChannelsPerFrame),
      frames_(frames),
      samples_(size_t{frames} * format.mChannelsPerFrame, 0.0f) {
  // Both layouts share one block of samples. For 512 stereo frames, separate channels give two
  // buffers of 2048 bytes, the second starting at sample 512; interleaved gives one of 4096 bytes.
  const UInt32 buffers = interleaved_ ? 1 : channels_;
  listStorage_.assign(audioBufferListSize(buffers) / sizeof(UInt64) + 1, 0);
  list()->mNumberBuffers = buffers;
  AudioBuffer* each = buffersOf(*list());
  for (UInt32 i = 0; i < buffers; ++i) {
    each[i].mNumberChannels = interleaved_ ? channels_ : 1;
    each[i].mDataByteSize = frames * format.mBytesPerFrame;
    // Null pointers ask the unit to supply buffers of its own.
    each[i].mData = withData ? samples_.data() + size_t{i} * frames : nullptr;
  }
}

// Goes through the list's pointers and not samples_, so it also reads buffers the unit supplied;
// they must not be null. Interleaved stereo finds channel 1 of frame 3 at index 3 * 2 + 1 = 7.
// Neither index is checked.
Float32& OwnedBufferList::sample(UInt32 channel, UInt32 frame) {
  AudioBuffer* each = buffersOf(*list());
  if (interleaved_) {
    return static_cast<Float32*>(each[0].mData)[size_t{frame} * channels_ + channel];
  }
  return static_cast<Float32*>(each[channel].mData)[frame];
}

void OwnedBufferList::clearPointers() {
  AudioBuffer* each = buffersOf(*list());
  for (UInt32 i = 0; i < list()->mNumberBuffers; ++i) each[i].mData = nullptr;
}

bool writePresetFile(const std::string& path, void* plist) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(static_cast<plist_t>(plist), &xml, &length);
  if (xml == nullptr) return false;
  // If opening fails, the stream stays in its failed state, the write does nothing and the
  // function returns false.
  std::ofstream out(path, std::ios::binary);
  out.write(xml, length);
  plist_to_xml_free(xml);
  return static_cast<bool>(out);
}

void* readPresetFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Stays null if the text cannot be parsed, so callers see the same result as for a file that
  // does not open. A plist that is returned belongs to the caller, who releases it with freePlist.
  plist_t plist = nullptr;
  plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &plist);
  return plist;
}

void freePlist(void* plist) {
  if (plist != nullptr) plist_free(static_cast<plist_t>(plist));
}

}  // namespace brimhost
