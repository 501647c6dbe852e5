// The one door for --plugin: each plug-in format's processor is opened here.
// A path ending in .vst3 is a VST3 bundle (or its Windows binary), any other
// folder or a path ending in .lv2 an LV2 bundle, a path ending in .clap a CLAP
// module; anything else a VST 2.4 library file.

#include <filesystem>

#include "PluginBinary.h"
#include "StereoProcessor.h"
#include "Vst3Host.h"

namespace brimrender {

bool isLv2Path(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return true;
  std::string name = path;
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".lv2") == 0;
}

std::unique_ptr<StereoProcessor> openProcessor(const std::string& path, int precision, bool checked) {
  if (isVst3Path(path)) {
    if (const std::string mismatch = architectureMismatch(brimhost::vst3BinaryPath(path)); !mismatch.empty()) {
      throw PluginError(mismatch);
    }
    return loadVst3Processor(path, precision, checked);
  }
  if (isLv2Path(path)) {
#ifdef BRIM_RENDER_LV2
    return loadLv2Processor(path, precision);
#else
    throw PluginError("LV2 bundles are rendered by the Linux program");
#endif
  }
  if (const std::string mismatch = architectureMismatch(path); !mismatch.empty()) {
    throw PluginError(mismatch);
  }
  if (path.ends_with(".clap")) return loadClapProcessor(path, precision, checked);
  return loadVstProcessor(path, precision, checked);
}

}  // namespace brimrender
