// The effect as an LV2 host sees it: one bundle loaded through lilv, and
// nothing else from the system's LV2 folders.

#include <lilv/lilv.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "BrimvolerantIdentity.h"
#include "StereoProcessor.h"

namespace brimrender {
namespace {

struct WorldFree {
  void operator()(LilvWorld* world) const { lilv_world_free(world); }
};
struct NodeFree {
  void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using World = std::unique_ptr<LilvWorld, WorldFree>;
using Node = std::unique_ptr<LilvNode, NodeFree>;

// lilv tells of its troubles on stderr, over several lines; the renderer
// reports a failure in one. So they are caught, and the first one becomes
// part of the reason.
class CaughtStderr {
 public:
  // Points the process's stderr descriptor at a temporary file. The flush comes first so that text
  // already buffered still reaches the real stderr. If the file or the duplicate cannot be made,
  // stderr stays as it was.
  CaughtStderr() : file_(std::tmpfile()) {
    std::fflush(stderr);
    if (file_ != nullptr) {
      saved_ = dup(STDERR_FILENO);
      if (saved_ >= 0) dup2(fileno(file_), STDERR_FILENO);
    }
  }
  ~CaughtStderr() {
    restore();
    if (file_ != nullptr) std::fclose(file_);
  }
  CaughtStderr(const CaughtStderr&) = delete;
  CaughtStderr& operator=(const CaughtStderr&) = delete;

  // The reason, with lilv's first message, if it gave one.
  std::string explain(const std::string& reason) {
    // Restoring flushes stderr while it still points at the file, so the messages are complete
    // before they are read back.
    restore();
    char line[512] = {};
    // Without a readable first line the plain reason is returned. A line longer than 511
    // characters is cut there by the buffer.
    if (file_ == nullptr || std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fgets(line, sizeof line, file_) == nullptr) {
      return reason;
    }
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.empty() ? reason : reason + " (" + text + ")";
  }

 private:
  void restore() {
    // A negative saved_ means nothing is redirected, so the destructor can call this again after
    // explain has done so.
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};

// What planPorts learns about the plug-in's ports, by port index. controls and isControl have one
// entry per port, audio ports included, so that the same index serves everywhere.
struct PortPlan {
  uint32_t inputs[2];
  uint32_t outputs[2];
  uint32_t distance;
  // Must not be resized once start has run: the plug-in keeps pointers into it.
  std::vector<float> controls;  // one slot per port; control ports point here
  std::vector<bool> isControl;
};

// Runs one LV2 plug-in and keeps its world alive, since the LilvPlugin pointer belongs to that
// world. start creates and activates the instance, process connects the buffers and runs it, and
// stop deactivates it; the destructor frees it.
class Lv2Processor final : public StereoProcessor {
 public:
  Lv2Processor(World world, const LilvPlugin* plugin, PortPlan ports, std::string bundle)
      : world_(std::move(world)),
        plugin_(plugin),
        ports_(std::move(ports)),
        bundle_(std::move(bundle)) {}
  ~Lv2Processor() override {
    // The destructor's body runs before the members are destroyed, so the instance goes while its
    // world still exists. After a start that failed there is no instance to free.
    if (instance_ != nullptr) {
      if (active_) lilv_instance_deactivate(instance_);
      lilv_instance_free(instance_);
    }
  }

  // The rate is an argument of instantiation, so the instance (and its seeds
  // from rand()) comes into being here.
  void start(float sampleRate, int32_t, float distance) override {
    // An empty feature list, ended by the null pointer. loadLv2Processor has already refused
    // plug-ins that require a feature.
    const LV2_Feature* const none[] = {nullptr};
    CaughtStderr messages;
    instance_ = lilv_plugin_instantiate(plugin_, sampleRate, none);
    if (instance_ == nullptr) {
      throw PluginError(bundle_ + ": " + messages.explain("the plug-in could not be instantiated"));
    }
    // The knob's value is in place before the ports are connected and the instance is activated,
    // so the first block already uses it.
    ports_.controls[ports_.distance] = distance;
    for (uint32_t i = 0; i < ports_.controls.size(); ++i) {
      if (ports_.isControl[i]) lilv_instance_connect_port(instance_, i, &ports_.controls[i]);
    }
    lilv_instance_activate(instance_);
    active_ = true;
  }
  void process(float** inputs, float** outputs, int32_t frames) override {
    // Connected anew for each block, because the caller may pass different buffers every time.
    for (int c = 0; c < 2; ++c) {
      lilv_instance_connect_port(instance_, ports_.inputs[c], inputs[c]);
      lilv_instance_connect_port(instance_, ports_.outputs[c], outputs[c]);
    }
    lilv_instance_run(instance_, static_cast<uint32_t>(frames));
  }
  // Refused when the processor is made: LV2 audio ports carry 32-bit samples.
  void process(double**, double**, int32_t) override {
    throw PluginError(bundle_ + ": an LV2 plug-in has no 64-bit processing");
  }
  void stop() override {
    // Clearing active_ afterwards keeps a second stop, or the destructor, from deactivating again.
    if (active_) lilv_instance_deactivate(instance_);
    active_ = false;
  }

