#pragma once
// The Audio Unit effect: one parameter, "Distnce", and one Distance engine
// per channel.

#include <atomic>
#include <cstdint>

#include "AUEffectBase.h"
#include "BlockProcessing.h"
#include "BrimvolerantIdentity.h"
#include "DistanceEngine.h"
#include "DitherGenerator.h"

inline constexpr CFStringConstant kParameterANameString{"Distnce"};
inline constexpr CFStringRef kParameterAName = &kParameterANameString;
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

    // The seed is drawn here, on the caller's thread, as before; the engine
    // itself belongs to the render thread, which starts its next slice from
    // the reset state. A reset during a render thus never touches the
    // running engine, and the render thread calls no rand().
    void Reset() override { pendingSeed_.store(brimvolerant::seedDitherState(), std::memory_order_release); }
    void Process(const Float32* source, Float32* destination, UInt32 frames, UInt32 stride, bool&) override {
      if (const uint32_t seed = pendingSeed_.exchange(0, std::memory_order_acquire); seed != 0) {
        engine_.reset({seed});
      }
      brimvolerant::processMono(engine_, GetSampleRate(), GetParameter(kParam_Distance), source, destination,
                                frames, stride);
    }

    const brimvolerant::MonoEngine& engine() const { return engine_; }
    // The seed of a reset the next Process applies, or 0.
    uint32_t pendingSeed() const { return pendingSeed_.load(std::memory_order_acquire); }

   private:
    brimvolerant::MonoEngine engine_;
    // Seeds are never below kSeedFloor, so 0 means none waits.
    std::atomic<uint32_t> pendingSeed_{0};
  };
};
