#pragma once
// The VST3 face of the plug-in: one object that is the component, the audio
// processor and the edit controller at once, so the knob lives in one atomic
// store that every path (parameter queues, setParamNormalized, the state)
// reads and writes. One stereo bus each way, one automatable parameter,
// "Distnce", whose normalised and plain values are both the distance.

#include <atomic>
#include <cstdint>

#include "DistanceEngine.h"
#include "Vst3Interfaces.h"

namespace brimvst3 {

// The class ID, in this platform's byte order.
const vst3::Uid& classId();

class BrimvolerantVst3 {
 public:
  // One reference, owned by the caller; null when memory is short.
  static BrimvolerantVst3* create();

  // The interface for iid with a reference added, or null.
  void* queryInterface(const char* iid);
  uint32_t addRef();
  uint32_t release();

  vst3::tresult initialize();
  vst3::tresult terminate();
  vst3::int32 busCount(vst3::int32 type, vst3::int32 dir) const;
  vst3::tresult busInfo(vst3::int32 type, vst3::int32 dir, vst3::int32 index, vst3::BusInfo* bus) const;
  vst3::tresult activateBus(vst3::int32 type, vst3::int32 dir, vst3::int32 index) const;
  vst3::tresult setActive(bool state);
  vst3::tresult loadState(vst3::IBStream* stream);
  vst3::tresult saveState(vst3::IBStream* stream) const;

  vst3::tresult setBusArrangements(const vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                   const vst3::SpeakerArrangement* outputs, vst3::int32 numOuts) const;
  vst3::tresult busArrangement(vst3::int32 dir, vst3::int32 index, vst3::SpeakerArrangement* arrangement) const;
  vst3::tresult setupProcessing(const vst3::ProcessSetup* setup);
  vst3::tresult process(vst3::ProcessData* data);

  vst3::tresult parameterInfo(vst3::int32 index, vst3::ParameterInfo* info) const;
  vst3::tresult valueToText(vst3::ParamID id, vst3::ParamValue value, vst3::char16* text) const;
  vst3::tresult textToValue(vst3::ParamID id, const vst3::TChar* text, vst3::ParamValue* value) const;
  vst3::ParamValue normalized(vst3::ParamID id) const;
  vst3::tresult setNormalized(vst3::ParamID id, vst3::ParamValue value);

 private:
  template <typename Vtbl>
  struct Face {
    const Vtbl* vtbl;
    BrimvolerantVst3* owner;
  };

  BrimvolerantVst3();
  void clearFilter();
  void applyPoints(vst3::IParamValueQueue* queue);

 public:
  // Each interface the object answers: the host sees the first word, the
  // table; the second leads back here.
  template <typename Vtbl>
  static BrimvolerantVst3* from(void* self) {
    return self ? static_cast<Face<Vtbl>*>(self)->owner : nullptr;
  }

 private:
  Face<vst3::IComponentVtbl> component_;
  Face<vst3::IAudioProcessorVtbl> processor_;
  Face<vst3::IEditControllerVtbl> controller_;
  Face<vst3::IProcessContextRequirementsVtbl> requirements_;
  std::atomic<uint32_t> references_{1};
  // initialize calls not yet matched by terminate; hosts may call it twice.
  std::atomic<int> initialized_{0};
  // Written from the host's UI thread (controller, state) and from process.
  std::atomic<float> distance_{0.0f};
  static_assert(std::atomic<float>::is_always_lock_free);
  std::atomic<bool> active_{false};
  brimvolerant::StereoEngine engine_;
  float sampleRate_ = 44100.0f;
};

}  // namespace brimvst3