 private:
  World world_;
  const LilvPlugin* plugin_;
  PortPlan ports_;
  std::string bundle_;
  LilvInstance* instance_ = nullptr;
  bool active_ = false;
};

// Returns the single plug-in whose bundle URI equals the given one; none or several is an error.
// The result belongs to the world.
const LilvPlugin* onlyPlugin(LilvWorld* world, const LilvNode* bundleUri) {
  const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
  const LilvPlugin* found = nullptr;
  int count = 0;
  LILV_FOREACH(plugins, i, plugins) {
    const LilvPlugin* plugin = lilv_plugins_get(plugins, i);
    if (lilv_node_equals(lilv_plugin_get_bundle_uri(plugin), bundleUri)) {
      found = plugin;
      ++count;
    }
  }
  if (count == 0) throw PluginError("no LV2 plug-in in the bundle");
  if (count > 1)
    throw PluginError(std::to_string(count) + " LV2 plug-ins in the bundle: it must hold one");
  return found;
}

// Sorts the ports by type and direction and refuses a layout the renderer cannot drive: it takes
// two audio inputs, two audio outputs and the distance control.
PortPlan planPorts(LilvWorld* world, const LilvPlugin* plugin) {
  const Node audio(lilv_new_uri(world, LILV_URI_AUDIO_PORT));
  const Node control(lilv_new_uri(world, LILV_URI_CONTROL_PORT));
  const Node input(lilv_new_uri(world, LILV_URI_INPUT_PORT));
  const Node optional(lilv_new_uri(world, LV2_CORE__connectionOptional));
  const uint32_t count = lilv_plugin_get_num_ports(plugin);
  std::vector<float> minimum(count), maximum(count), defaults(count);
  // lilv fills in NaN where the bundle states no value, which the control defaults below rely on.
  lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());

  // distance starts at count, one past the last valid index, to mean that the control was not
  // found yet.
  PortPlan plan{{}, {}, count, std::vector<float>(count, 0.0f), std::vector<bool>(count, false)};
  std::vector<uint32_t> inputs, outputs;
  for (uint32_t i = 0; i < count; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    const bool isInput = lilv_port_is_a(plugin, port, input.get());
    if (lilv_port_is_a(plugin, port, audio.get())) {
      (isInput ? inputs : outputs).push_back(i);
    } else if (lilv_port_is_a(plugin, port, control.get())) {
      plan.isControl[i] = true;
      // Takes the default, else the minimum, else 0: with no default and a minimum of 0.25 the
      // slot holds 0.25.
      plan.controls[i] =
          std::isnan(defaults[i]) ? (std::isnan(minimum[i]) ? 0.0f : minimum[i]) : defaults[i];
      const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
      // Control outputs get a slot as well, but the knob must be an input with the expected
      // symbol.
      if (isInput && symbol == brim::identity::kParameterSymbol) plan.distance = i;
    } else if (!lilv_port_has_property(plugin, port, optional.get())) {
      // start and process connect audio and control ports alone, so a port of another type is
      // accepted just when it is marked as optional to connect.
      throw PluginError("port " + std::to_string(i) + " is neither audio nor control");
    }
  }
  if (inputs.size() != 2 || outputs.size() != 2) {
    throw PluginError("not a stereo effect (" + std::to_string(inputs.size()) + " inputs, " +
                      std::to_string(outputs.size()) + " outputs)");
  }
  if (plan.distance == count) {
    throw PluginError(std::string("no control input \"") + brim::identity::kParameterSymbol + "\"");
  }
  // Channel order follows port index: the lower-numbered audio port is channel 0.
  plan.inputs[0] = inputs[0];
  plan.inputs[1] = inputs[1];
  plan.outputs[0] = outputs[0];
  plan.outputs[1] = outputs[1];
  return plan;
}

}  // namespace

std::unique_ptr<StereoProcessor> loadLv2Processor(const std::string& path, int precision) {
  if (precision != 32) {
    throw PluginError("an LV2 plug-in processes 32-bit samples only (use --precision 32)");
  }
  std::error_code error;
  // Makes the path absolute and resolves links; a path that does not exist sets error.
  const std::filesystem::path bundle = std::filesystem::canonical(path, error);
  if (error || !std::filesystem::is_directory(bundle)) {
    throw PluginError("no such LV2 bundle (a folder)");
  }
  if (!std::filesystem::is_regular_file(bundle / "manifest.ttl")) {
    throw PluginError("not an LV2 bundle: no manifest.ttl");
  }
  World world(lilv_world_new());
  if (!world) throw PluginError("lilv could not start");
  // A bundle URI must end in a slash. The same node serves to load the bundle and to recognise its
  // plug-in afterwards.
  const Node bundleUri(lilv_new_file_uri(world.get(), nullptr, (bundle.string() + "/").c_str()));
  const LilvPlugin* plugin = nullptr;
  {
    CaughtStderr messages;
    // Gives no result to test, so a failed load shows up as no plug-in found, and the caught
    // message then tells why.
    lilv_world_load_bundle(world.get(), bundleUri.get());
    try {
      plugin = onlyPlugin(world.get(), bundleUri.get());
    } catch (const PluginError& error) {
      throw PluginError(messages.explain(error.what()));
    }
  }
  if (!lilv_plugin_verify(plugin)) {
    throw PluginError("the bundle does not describe a usable plug-in");
  }
  const LilvNodes* required = lilv_plugin_get_required_features(plugin);
  if (lilv_nodes_size(required) > 0) {
    // Copied into a string because the node's text goes away with the collection freed next.
    const std::string feature =
        lilv_node_as_uri(lilv_nodes_get(required, lilv_nodes_begin(required)));
    lilv_nodes_free(const_cast<LilvNodes*>(required));
    throw PluginError("it needs a host feature this renderer lacks: " + feature);
  }
  lilv_nodes_free(const_cast<LilvNodes*>(required));
  PortPlan ports = planPorts(world.get(), plugin);
  // Moving the world hands over the pointer without moving the LilvWorld itself, so plugin stays
  // valid.
  return std::make_unique<Lv2Processor>(std::move(world), plugin, std::move(ports), path);
}

}  // namespace brimrender
