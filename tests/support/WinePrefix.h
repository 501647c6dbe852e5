#pragma once
// Programs a test runs under Wine use the prefix of the ctest fixture
// `wine_prefix` (tests/support/wine-prefix.sh), never one in the home folder.

namespace brimtest {

// Sets WINEPREFIX and Wine's quiet, headless settings for child processes.
void useTestWinePrefix();

}  // namespace brimtest
