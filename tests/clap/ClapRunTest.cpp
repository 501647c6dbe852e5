// The CLAP modules in brim-claphost-run, a process of their own as a host
// gives them: what a host learns of the plug-in (against tests/clap/describe.txt),
// and scenario runs bit for bit against the reference transcription and the
// VST plug-in; natively, and the Windows builds in the Windows runners under Wine.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ClapEventRun.h"
#include "ClapReference.h"
#include "PinnedModules.h"
#include "ReferenceTarget.h"
#include "ToolRun.h"
#include "WinePrefix.h"
#include "Scenario.h"

namespace {

namespace fs = std::filesystem;

// Makes missing parent folders too and accepts a folder that is already there. Results therefore
// stay from one run to the next, which is why the tests remove an output file before they make it
// again.
fs::path outDir(const char* what) {
  const fs::path dir = fs::path(BRIM_TEST_OUT) / what;
  fs::create_directories(dir);
  return dir;
}

std::string scenario(const char* name) { return std::string(BRIM_CLAP_SCENARIOS) + "/" + name; }

// The seeds come from the caller because rand() differs by C library: glibc's draws for the native
// module, msvcrt's for the Windows builds.
std::vector<uint8_t> clapReference(const char* name, brimtest::Seeds seeds) {
  return claptest::scenarioReference(scenario(name), seeds);
}

// Keeps the bytes as they were read, so a comparison of two texts also catches a difference in
// line endings.
std::string readText(const std::string& path) {
  const std::vector<uint8_t> bytes = brimtest::readBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The output path must also stand in args, since here it only says which file to delete and read.
// EXPECT is used because an ASSERT cannot return from a function with a result, so after a failed
// run the caller still compares whatever was read.
std::vector<uint8_t> runNative(const std::vector<std::string>& args, const std::string& output) {
  // Without this, a runner that wrote nothing could pass on the file of an earlier run.
  fs::remove(output);
  const brimtest::RunResult run = brimtest::run(args);
  EXPECT_EQ(run.exitCode, 0) << run.log();
  return brimtest::readBytes(output);
}

TEST(ClapRun, WhatAHostLearnsBeforeListingThePlugin) {
  const std::string out = (outDir("native") / "describe.txt").string();
  runNative({BRIM_CLAP_RUNNER, "--describe", BRIM_CLAP_PLUGIN, out}, out);
  EXPECT_EQ(readText(out), readText(BRIM_CLAP_DESCRIBE));
}

// Runs the module through three scenarios, each in a new process, and compares the raw output with
// the reference. The tag goes into the folder name: "" gives native, "-x" gives native-x, so
// pinned builds do not write over each other's results.
void expectScenariosEqualTheReference(const std::string& plugin, const std::string& tag) {
  const fs::path dir = outDir(("native" + tag).c_str());
  for (const char* name : {"session.txt", "parity.txt"}) {
    const std::string out = (dir / (std::string(name) + ".raw")).string();
    const std::vector<uint8_t> got = runNative({BRIM_CLAP_RUNNER, plugin, scenario(name), out}, out);
    // A new process that never calls srand draws as if after srand(1), which is what glibcSeeds()
    // repeats. Running two scenarios in one process would move the draws and break the match.
    const std::vector<uint8_t> expected = clapReference(name, claptest::glibcSeeds());
    // Guards against an empty reference, which an empty output would match. firstDifference gives
    // -1 when it finds none.
    ASSERT_GT(expected.size(), 10000u);
    EXPECT_EQ(brimtest::firstDifference(got, expected), -1)
        << tag << " " << name << ": " << got.size() << " vs " << expected.size();
  }
  // This scenario comes from the VST folder, so its path is built here and not by scenario().
  // ClearFilter fits CLAP, where a new rate means a new activation and the filter starts from
  // rest.
  const std::string longRun = std::string(BRIM_VST_SCENARIOS) + "/long-random.txt";
  const std::string out = (dir / "long-random.raw").string();
  const std::vector<uint8_t> got = runNative({BRIM_CLAP_RUNNER, plugin, longRun, out}, out);
  const std::vector<uint8_t> expected =
      brimtest::referenceRun(brimscenario::loadScenario(longRun), claptest::glibcSeeds(), brimtest::OnRate::ClearFilter);
  EXPECT_EQ(brimtest::firstDifference(got, expected), -1) << tag << " " << got.size() << " vs " << expected.size();
}

TEST(ClapRun, ScenariosEqualTheReference) { expectScenariosEqualTheReference(BRIM_CLAP_PLUGIN, ""); }

// The test builds pinned to each cascade path: every path this processor
// runs, in the module as a host loads it.
class ClapPinned : public ::testing::TestWithParam<brimtest::PinnedModule> {};

TEST_P(ClapPinned, ScenariosEqualTheReference) {
  const brimtest::PinnedModule module = GetParam();
  brimtest::requirePinnedPath(module.path);
  // A skip or a fatal failure inside requirePinnedPath returns only from that helper, so the test
  // has to look for it here. Otherwise it would go on to load a module whose path this processor
  // may not run.
  if (IsSkipped() || HasFailure()) return;
  expectScenariosEqualTheReference(module.file, std::string("-") + brimvolerant::cascadePathName(module.path));
}

INSTANTIATE_TEST_SUITE_P(Paths, ClapPinned, ::testing::ValuesIn(brimtest::pinnedModules()),
                         brimtest::pinnedModuleName);

// At one rate a CLAP host and a VST host hear the same samples.
TEST(ClapRun, EqualsTheVstPluginBitForBit) {
  const std::string clap = (outDir("native") / "parity-clap.raw").string();
  const std::string vst = (outDir("native") / "parity-vst.raw").string();
  // Compares the two plug-ins directly, with no reference between them. It works because each
  // runner is a process of its own and both start from the same glibc draws.
  const std::vector<uint8_t> fromClap = runNative({BRIM_CLAP_RUNNER, BRIM_CLAP_PLUGIN, scenario("parity.txt"), clap}, clap);
  const std::vector<uint8_t> fromVst = runNative({BRIM_VST_RUNNER, BRIM_VST_PLUGIN, scenario("parity.txt"), vst}, vst);
  ASSERT_GT(fromVst.size(), 10000u);
  EXPECT_EQ(brimtest::firstDifference(fromClap, fromVst), -1) << fromClap.size() << " vs " << fromVst.size();
}

TEST(ClapRun, EventsAtOffsetsEqualTheReference) {
  const std::string out = (outDir("native") / "events.raw").string();
  // Takes no scenario file: the runner makes the event run itself, and eventReference() cuts the
  // reference at the same events.
  const std::vector<uint8_t> got = runNative({BRIM_CLAP_RUNNER, "--events", BRIM_CLAP_PLUGIN, out}, out);
  const std::vector<uint8_t> expected = claptest::eventReference(claptest::glibcSeeds());
  ASSERT_GT(expected.size(), 100000u);
  EXPECT_EQ(brimtest::firstDifference(got, expected), -1) << got.size() << " vs " << expected.size();
}

TEST(ClapRun, RunnerReportsAModuleThatIsNoPlugin) {
  const std::string out = (outDir("native") / "none.raw").string();
  // Calls run() directly because runNative expects exit code 0. The VST module is a real library,
  // so it is the lookup of clap_entry that has to fail, and the tool must put its own name before
  // the reason.
  const brimtest::RunResult run =
      brimtest::run({BRIM_CLAP_RUNNER, BRIM_VST_PLUGIN, scenario("parity.txt"), out});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.log().find("brim-claphost-run: not a CLAP plug-in: no clap_entry"), std::string::npos) << run.log();
}

// The renderer takes a .clap as it takes the VST plug-in, and hears the same.
TEST(ClapRun, TheRendererRendersThroughTheClapPlugin) {
  const fs::path dir = outDir("render");
  const std::string in = (dir / "demo.wav").string();
  // Made once and read by both plug-ins, so the input cannot be the cause of a difference.
  ASSERT_EQ(brimtest::run({BRIM_RENDER_TOOL, "--generate-demo", in, "--seconds", "1"}).exitCode, 0);
  struct Case {
    const char* precision;
    const char* block;
    const char* distance;
    bool checked;  // --check-plugin: the host library's checks around every call
  };
  // The blocks run from a single frame to 4096, in both precisions. Only the last case puts the
  // host library's checks around the calls, and they must not change a sample.
  for (const Case& c : {Case{"32", "512", "0.5", false}, Case{"64", "4096", "1", false},
                        Case{"32", "1", "0.25", false}, Case{"64", "64", "0.75", true}}) {
    // Index 0 is the VST plug-in and 1 the CLAP, here and in the charts below.
    std::vector<uint8_t> rendered[2];
    for (int i = 0; i < 2; ++i) {
      // The name holds precision and block, as in vst-32-512.wav, but not the distance. A new case
      // with a pair already in the list would write over the earlier file.
      const std::string out = (dir / (std::string(i ? "clap-" : "vst-") + c.precision + "-" + c.block + ".wav")).string();
      fs::remove(out);
      std::vector<std::string> command = {BRIM_RENDER_TOOL, "-q", "--plugin", i ? BRIM_CLAP_PLUGIN : BRIM_VST_PLUGIN,
                                          "--precision", c.precision, "--block", c.block, "--distance", c.distance,
                                          "--format", "wav-32", in, out};
      // Goes in right after the tool's name, ahead of -q, so the input and output paths stay last.
      if (c.checked) command.insert(command.begin() + 1, "--check-plugin");
      const brimtest::RunResult run = brimtest::run(command);
      ASSERT_EQ(run.exitCode, 0) << run.log();
      rendered[i] = brimtest::readBytes(out);
    }
    // Two files that are both empty, or nothing but a header, would compare equal; this rules them
    // out.
    ASSERT_GT(rendered[0].size(), 100000u);
    EXPECT_EQ(brimtest::firstDifference(rendered[0], rendered[1]), -1) << c.precision << "-bit, block " << c.block;
  }
  const std::string chart[2] = {(dir / "vst.svg").string(), (dir / "clap.svg").string()};
  for (int i = 0; i < 2; ++i) {
    fs::remove(chart[i]);
    const brimtest::RunResult run = brimtest::run(
        {BRIM_RENDER_TOOL, "--response", chart[i], "--rate", "48000", "--plugin", i ? BRIM_CLAP_PLUGIN : BRIM_VST_PLUGIN});
    ASSERT_EQ(run.exitCode, 0) << run.log();
  }
  // Compared as text, so the chart must not contain anything that depends on which plug-in was
  // measured.
  EXPECT_EQ(readText(chart[0]), readText(chart[1]));
  const brimtest::RunResult refused = brimtest::run(
      {BRIM_RENDER_TOOL, "--plugin", BRIM_FAKE_NO_ENTRY, in, (dir / "none.wav").string()});
  // The renderer answers a module it cannot load with 2, where brim-claphost-run answers with 1,
  // but the reason in the log is the same.
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.log().find("not a CLAP plug-in: no clap_entry"), std::string::npos) << refused.log();
}

