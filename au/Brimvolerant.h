#pragma once
// The Audio Unit effect: one parameter, "Distnce", and one Distance engine
// per channel.

#include "AUEffectBase.h"
#include "BlockProcessing.h"
#include "BrimvolerantIdentity.h"
#include "DistanceEngine.h"

inline const CFStringRef kParameterAName = CFSTR("Distnce");
inline constexpr AudioUnitParameterID kParam_Distance = 0;

class Brimvolerant : public AUEffectBase {
 public:
  static constexpr AudioComponentDescription kComponentDescription{kBrimvolerantType, kBrimvolerantSubtype,
                                                                   kBrimvolerantManufacturer, 0, 0};

  explicit Brimvolerant(ComponentInstance component);
  ~Brimvolerant() override;

  OSStatus Version() override { return kBrimvolerantVersion; }
  OSStatus Initialize() override;
  OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           UInt32& outDataSize, bool& outWritable) override;
  OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       void* outData) override;
  OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) override;
  OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id, CFArrayRef* outStrings) override;
  Float64 GetLatency() override;
  Float64 GetTailTime() override;
  bool SupportsTail() override { return true; }
  AUKernelBase* NewKernel() override { return new BrimvolerantKernel(this); }

  class BrimvolerantKernel : public AUKernelBase {
   public:
    // Unseeded until the first Reset, which the effect guarantees before any
    // Process: creation draws nothing from rand().
    explicit BrimvolerantKernel(AUEffectBase* owner)
        : AUKernelBase(owner), engine_(brimvolerant::kAudioUnitBaseRate, brimvolerant::MonoEngine::Seeds{0}) {}

    void Reset() override { engine_.reset(); }
    void Process(const Float32* source, Float32* destination, UInt32 frames, UInt32 stride, bool&) override {
      brimvolerant::processMono(engine_, GetSampleRate(), GetParameter(kParam_Distance), source, destination,
                                frames, stride);
    }

    const brimvolerant::MonoEngine& engine() const { return engine_; }

   private:
    brimvolerant::MonoEngine engine_;
  };
};
