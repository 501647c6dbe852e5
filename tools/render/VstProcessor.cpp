// The effect as a host sees it: the plug-in library loaded through host/vst.

#include <string>

#include "StereoProcessor.h"
#include "VstHost.h"

namespace brimrender {
namespace {

// Owns the loaded plug-in and passes each call straight on to it. There are no checks here, since
// loadVstProcessor has already confirmed two inputs, two outputs and the processing call for the
// requested precision; callers must use the process overload of that same precision.
class VstProcessor final : public StereoProcessor {
 public:
  explicit VstProcessor(std::unique_ptr<brimhost::VstPlugin> plugin) : plugin_(std::move(plugin)) {}
  void start(float sampleRate, int32_t maxBlock, float distance) override {
    // Rate, block size and parameter 0 are set before resume, so the plug-in already has them when
    // processing is switched on.
    plugin_->setSampleRate(sampleRate);
    plugin_->setBlockSize(maxBlock);
    plugin_->setParameter(0, distance);
    plugin_->resume();
  }
  void process(float** inputs, float** outputs, int32_t frames) override {
    plugin_->processReplacing(inputs, outputs, frames);
  }
  void process(double** inputs, double** outputs, int32_t frames) override {
    plugin_->processDoubleReplacing(inputs, outputs, frames);
  }
  void stop() override { plugin_->suspend(); }

 private:
  std::unique_ptr<brimhost::VstPlugin> plugin_;
};

}  // namespace

std::unique_ptr<StereoProcessor> loadVstProcessor(const std::string& path, int precision, bool checked) {
  std::unique_ptr<brimhost::VstPlugin> plugin;
  try {
    plugin = brimhost::VstPlugin::load(path, checked ? brimhost::PluginChecks::Full : brimhost::PluginChecks::None);
  } catch (const brimhost::VstHostError& error) {
    // Translated so that callers need to catch only PluginError, whatever the plug-in format.
    throw PluginError(error.what());
  }
  const AEffect* effect = plugin->effect();
  if (effect->numInputs != 2 || effect->numOutputs != 2) {
    throw PluginError("not a stereo effect (" + std::to_string(effect->numInputs) + " inputs, " +
                      std::to_string(effect->numOutputs) + " outputs)");
  }
  // Only 64 selects the double call; any other precision is treated as 32-bit. With precision 64,
  // a plug-in offering just the float call is refused here, before a block is sent.
  const int32_t needed = precision == 64 ? effFlagsCanDoubleReplacing : effFlagsCanReplacing;
  if ((effect->flags & needed) == 0) {
    throw PluginError(precision == 64 ? "the plug-in has no 64-bit processing call"
                                      : "the plug-in has no 32-bit processing call");
  }
  return std::make_unique<VstProcessor>(std::move(plugin));
}

}  // namespace brimrender
