#pragma once
// What the renderer needs of an effect: a stereo processor driven block by
// block, the way a host drives a plug-in.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace brimrender {

// Why a plug-in could not be used, in one line; the caller adds the path.
struct PluginError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a VST 2.4 plug-in offers for .fxp presets.
class VstPresetAccess {
 public:
  virtual ~VstPresetAccess() = default;
  virtual uint32_t uniqueId() = 0;
  virtual int32_t version() = 0;
  virtual int32_t parameterCount() = 0;
  virtual std::string programName() = 0;
  virtual std::vector<uint8_t> programChunk() = 0;
  virtual void setProgramChunk(const std::vector<uint8_t>& chunk) = 0;
};

class StereoProcessor {
 public:
  virtual ~StereoProcessor() = default;
  // Sample rate, largest block and the knob, then processing switched on.
  virtual void start(float sampleRate, int32_t maxBlock, float distance) = 0;
  virtual void process(float** inputs, float** outputs, int32_t frames) = 0;
  virtual void process(double** inputs, double** outputs, int32_t frames) = 0;
  virtual void stop() = 0;
  // For .fxp presets; null for plug-in formats that have none.
  virtual VstPresetAccess* vstPresets() { return nullptr; }
};

// Through a VST 2.4 plug-in library; throws PluginError. checked: every call
// under the host's checks (buffer ends, floating-point modes), at the cost of
// copying every block.
std::unique_ptr<StereoProcessor> loadVstProcessor(const std::string& path, int precision, bool checked = false);

// Through an LV2 bundle (a folder), with lilv; throws PluginError.
std::unique_ptr<StereoProcessor> loadLv2Processor(const std::string& bundle, int precision);

// An .lv2 bundle (a folder, or a path ending in .lv2).
bool isLv2Path(const std::string& path);

// The one door for --plugin: picks the plug-in format by the path (other
// formats slot in here) and refuses a library of another system or
// architecture with a reason. Throws PluginError.
std::unique_ptr<StereoProcessor> openProcessor(const std::string& path, int precision, bool checked = false);

// Through a VST3 bundle (a folder ending in .vst3, whose binary for this
// platform is loaded) or a VST3 binary; throws PluginError.
std::unique_ptr<StereoProcessor> loadVst3Processor(const std::string& path, int precision, bool checked = false);

// A path ending in .vst3: a bundle folder, or a Windows binary inside one.
bool isVst3Path(const std::string& path);

// Through a CLAP plug-in module (a .clap file); throws PluginError.
std::unique_ptr<StereoProcessor> loadClapProcessor(const std::string& path, int precision, bool checked = false);

}  // namespace brimrender
