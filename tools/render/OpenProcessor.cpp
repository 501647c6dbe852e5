// The one door for --plugin: each plug-in format's processor is opened here.

#include "PluginBinary.h"
#include "StereoProcessor.h"

namespace brimrender {

std::unique_ptr<StereoProcessor> openProcessor(const std::string& path, int precision) {
  if (const std::string mismatch = architectureMismatch(path); !mismatch.empty()) {
    throw PluginError(mismatch);
  }
  return loadVstProcessor(path, precision);
}

}  // namespace brimrender
