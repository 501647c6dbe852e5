#pragma once
// Programs a test runs under Wine use the prefix of the ctest fixture
// `wine_prefix` (tests/support/wine-prefix.sh), never one in the home folder.

#include <filesystem>
#include <string>

namespace brimtest {

// Sets WINEPREFIX and Wine's quiet, headless settings for child processes.
void useTestWinePrefix();

// The path as a program under Wine names it: Wine's Z: drive is the Unix root.
std::string windowsPath(const std::filesystem::path& path);

}  // namespace brimtest
