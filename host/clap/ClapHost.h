#pragma once
// Loads a CLAP plug-in module the way a host does (by path, through
// clap_entry and the plug-in factory) and drives one instance of it. Under
// PluginChecks::Full every call into the plug-in is checked (PluginChecks.h):
// the floating-point modes must come back as they were, and process must
// write nothing outside its output buffers and leave its inputs alone.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClapExtensions.h"
#include "PluginChecks.h"

namespace brimhost {

struct ClapHostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One parameter change at a sample offset of a block.
struct ClapParamChange {
  uint32_t time = 0;
  clap_id id = 0;
  double value = 0.0;
};

// How a state stream moves bytes: at most `step` per call, and -1 once
// `failAfter` bytes have moved (when it is not negative).
struct ClapStreamPlan {
  uint64_t step = UINT64_MAX;
  int64_t failAfter = -1;
};

class ClapPlugin {
 public:
  // Loads the module, checks the entry's version, calls init with the path,
  // takes the plug-in factory and creates and initialises the plug-in at
  // `index`. Throws ClapHostError with a one-line reason, PluginCheckError
  // when a checked call misbehaves.
  static std::unique_ptr<ClapPlugin> load(const std::string& path, uint32_t index = 0,
                                          PluginChecks checks = PluginChecks::Full);
  // The same from the clap_entry of a module another loader mapped (the
  // tests' Mach-O loader), whose init is given `path`; it is not unloaded.
  static std::unique_ptr<ClapPlugin> open(const clap_plugin_entry_t* entry, const std::string& path,
                                          uint32_t index = 0, PluginChecks checks = PluginChecks::Full);

  ClapPlugin(const ClapPlugin&) = delete;
  ClapPlugin& operator=(const ClapPlugin&) = delete;
  ~ClapPlugin();  // deactivate when active, destroy, deinit, unload

  const clap_plugin_entry_t& entry() const { return *entry_; }
  const clap_plugin_factory_t& factory() const { return *factory_; }
  const clap_plugin_descriptor_t& descriptor() const;
  const clap_plugin_t* plugin() const { return plugin_; }
  // Calls the plug-in's host made: always 0 for a plug-in that needs none.
  int hostCalls() const;

  // The extension, or null.
  const void* extension(const char* id);
  const clap_plugin_audio_ports_t* audioPorts();
  const clap_plugin_params_t* params();
  const clap_plugin_state_t* state();

  bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
  void deactivate();
  bool startProcessing();
  void stopProcessing();
  void reset();
  bool active() const { return active_; }
  bool processing() const { return processing_; }

  // One block through the main ports. Pointers that are equal share one
  // buffer (in place, or crossed). Events must be sorted by time.
  int32_t process(float* const* inputs, float* const* outputs, uint32_t frames,
                  const std::vector<ClapParamChange>& changes = {});
  int32_t process(double* const* inputs, double* const* outputs, uint32_t frames,
                  const std::vector<ClapParamChange>& changes = {});
  // The raw call, still checked for the floating-point modes.
  int32_t processRaw(const clap_process_t& process);

  bool paramValue(clap_id id, double* value);
  bool valueToText(clap_id id, double value, char* text, uint32_t capacity);
  bool textToValue(clap_id id, const char* text, double* value);
  void flush(const std::vector<ClapParamChange>& changes);

  // False when the plug-in refuses; the bytes it wrote either way.
  bool saveState(std::vector<uint8_t>& bytes, ClapStreamPlan plan = {});
  bool loadState(const std::vector<uint8_t>& bytes, ClapStreamPlan plan = {});

 private:
  struct Events;
  using Unload = void (*)(void* library);
  ClapPlugin(void* library, Unload unload, const clap_plugin_entry_t* entry, PluginChecks checks);
  // Takes over `library` (unloaded by `unload`, when set), also when it throws.
  static std::unique_ptr<ClapPlugin> start(void* library, Unload unload, const clap_plugin_entry_t* entry,
                                           const std::string& path, uint32_t index, PluginChecks checks);
  template <typename Call>
  auto checked(const char* what, Call call);
  template <typename Sample>
  int32_t processBlock(Sample* const* inputs, Sample* const* outputs, uint32_t frames,
                       const std::vector<ClapParamChange>& changes);

  void* library_;
  Unload unload_;
  const clap_plugin_entry_t* entry_;
  const clap_plugin_factory_t* factory_ = nullptr;
  const clap_plugin_t* plugin_ = nullptr;
  std::unique_ptr<clap_host_t> host_;
  PluginChecks checks_;
  GuardedBuffers<float> guard32_;
  GuardedBuffers<double> guard64_;
  bool initialised_ = false;
  bool active_ = false;
  bool processing_ = false;
  int64_t steadyTime_ = 0;
};

}  // namespace brimhost
