#pragma once
// What the renderer needs of an effect: a stereo processor driven block by
// block, the way a host drives a plug-in.

#include <cstdint>
#include <functional>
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

// Each call gives a new, independent instance.
using ProcessorFactory = std::function<std::unique_ptr<StereoProcessor>()>;

// Through a VST 2.4 plug-in library; throws PluginError.
std::unique_ptr<StereoProcessor> loadVstProcessor(const std::string& path, int precision);

// Through a CLAP plug-in module (a .clap file); throws PluginError.
std::unique_ptr<StereoProcessor> loadClapProcessor(const std::string& path, int precision);

}  // namespace brimrender
