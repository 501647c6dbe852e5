/*
 * Sets the environment that Wine child processes inherit and rewrites Unix paths as Z: paths.
 */
#include "WinePrefix.h"

#include <cstdlib>
#include <stdexcept>

namespace brimtest {

void useTestWinePrefix() {
  const char* prefix = BRIM_WINE_PREFIX;
  if (*prefix == '\0') throw std::runtime_error("configured without the Windows tests: no Wine prefix");
  // The last argument 1 replaces a value already present in the environment.
  setenv("WINEPREFIX", prefix, 1);
  setenv("WINEARCH", "win64", 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  setenv("DISPLAY", "", 1);
}

std::string windowsPath(const std::filesystem::path& path) {
  // From /tmp/a/../b this makes Z:/tmp/b, before the slashes turn.
  std::string text = "Z:" + std::filesystem::absolute(path).lexically_normal().string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

}  // namespace brimtest
