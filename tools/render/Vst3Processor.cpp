// The effect as a VST3 host sees it: the bundle's binary for this platform
// (or a binary named directly) loaded through host/vst3.

#include <string>

#include "StereoProcessor.h"
#include "Vst3Host.h"

namespace brimrender {
namespace {

// Adapts a loaded plug-in to StereoProcessor and owns it. The sample size is fixed at construction
// and given to the plug-in in start(), so blocks should come through the process overload of the
// same precision.
class Vst3Processor final : public StereoProcessor {
 public:
  Vst3Processor(std::unique_ptr<brimhost::Vst3Plugin> plugin, int precision)
      : plugin_(std::move(plugin)), sampleSize_(precision == 64 ? vst3::kSample64 : vst3::kSample32) {}
  // The steps run in order and the first refusal skips the rest, all ending in the same
  // PluginError. A maxBlock of zero or less is raised to 1.
  void start(float sampleRate, int32_t maxBlock, float distance) override {
    // The knob goes in through the controller before activation, as a host restores it.
    if (plugin_->setNormalized(0, distance) != vst3::kResultOk ||
        plugin_->setup(sampleRate, maxBlock > 0 ? maxBlock : 1, sampleSize_) != vst3::kResultOk ||
        plugin_->setActive(true) != vst3::kResultOk || plugin_->setProcessing(true) != vst3::kResultOk) {
      throw PluginError("the plug-in refused to start at " + std::to_string(sampleRate) + " Hz");
    }
  }
  void process(float** inputs, float** outputs, int32_t frames) override { run(inputs, outputs, frames); }
  void process(double** inputs, double** outputs, int32_t frames) override { run(inputs, outputs, frames); }
  void stop() override {
    if (plugin_->active()) plugin_->setActive(false);
  }

 private:
  // One body serves both sample types; Sample selects the matching plugin_->process overload. An
  // empty block returns early and leaves the outputs untouched.
  template <typename Sample>
  void run(Sample** inputs, Sample** outputs, int32_t frames) {
    if (frames <= 0) return;
    if (plugin_->process(inputs, outputs, frames) != vst3::kResultOk) {
      throw PluginError("the plug-in failed to process a block");
    }
  }

  std::unique_ptr<brimhost::Vst3Plugin> plugin_;
  int32_t sampleSize_;
};

}  // namespace

// Judges the text alone, without touching the disk. Trailing separators are dropped first, so
// "Echo.vst3/" matches; the comparison is case-sensitive, so "Echo.VST3" does not.
bool isVst3Path(const std::string& path) {
  std::string name = path;
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  return name.size() >= 5 && name.compare(name.size() - 5, 5, ".vst3") == 0;
}

// Every requirement is checked before the wrapper is built, so an unsuitable plug-in is refused
// here rather than at its first block. Each throw releases the plug-in through its unique_ptr.
std::unique_ptr<StereoProcessor> loadVst3Processor(const std::string& path, int precision, bool checked) {
  std::unique_ptr<brimhost::Vst3Plugin> plugin;
  try {
    // Host errors are rethrown as PluginError, the one type this function's callers are promised.
    plugin = brimhost::Vst3Plugin::load(path, checked ? brimhost::PluginChecks::Full : brimhost::PluginChecks::None);
  } catch (const brimhost::Vst3HostError& error) {
    throw PluginError(error.what());
  }
  vst3::IComponent* component = plugin->component();
  vst3::BusInfo in{}, out{};
  // Only bus 0 in each direction is examined. The channel counts are read only after both queries
  // succeed.
  if (component->vtbl->getBusInfo(component, vst3::kAudio, vst3::kInput, 0, &in) != vst3::kResultOk ||
      component->vtbl->getBusInfo(component, vst3::kAudio, vst3::kOutput, 0, &out) != vst3::kResultOk ||
      in.channelCount != 2 || out.channelCount != 2) {
    throw PluginError("not a stereo effect (no stereo main buses)");
  }
  vst3::IAudioProcessor* processor = plugin->processor();
  // Must stay the same mapping as in the Vst3Processor constructor; otherwise the size tested here
  // would differ from the one start() sets up.
  const int32_t size = precision == 64 ? vst3::kSample64 : vst3::kSample32;
  if (processor->vtbl->canProcessSampleSize(processor, size) != vst3::kResultTrue) {
    throw PluginError("the plug-in has no " + std::to_string(precision) + "-bit processing");
  }
  // start() always sets parameter 0 to the distance, so a plug-in without parameters cannot be
  // driven.
  if (plugin->controller()->vtbl->getParameterCount(plugin->controller()) < 1) {
    throw PluginError("the plug-in has no parameter");
  }
  return std::make_unique<Vst3Processor>(std::move(plugin), precision);
}

}  // namespace brimrender
