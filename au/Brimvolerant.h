#pragma once
// The Audio Unit effect: one parameter, "Distnce", and one Distance engine
// per channel.

#include "AUEffectBase.h"
#include "BlockProcessing.h"
#include "BrimvolerantIdentity.h"
#include "DistanceEngine.h"

inline constexpr CFStringConstant kParameterANameString{brim::identity::kParameterName};
inline constexpr CFStringRef kParameterAName = &kParameterANameString;
inline constexpr AudioUnitParameterID kParam_Distance = 0;

class Brimvolerant : public AUEffectBase {
 public:
  static constexpr AudioComponentDescription kComponentDescription{
      brim::identity::kAuType, brim::identity::kAuSubtype, brim::identity::kAuManufacturer, 0, 0};

  explicit Brimvolerant(ComponentInstance component);
  ~Brimvolerant() override;

  OSStatus Version() override { return brim::identity::kAuVersion; }
  OSStatus Initialize() override;
  OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) override;
  // No latency and no tail at any rate, as the base class answers (directly,
  // since zero samples over a rate of 0 would be NaN); the tail is reported.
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