#if BRIM_CLAP_WINE

// An empty dir means the build was not configured; runUnderWine turns that into a failure.
struct Build {
  const char* name;
  std::string dir;
};

const Build kBuilds[] = {{"win64", BRIM_WIN64_DIR}, {"win32", BRIM_WIN32_DIR}};

// Wine shows the Unix root as drive Z:, so /tmp/a/../b.raw becomes Z:\\tmp\\b.raw. The path has to
// be made absolute first, because Z: followed by a relative path would depend on the drive's
// current folder.
std::string windowsPath(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// Unlike runNative, it adds the output path itself, as the last argument, so callers must leave it
// out of args. The Windows program gets the Z: form, while the removal and the reading here use
// the Unix path of the same file.
std::vector<uint8_t> runUnderWine(const Build& build, const std::vector<std::string>& args, const std::string& out) {
  brimtest::useTestWinePrefix();
  if (build.dir.empty()) {
    // Recorded as a failure and not as a skip, so a missing Windows build cannot go unnoticed. The
    // empty result then fails the caller's comparison too.
    ADD_FAILURE() << build.name << " build folder not configured (test.sh configures it)";
    return {};
  }
  std::vector<std::string> command = {BRIM_WINE, (fs::path(build.dir) / "host/clap/brim-claphost-run.exe").string()};
  command.insert(command.end(), args.begin(), args.end());
  command.push_back(windowsPath(out));
  fs::remove(out);
  const brimtest::RunResult run = brimtest::run(command);
  EXPECT_EQ(run.exitCode, 0) << build.name << ":\n" << run.log();
  return brimtest::readBytes(out);
}

std::string module(const Build& build) { return windowsPath(fs::path(build.dir) / "clap/Brimvolerant.clap"); }

// The Windows builds draw from msvcrt's rand(), so their generators start elsewhere and the
// expected samples are not those of the native runs.
const brimtest::Seeds kMsvcrtSeeds = brimtest::seedsFromDraws(brimtest::msvcrtDraws(8));

TEST(ClapWine, WhatAHostLearnsIsTheSameOnWindows) {
  for (const Build& build : kBuilds) {
    const std::string out = (outDir("wine") / (std::string(build.name) + "-describe.txt")).string();
    runUnderWine(build, {"--describe", module(build)}, out);
    // The same file as for the Linux module, so the description must hold nothing that depends on
    // the platform, down to the line endings.
    EXPECT_EQ(readText(out), readText(BRIM_CLAP_DESCRIBE)) << build.name;
  }
}

// Events at offsets, blocks of 0 to 4096 frames, both widths, every layout.
TEST(ClapWine, EventsAtOffsetsEqualTheReference) {
  // Computed once for both builds: win64 and win32 draw the same seeds and have to give the same
  // samples.
  const std::vector<uint8_t> expected = claptest::eventReference(kMsvcrtSeeds);
  for (const Build& build : kBuilds) {
    const std::string out = (outDir("wine") / (std::string(build.name) + "-events.raw")).string();
    const std::vector<uint8_t> got = runUnderWine(build, {"--events", module(build)}, out);
    EXPECT_EQ(brimtest::firstDifference(got, expected), -1) << build.name << ": " << got.size() << " vs " << expected.size();
  }
}

TEST(ClapWine, BothArchitecturesEqualTheReference) {
  for (const char* name : {"session.txt", "parity.txt"}) {
    const std::vector<uint8_t> expected = clapReference(name, kMsvcrtSeeds);
    for (const Build& build : kBuilds) {
      const std::string out = (outDir("wine") / (std::string(build.name) + "-" + name + ".raw")).string();
      // The module and scenario go in as Windows paths, because it is the Windows runner that
      // opens them.
      const std::vector<uint8_t> got = runUnderWine(build, {module(build), windowsPath(scenario(name))}, out);
      EXPECT_EQ(brimtest::firstDifference(got, expected), -1)
          << build.name << " " << name << ": " << got.size() << " vs " << expected.size();
    }
  }
}

// The Windows renderers take a .clap as they take the DLL of their architecture.
TEST(ClapWine, TheWindowsRenderersRenderThroughTheClapPlugin) {
  const fs::path dir = outDir("wine-render");
  const std::string in = (dir / "demo.wav").string();
  // The native tool makes the input, so both Windows renderers work from one and the same file.
  ASSERT_EQ(brimtest::run({BRIM_RENDER_TOOL, "--generate-demo", in, "--seconds", "1"}).exitCode, 0);
  for (const Build& build : kBuilds) {
    // The DLL carries its architecture in its name; the .clap has one name in both build folders,
    // so module() needs no such choice.
    const std::string dll = std::string(build.name) == "win64" ? "vst/Brimvolerant64.dll" : "vst/Brimvolerant32.dll";
    std::vector<uint8_t> rendered[2];
    for (int i = 0; i < 2; ++i) {
      const fs::path out = dir / (std::string(build.name) + (i ? "-clap.wav" : "-vst.wav"));
      fs::remove(out);
      // Only the format is given, so precision, block and distance stay at the renderer's
      // defaults, the same for both plug-ins.
      const std::vector<std::string> command = {
          BRIM_WINE, (fs::path(build.dir) / "tools/render/brimvolerant-render.exe").string(), "-q", "--plugin",
          i ? module(build) : windowsPath(fs::path(build.dir) / dll), "--format", "wav-float", windowsPath(in),
          windowsPath(out)};
      const brimtest::RunResult run = brimtest::run(command);
      ASSERT_EQ(run.exitCode, 0) << build.name << ":\n" << run.log();
      rendered[i] = brimtest::readBytes(out.string());
    }
    ASSERT_GT(rendered[0].size(), 100000u);
    // Windows CLAP against Windows VST of the same build. The native renders would be no measure
    // here, as their generators start from glibc's draws.
    EXPECT_EQ(brimtest::firstDifference(rendered[0], rendered[1]), -1) << build.name;
  }
}

#endif

}  // namespace
