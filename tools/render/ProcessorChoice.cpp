// Which kind of plug-in a path names: a folder (an .lv2 bundle) or a VST 2.4
// library file.

#include <filesystem>
#include <string>

#include "StereoProcessor.h"

namespace brimrender {

bool isLv2Path(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return true;
  std::string name = path;
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".lv2") == 0;
}

std::unique_ptr<StereoProcessor> loadPluginProcessor(const std::string& path, int precision, bool checked) {
  if (isLv2Path(path)) {
#ifdef BRIM_RENDER_LV2
    return loadLv2Processor(path, precision);
#else
    throw PluginError("LV2 bundles are rendered by the Linux program");
#endif
  }
  return loadVstProcessor(path, precision, checked);
}

}  // namespace brimrender
