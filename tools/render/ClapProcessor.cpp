// The effect as a CLAP host sees it: the plug-in module loaded through host/clap.

#include <string>

#include "ClapHost.h"
#include "StereoProcessor.h"

namespace brimrender {
namespace {

// Adapts one loaded CLAP plug-in, which it owns, to the renderer's start, process, stop sequence.
// Both sample widths share run, and the host library's processing errors come out as PluginError.
class ClapProcessor final : public StereoProcessor {
 public:
  explicit ClapProcessor(std::unique_ptr<brimhost::ClapPlugin> plugin) : plugin_(std::move(plugin)) {}
  void start(float sampleRate, int32_t maxBlock, float distance) override {
    // The knob goes in while the plug-in is inactive, as a host restores it.
    plugin_->flush({{0, 0, distance}});
    // The frame range starts at 1, so a maxBlock of 0 or less is raised to 1 to keep the maximum
    // from falling below the minimum.
    if (!plugin_->activate(sampleRate, 1, static_cast<uint32_t>(maxBlock > 0 ? maxBlock : 1)) ||
        !plugin_->startProcessing()) {
      throw PluginError("the plug-in refused to start at " + std::to_string(sampleRate) + " Hz");
    }
  }
  void process(float** inputs, float** outputs, int32_t frames) override { run(inputs, outputs, frames); }
  void process(double** inputs, double** outputs, int32_t frames) override { run(inputs, outputs, frames); }
  // Each step asks for the plug-in's state first, so this also works after a start that got only
  // halfway. Processing must end before deactivation, as CLAP orders it.
  void stop() override {
    if (plugin_->processing()) plugin_->stopProcessing();
    if (plugin_->active()) plugin_->deactivate();
  }

 private:
  template <typename Sample>
  void run(Sample** inputs, Sample** outputs, int32_t frames) {
    // Leaves before the cast to unsigned below, where -1 would become 4294967295 frames.
    if (frames <= 0) return;
    try {
      if (plugin_->process(inputs, outputs, static_cast<uint32_t>(frames)) == CLAP_PROCESS_ERROR) {
        throw PluginError("the plug-in failed to process a block");
      }
    } catch (const brimhost::ClapHostError& error) {
      throw PluginError(error.what());
    }
  }

  std::unique_ptr<brimhost::ClapPlugin> plugin_;
};

}  // namespace

std::unique_ptr<StereoProcessor> loadClapProcessor(const std::string& path, int precision, bool checked) {
  std::unique_ptr<brimhost::ClapPlugin> plugin;
  try {
    plugin = brimhost::ClapPlugin::load(path, 0, checked ? brimhost::PluginChecks::Full : brimhost::PluginChecks::None);
  } catch (const brimhost::ClapHostError& error) {
    throw PluginError(error.what());
  }
  // Port 0 in each direction is the one examined, and both must have exactly two channels.
  const clap_plugin_audio_ports_t* ports = plugin->audioPorts();
  clap_audio_port_info_t in{}, out{};
  if (!ports || ports->count(plugin->plugin(), true) < 1 || ports->count(plugin->plugin(), false) < 1 ||
      !ports->get(plugin->plugin(), 0, true, &in) || !ports->get(plugin->plugin(), 0, false, &out) ||
      in.channel_count != 2 || out.channel_count != 2) {
    throw PluginError("not a stereo effect (no stereo main ports)");
  }
  // The flags of both ports are combined with AND, so 64-bit support on the input alone is not
  // enough.
  if (precision == 64 && !(in.flags & out.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS)) {
    throw PluginError("the plug-in has no 64-bit processing");
  }
  const clap_plugin_params_t* params = plugin->params();
  // start sets the distance through a parameter, so a plug-in without one is refused here.
  if (!params || params->count(plugin->plugin()) < 1) throw PluginError("the plug-in has no parameter");
  return std::make_unique<ClapProcessor>(std::move(plugin));
}

}  // namespace brimrender
