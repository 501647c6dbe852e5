/*
 * Decides which stream formats a bus accepts and lays out its sample memory. The samples sit in
 * one block, divided by a stride into one buffer per channel, or a single buffer when interleaved;
 * a second block holds the AudioBufferList. MakeBuffers and AdoptBuffers must run before
 * PrepareBuffer, which assumes the format has not changed since.
 */
#include "AUElement.h"

#include <cmath>

AudioStreamBasicDescription AUElement::DefaultFormat() {
  AudioStreamBasicDescription format{};
  format.mSampleRate = 44100.0;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
  // Non-interleaved sizes count one channel, so stereo has 4 bytes here, not 8.
  format.mBytesPerPacket = sizeof(Float32);
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = sizeof(Float32);
  format.mChannelsPerFrame = 2;
  format.mBitsPerChannel = 32;
  return format;
}

bool AUElement::IsSupportedFormat(const AudioStreamBasicDescription& format) {
  constexpr UInt32 kNeeded = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  constexpr UInt32 kRefused = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger;
  if (format.mFormatID != kAudioFormatLinearPCM || (format.mFormatFlags & kNeeded) != kNeeded ||
      (format.mFormatFlags & kRefused) != 0 || format.mBitsPerChannel != 32 ||
      format.mFramesPerPacket != 1 || format.mChannelsPerFrame == 0 || format.mChannelsPerFrame > kMaxChannels ||
      std::isnan(format.mSampleRate)) {
    return false;
  }
  const bool interleaved = (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
  // Stereo needs 8 bytes per frame interleaved and 4 otherwise. BytesFor trusts mBytesPerFrame
  // while MakeBuffers counts channels, so a mismatch would make the two disagree.
  const UInt64 frameBytes = UInt64{sizeof(Float32)} * (interleaved ? format.mChannelsPerFrame : 1);
  return format.mBytesPerFrame == frameBytes && format.mBytesPerPacket == frameBytes;
}

void AUElement::UseIndexedParameters(UInt32 count) {
  // Replaces the whole array, so earlier values are lost. If the allocation throws, the old array
  // and count still match.
  parameters_ = std::make_unique<std::atomic<AudioUnitParameterValue>[]>(count);
  for (UInt32 i = 0; i < count; ++i) {
    parameters_[i].store(0.0f, std::memory_order_relaxed);
  }
  parameterCount_ = count;
}

AUElement::Buffers AUElement::MakeBuffers(UInt32 maxFrames) const {
  const UInt32 buffers = BufferCount();
  Buffers made;
  // For 4096 stereo frames the stride is 4096 in two buffers, or 8192 in one when interleaved.
  made.stride = UInt64{maxFrames} * (IsInterleaved() ? format_.mChannelsPerFrame : 1);
  made.samples.assign(made.stride * buffers, 0.0f);
  // Rounds the byte size up to whole UInt64 words, which also align the list: 40 bytes take 5
  // words, 44 take 6.
  made.list.assign((audioBufferListSize(buffers) + sizeof(UInt64) - 1) / sizeof(UInt64), 0);
  return made;
}

void AUElement::AdoptBuffers(Buffers&& buffers) noexcept {
  // Move assignment hands the old blocks back; assigning {} would keep them.
  storage_ = std::move(buffers.samples);
  listStorage_ = std::move(buffers.list);
  bufferStride_ = buffers.stride;
}

AudioBufferList& AUElement::PrepareBuffer(UInt32 frames) {
  auto& list = *reinterpret_cast<AudioBufferList*>(listStorage_.data());
  const UInt32 buffers = BufferCount();
  list.mNumberBuffers = buffers;
  AudioBuffer* each = buffersOf(list);
  // Every field is rewritten on each call, because an input callback may have put its own pointers
  // and sizes in the list.
  for (UInt32 i = 0; i < buffers; ++i) {
    each[i].mNumberChannels = IsInterleaved() ? format_.mChannelsPerFrame : 1;
    each[i].mDataByteSize = static_cast<UInt32>(BytesFor(frames));
    each[i].mData = ChannelStorage(i);
  }
  return list;
}
