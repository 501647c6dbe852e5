#pragma once
// What the renderer needs of an effect: a stereo processor driven block by
// block, the way a host drives a plug-in.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace brimrender {

// Why a plug-in could not be used, in one line; the caller adds the path.
struct PluginError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class StereoProcessor {
 public:
  virtual ~StereoProcessor() = default;
  // Sample rate, largest block and the knob, then processing switched on.
  virtual void start(float sampleRate, int32_t maxBlock, float distance) = 0;
  virtual void process(float** inputs, float** outputs, int32_t frames) = 0;
  virtual void process(double** inputs, double** outputs, int32_t frames) = 0;
  virtual void stop() = 0;
};

// Through a VST 2.4 plug-in library; throws PluginError. checked: every call
// under the host's checks (buffer ends, floating-point modes), at the cost of
// copying every block.
std::unique_ptr<StereoProcessor> loadVstProcessor(const std::string& path, int precision, bool checked = false);

// Through an LV2 bundle (a folder), with lilv; throws PluginError.
std::unique_ptr<StereoProcessor> loadLv2Processor(const std::string& bundle, int precision);

// An .lv2 bundle or a VST 2.4 library, by what the path names.
bool isLv2Path(const std::string& path);
std::unique_ptr<StereoProcessor> loadPluginProcessor(const std::string& path, int precision, bool checked);

}  // namespace brimrender
