// The Windows plug-ins inside the Windows runner under Wine: the 64-bit and
// the 32-bit build give the same bytes as each other and as the reference
// run with the seeds msvcrt's rand() yields in a fresh process, as shipped
// and in the test builds pinned to each cascade path.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "CascadePath.h"
#include "ReferenceTarget.h"
#include "ToolRun.h"
#include "Scenario.h"
#include "WinePrefix.h"

namespace {

namespace fs = std::filesystem;

struct Build {
  const char* name;
  std::string dir;
  const char* dll;
};

const Build kWin64{"win64", BRIM_WIN64_DIR, "Brimvolerant64.dll"};
const Build kWin32{"win32", BRIM_WIN32_DIR, "Brimvolerant32.dll"};

// Wine's Z: drive is the Unix root.
std::string windowsPath(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

fs::path outDir() {
  const fs::path dir = fs::path(BRIM_TEST_OUT) / "wine";
  fs::create_directories(dir);
  return dir;
}

std::string scenarioPath(const char* name) { return std::string(BRIM_SCENARIO_DIR) + "/" + name; }

// The same scenario, every call into the plug-in made on a skewed stack.
std::string misalignedScenario(const char* name, int skew) {
  const fs::path path = outDir() / ("misalign" + std::to_string(skew) + "-" + name);
  std::ifstream source(scenarioPath(name));
  std::ofstream target(path);
  target << "misalign " << skew << "\n" << source.rdbuf();
  return path.string();
}

// The prefix of the ctest fixture, never one in the home folder: tests running
// side by side would race to create it.
bool winePrefixSet() {
  brimtest::useTestWinePrefix();
  return true;
}

// The shipped library, or a test build pinned to one cascade path ("-sse2").
std::vector<uint8_t> runUnderWine(const Build& build, const std::string& scenario,
                                  const std::string& tag, const std::string& variant = "") {
  if (!winePrefixSet()) return {};
  if (build.dir.empty()) {
    ADD_FAILURE() << "BRIM_" << (build.name == std::string("win64") ? "WIN64" : "WIN32")
                  << "_DIR is empty: configure the native build with it pointing at build/"
                  << build.name << " (test.sh does)";
    return {};
  }
  const fs::path exe = fs::path(build.dir) / "host/vst/brim-vsthost-run.exe";
  std::string name = build.dll;
  name.insert(name.rfind('.'), variant);
  const fs::path dll = fs::path(build.dir) / "vst" / name;
  const fs::path raw = outDir() / (std::string(build.name) + variant + "-" + tag + ".raw");
  fs::remove(raw);
  const brimtest::RunResult run = brimtest::run(
      {BRIM_WINE, exe.string(), windowsPath(dll), windowsPath(scenario), windowsPath(raw)});
  EXPECT_EQ(run.exitCode, 0) << build.name << " " << tag << ":\n" << run.log();
  return brimtest::readBytes(raw.string());
}

const brimtest::Seeds kFreshThreadSeeds = brimtest::seedsFromDraws(brimtest::msvcrtDraws(8));

void expectReference(const std::vector<uint8_t>& got, const char* name, const char* what) {
  const std::vector<uint8_t> expected =
      brimtest::referenceRun(brimscenario::loadScenario(scenarioPath(name)), kFreshThreadSeeds);
  ASSERT_GT(expected.size(), 1000u);
  EXPECT_EQ(brimtest::firstDifference(got, expected), -1)
      << what << " " << name << ": " << got.size() << " bytes vs " << expected.size();
}

}  // namespace

TEST(Wine, SeedsOfAFreshMsvcrtThread) {
  EXPECT_EQ(brimtest::msvcrtDraws(4), (std::vector<int>{41, 18467, 6334, 26500}));
  EXPECT_EQ(kFreshThreadSeeds.left, 4294967255u);
  EXPECT_EQ(kFreshThreadSeeds.right, 4294948829u);
}

// The shipped libraries take the path this processor chooses; the pinned
// test builds take each path, so both run here whatever the choice.
// The 512-bit path exists in the 64-bit library only; the 32-bit one is
// compared as shipped.
const char* const kVariants[] = {"", "-sse2", "-avx2", "-avx512"};

class WineBuilds : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(WineBuilds, BothArchitecturesEqualEachOtherAndTheReference) {
  const auto [name, variant] = GetParam();
  if (std::string(variant) == "-avx2") {
    const brimvolerant::ProcessorFeatures f = brimvolerant::processorFeatures();
    ASSERT_TRUE(brimvolerant::cascadePathAvailable(brimvolerant::CascadePath::Avx2))
        << "this machine cannot run the avx2 path (processor \"" << f.name << "\", avx2 " << f.avx2
        << ", 256-bit registers saved " << f.ymmSaved
        << "), so the DLLs' AVX2 form is not tested here";
  }
  const bool widest = std::string(variant) == "-avx512";
  if (widest && !brimvolerant::cascadePathAvailable(brimvolerant::CascadePath::Avx512)) {
    const brimvolerant::ProcessorFeatures f = brimvolerant::processorFeatures();
    GTEST_SKIP() << std::noboolalpha << "this processor (\"" << f.name << "\", family " << f.family
                 << " model " << f.model << ") lacks AVX-512 F, DQ, VL or their saving by its "
                 << "system (they read " << f.avx512f << f.avx512dq << f.avx512vl << f.zmmSaved
                 << "): the 64-bit library's 512-bit form is not run here";
  }
  const std::string tag = std::string(name) + variant;
  const std::vector<uint8_t> wide = runUnderWine(kWin64, scenarioPath(name), tag, variant);
  const std::vector<uint8_t> narrow =
      runUnderWine(kWin32, scenarioPath(name), tag, widest ? "" : variant);
  ASSERT_FALSE(wide.empty());
  EXPECT_EQ(brimtest::firstDifference(wide, narrow), -1) << "win64 vs win32, " << tag;
  expectReference(wide, name, ("win64" + std::string(variant)).c_str());
  expectReference(narrow, name, ("win32" + std::string(widest ? "" : variant)).c_str());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, WineBuilds,
                         ::testing::Combine(::testing::Values("session.txt", "long-random.txt"),
                                            ::testing::ValuesIn(kVariants)),
                         [](const auto& info) {
                           std::string n = std::get<0>(info.param);
                           std::string label =
                               n.substr(0, n.find('.')) == "session" ? "Session" : "LongRandom";
                           const std::string variant = std::get<1>(info.param);
                           if (variant == "-sse2") label += "PinnedSse2";
                           if (variant == "-avx2") label += "PinnedAvx2";
                           if (variant == "-avx512") label += "PinnedAvx512";
                           return label;
                         });

// 32-bit hosts may call in with the stack aligned to 4 bytes only.
TEST(Wine, Win32PluginRunsOnASkewedStack) {
  for (int skew : {4, 8, 12}) {
    const std::vector<uint8_t> got = runUnderWine(kWin32, misalignedScenario("session.txt", skew),
                                                  "misalign" + std::to_string(skew));
    ASSERT_FALSE(got.empty()) << skew;
    expectReference(got, "session.txt",
                    ("win32 on a stack off by " + std::to_string(skew)).c_str());
  }
}

TEST(Wine, RunnerReportsALibraryThatWillNotLoad) {
  if (!winePrefixSet()) return;
  for (const Build* build : {&kWin64, &kWin32}) {
    if (build->dir.empty()) {
      ADD_FAILURE() << build->name << " build folder not configured";
      continue;
    }
    const fs::path raw = outDir() / (std::string(build->name) + "-missing.raw");
    const brimtest::RunResult run = brimtest::run(
        {BRIM_WINE, (fs::path(build->dir) / "host/vst/brim-vsthost-run.exe").string(), "Z:\\no\\such\\plugin.dll",
         windowsPath(scenarioPath("session.txt")), windowsPath(raw)});
    EXPECT_EQ(run.exitCode, 1) << build->name;
    EXPECT_NE(run.log().find("brim-vsthost-run: cannot load library: "), std::string::npos) << run.log();
  }
}
