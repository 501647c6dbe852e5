#pragma once
// Loads a VST3 module the way a host does (a bundle folder or its binary, the
// platform's load call, GetPluginFactory, the first audio effect class) and
// drives one instance of it: component, processor and controller. Under
// PluginChecks::Full every call into the plug-in is checked (PluginChecks.h):
// the floating-point modes must come back as they were, and process must
// write nothing outside its output buffers and leave its inputs alone.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PluginChecks.h"
#include "Vst3Interfaces.h"

namespace brimhost {

struct Vst3HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One point of a parameter's queue in a block.
struct Vst3ParamChange {
  int32_t offset = 0;
  vst3::ParamID id = 0;
  double value = 0.0;
};

// How a state stream moves bytes: at most `step` per call, an error once
// `failAfter` bytes have moved (when not negative), and `lead` bytes of
// someone else's before the plug-in's (hosts hand a stream mid-way).
struct Vst3StreamPlan {
  int32_t step = INT32_MAX;
  int64_t failAfter = -1;
  int32_t lead = 0;
};

// A module's entries, found by name in a library or handed in by a loader.
struct Vst3ModuleEntry {
  vst3::IPluginFactory*(VST3_CALL* getFactory)() = nullptr;
  bool (*enter)(void*) = nullptr;
  bool (*leave)() = nullptr;
};

// The binary a host loads for this platform from a bundle folder; any other
// path as it is.
std::string vst3BinaryPath(const std::string& path);

// A class or interface ID as hosts show it: its four words in 32 hex digits,
// the same on every platform.
std::string vst3UidText(const char* bytes);

struct Vst3HostHandler;

class Vst3Plugin {
 public:
  // Throws Vst3HostError with a one-line reason, PluginCheckError when a
  // checked call misbehaves.
  static std::unique_ptr<Vst3Plugin> load(const std::string& path, PluginChecks checks = PluginChecks::Full);
  static std::unique_ptr<Vst3Plugin> open(const Vst3ModuleEntry& entry, PluginChecks checks = PluginChecks::Full);

  Vst3Plugin(const Vst3Plugin&) = delete;
  Vst3Plugin& operator=(const Vst3Plugin&) = delete;
  // Stops processing, deactivates, terminates, releases, unloads.
  ~Vst3Plugin();

  vst3::IPluginFactory* factory() const { return factory_; }
  vst3::IComponent* component() const { return component_; }
  vst3::IAudioProcessor* processor() const { return processor_; }
  vst3::IEditController* controller() const { return controller_; }
  const vst3::PClassInfo2& classInfo() const { return classInfo_; }
  // Calls the plug-in made to the host's handler: 0 for a plug-in that needs none.
  int hostCalls() const;

  vst3::tresult setup(double sampleRate, int32_t maxBlock, int32_t sampleSize);
  vst3::tresult setActive(bool state);
  vst3::tresult setProcessing(bool state);
  bool active() const { return active_; }

  // One block through the main buses; equal pointers share one buffer (in
  // place, or crossed). Changes in queue order.
  vst3::tresult process(float* const* inputs, float* const* outputs, int32_t frames,
                        const std::vector<Vst3ParamChange>& changes = {});
  vst3::tresult process(double* const* inputs, double* const* outputs, int32_t frames,
                        const std::vector<Vst3ParamChange>& changes = {});
  // The raw call, still checked for the floating-point modes; the changes
  // become data.inputParameterChanges.
  vst3::tresult processRaw(vst3::ProcessData& data, const std::vector<Vst3ParamChange>& changes = {});

  // The component's state; the controller's (setComponentState) gets the same bytes.
  vst3::tresult getState(std::vector<uint8_t>& bytes, Vst3StreamPlan plan = {});
  vst3::tresult setState(const std::vector<uint8_t>& bytes, Vst3StreamPlan plan = {});
  vst3::tresult setComponentState(const std::vector<uint8_t>& bytes, Vst3StreamPlan plan = {});

  vst3::ParamValue normalized(vst3::ParamID id);
  vst3::tresult setNormalized(vst3::ParamID id, vst3::ParamValue value);
  // UTF-16 text of the value, as ASCII (non-ASCII as '?'), or "" when refused.
  std::string valueText(vst3::ParamID id, vst3::ParamValue value, vst3::tresult* result = nullptr);
  vst3::tresult valueFromText(vst3::ParamID id, const std::string& text, vst3::ParamValue* value);

  template <typename Call>
  auto checked(const char* what, Call call) {
    return checkedCall(checks_, what, call);
  }

 private:
  Vst3Plugin(void* library, const Vst3ModuleEntry& entry, PluginChecks checks);
  void start();
  template <typename Sample>
  vst3::tresult processBlock(Sample* const* inputs, Sample* const* outputs, int32_t frames,
                             const std::vector<Vst3ParamChange>& changes);
  vst3::tresult loadInto(const char* what, vst3::tresult(VST3_CALL* call)(void*, vst3::IBStream*), void* self,
                         const std::vector<uint8_t>& bytes, Vst3StreamPlan plan);

  void* library_;
  Vst3ModuleEntry entry_;
  PluginChecks checks_;
  bool entered_ = false;
  vst3::IPluginFactory* factory_ = nullptr;
  vst3::PClassInfo2 classInfo_{};
  vst3::IComponent* component_ = nullptr;
  vst3::IAudioProcessor* processor_ = nullptr;
  vst3::IEditController* controller_ = nullptr;
  bool separateController_ = false;
  std::unique_ptr<Vst3HostHandler> handler_;
  int initialized_ = 0;
  bool active_ = false;
  bool processing_ = false;
  int32_t sampleSize_ = vst3::kSample32;
  GuardedBuffers<float> guard32_;
  GuardedBuffers<double> guard64_;
};

}  // namespace brimhost
