#pragma once
// An effect with one input and one output bus, processed by one kernel per
// channel: the channel-count check, the kernels' lifecycle, the input pull,
// slicing at scheduled parameter events, bypass and the silence mark.

#include <atomic>
#include <memory>
#include <vector>

#include "AUBase.h"

class AUEffectBase;

class AUKernelBase {
 public:
  explicit AUKernelBase(AUEffectBase* audioUnit) : mAudioUnit(audioUnit) {}
  virtual ~AUKernelBase() = default;
  AUKernelBase(const AUKernelBase&) = delete;
  AUKernelBase& operator=(const AUKernelBase&) = delete;

  virtual void Reset() {}
  // Reads source[k * stride] and writes destination[k * stride]; the two may
  // be the same buffer.
  virtual void Process(const Float32* source, Float32* destination, UInt32 frames, UInt32 stride,
                       bool& ioSilence) = 0;

  void SetChannelNum(UInt32 channel) { mChannel = channel; }
  UInt32 GetChannelNum() const { return mChannel; }

 protected:
  Float64 GetSampleRate() const;
  AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;

  AUEffectBase* mAudioUnit;
  UInt32 mChannel = 0;
};

class AUEffectBase : public AUBase {
 public:
  AUEffectBase(ComponentInstance instance, bool inProcessesInPlace = true);
  ~AUEffectBase() override;

  OSStatus Initialize() override;
  void Cleanup() override;
  OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;

  OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           UInt32& outDataSize, bool& outWritable) override;
  OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       void* outData) override;
  OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       const void* inData, UInt32 inDataSize) override;

  virtual AUKernelBase* NewKernel() = 0;

  // The global parameters and the output bus's rate: what kernels read.
  AudioUnitParameterValue GetParameter(AudioUnitParameterID id) {
    return Globals().GetParameter(id);
  }
  using AUBase::GetParameter;
  void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) { Globals().SetParameter(id, value); }
  using AUBase::SetParameter;
  Float64 GetSampleRate() { return Output(0).GetStreamFormat().mSampleRate; }

  void UseIndexedParameters(UInt32 count) { Globals().UseIndexedParameters(count); }

  bool IsBypassEffect() const { return bypass_.load(std::memory_order_relaxed); }
  bool ProcessesInPlace() const { return inPlace_.load(std::memory_order_relaxed); }
  size_t KernelCount() const { return kernels_.size(); }
  AUKernelBase* Kernel(size_t channel) { return channel < kernels_.size() ? kernels_[channel].get() : nullptr; }

 protected:
  OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 frames,
                  AudioBufferList& ioData) override;

 private:
  void ProcessSlice(AudioBufferList& input, AudioBufferList& output, UInt32 offset, UInt32 frames,
                    bool& ioSilence);

  std::vector<std::unique_ptr<AUKernelBase>> kernels_;
  std::atomic<bool> bypass_{false};
  std::atomic<bool> inPlace_;
};
