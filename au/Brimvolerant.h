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
#include "FormatRuns.h"

inline const CFStringRef kParameterAName = CFSTR(BRIM_PARAMETER_NAME_LITERAL);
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
        : AUKernelBase(owner), engine_(brim::core::kAudioUnitRun.baseRate, brimvolerant::MonoEngine::Seeds{0}) {}

    // The seed is drawn here, on the caller's thread, as before; the engine
    // itself belongs to the render thread, which starts its next slice from
    // the reset state. A reset during a render thus never touches the
    // running engine, and the render thread calls no rand().
    void Reset() override { pendingSeed_.store(brimvolerant::seedDitherState(), std::memory_order_release); }
    // processMono runs the extended-precision dither.
    static_assert(brim::core::kAudioUnitRun.dither == brim::core::Dither::Extended);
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
