#pragma once
// One element of a scope: its indexed parameters and, for the input and output
// buses, the stream format and the buffers allocated at initialisation.

#include <atomic>
#include <memory>
#include <vector>

#include "CoreAudioTypes.h"

class AUElement {
 public:
  // The format of the version 2 interface until the host sets one.
  static AudioStreamBasicDescription DefaultFormat();

  // Packed native-endian 32-bit float PCM with consistent sizes, the one
  // sample format the processing path speaks, with at most kMaxChannels.
  static bool IsSupportedFormat(const AudioStreamBasicDescription& format);

  // Far more channels than any surround or ambisonic bus, but a count a
  // malformed format cannot turn into billions of kernels.
  static constexpr UInt32 kMaxChannels = 1024;

  // An element's buffers, built apart and then adopted, so a failed
  // allocation leaves the element's own untouched.
  struct Buffers {
    std::vector<Float32> samples;
    std::vector<UInt64> list;
    UInt64 stride = 0;
  };

  AUElement() : format_(DefaultFormat()) {}

  void UseIndexedParameters(UInt32 count);
  UInt32 GetNumberOfParameters() const { return parameterCount_; }
  bool HasParameter(AudioUnitParameterID id) const { return id < parameterCount_; }
  // Values are stored as given, never clamped; relaxed is enough because
  // each value stands alone.
  AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const {
    return parameters_[id].load(std::memory_order_relaxed);
  }
  void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
    parameters_[id].store(value, std::memory_order_relaxed);
  }

  const AudioStreamBasicDescription& GetStreamFormat() const { return format_; }
  void SetStreamFormat(const AudioStreamBasicDescription& format) { format_ = format; }
  UInt32 GetNumberChannels() const { return format_.mChannelsPerFrame; }
  bool IsInterleaved() const { return (format_.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0; }
  UInt32 BufferCount() const { return IsInterleaved() ? 1 : format_.mChannelsPerFrame; }
  UInt64 BytesFor(UInt32 frames) const { return UInt64{frames} * format_.mBytesPerFrame; }
  // What the element's buffers for this many frames take, all buffers together.
  UInt64 AllBuffersBytesFor(UInt32 frames) const { return BytesFor(frames) * BufferCount(); }

  // Throws std::bad_alloc and changes nothing when memory is short.
  Buffers MakeBuffers(UInt32 maxFrames) const;
  void AdoptBuffers(Buffers&& buffers) noexcept;
  // Gives the memory back to the system, not only the contents.
  void DeallocateBuffer() noexcept { AdoptBuffers(Buffers{}); }
  UInt64 AllocatedBytes() const { return storage_.capacity() * sizeof(Float32); }
  // The element's own buffers, sized for this many frames (at most the
  // allocated maximum).
  AudioBufferList& PrepareBuffer(UInt32 frames);
  Float32* ChannelStorage(UInt32 buffer) { return storage_.data() + UInt64{buffer} * bufferStride_; }

 private:
  AudioStreamBasicDescription format_;
  std::unique_ptr<std::atomic<AudioUnitParameterValue>[]> parameters_;
  UInt32 parameterCount_ = 0;
  std::vector<Float32> storage_;
  std::vector<UInt64> listStorage_;
  UInt64 bufferStride_ = 0;
};
