// The VST3 bundle's binaries in brim-vst3host-run, a process of their own as a
// host gives them: what a host learns of the plug-in (against
// tests/vst3/describe.txt), and scenario and event runs bit for bit against
// the reference transcription, the VST plug-in and the CLAP module; natively,
// the Windows binaries in the Windows runners under Wine, and the renderer
// through the bundle.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "EventRunReference.h"
#include "PinnedModules.h"
#include "ReferenceTarget.h"
#include "ToolRun.h"
#include "Scenario.h"
#include "WinePrefix.h"

namespace {

namespace fs = std::filesystem;

// The folder is created on the way, so a caller can hand the path straight to a child process.
// Files from earlier runs stay in it, which is why the runs below remove their output file before
// they start.
fs::path outDir(const char* what) {
  const fs::path dir = fs::path(BRIM_TEST_OUT) / what;
  fs::create_directories(dir);
  return dir;
}

// Two scenarios are shared with the CLAP and VST tests and come from those folders; any other
// name, such as session.txt, is taken from the VST3 folder. Whether the file exists is not checked
// here.
std::string scenario(const std::string& name) {
  if (name == "parity.txt") return std::string(BRIM_CLAP_SCENARIOS) + "/parity.txt";
  if (name == "long-random.txt") return std::string(BRIM_VST_SCENARIOS) + "/long-random.txt";
  return std::string(BRIM_VST3_SCENARIOS) + "/" + name;
}

const char* const kScenarios[] = {"session.txt", "parity.txt", "long-random.txt"};

std::string readText(const std::string& path) {
  const std::vector<uint8_t> bytes = brimtest::readBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// srand(1) puts glibc's generator in the state of a process that has never called srand, so these
// are the first two numbers such a process draws. The reset makes every call give the same pair,
// and the order of the two draws matters.
brimtest::Seeds glibcSeeds() {
  std::srand(1);
  const int first = std::rand();
  const int second = std::rand();
  return brimtest::seedsFromDraws({first, second});
}


// A VST3 host's values are normalised: the plug-in takes them into 0 to 1.
class NormalisedReference final : public brimscenario::Target {
 public:
  explicit NormalisedReference(brimtest::Seeds seeds) : reference_(seeds, brimtest::OnRate::ClearFilter) {}
  void setSampleRate(float rate) override { reference_.setSampleRate(rate); }
  void setBlockSize(int32_t frames) override { reference_.setBlockSize(frames); }
  // Suspending and resuming leave the reference as it is: its state runs on across both.
  void resume() override {}
  void suspend() override {}
  // The value is mapped before the reference sees it, so getParameter answers with the mapped
  // value and not with the one the scenario set.
  void setParameter(float value) override { reference_.setParameter(brimtest::normalisedKnob(value)); }
  float getParameter() override { return reference_.getParameter(); }
  // A state is exactly 4 bytes, one float32. Any other size is dropped and the knob keeps its
  // value.
  void setChunk(const uint8_t* data, int32_t size) override {
    if (size == 4) reference_.setChunk(data, size);
  }
  std::vector<uint8_t> getChunk() override { return reference_.getChunk(); }
  void processReplacing(float** in, float** out, int32_t n) override { reference_.processReplacing(in, out, n); }
  void processDoubleReplacing(double** in, double** out, int32_t n) override {
    reference_.processDoubleReplacing(in, out, n);
  }
  // Writes nothing to the outputs. It is here because the target interface has it.
  void process(float**, float**, int32_t) override {}

 private:
  brimtest::ReferenceTarget reference_;
};

// Each call builds a new target, so no filter or generator state passes from one scenario to the
// next. The seeds must be those of the C library the tested binary runs on: glibcSeeds for native
// runs, kMsvcrtSeeds under Wine.
std::vector<uint8_t> vst3Reference(const std::string& name, brimtest::Seeds seeds) {
  NormalisedReference target(seeds);
  return brimscenario::runScenario(brimscenario::loadScenario(scenario(name)), target);
}

// What --events must write: the reference cut at every change.
std::vector<uint8_t> eventReference(brimtest::Seeds seeds) {
  return brimtest::eventRunReference(seeds, brimtest::normalisedKnob);
}

// The path must also stand in args, since output only says which file to remove and read back.
// Removing it first keeps a run that writes nothing from being compared by its predecessor's file.
// A bad exit code is recorded without stopping the test, so the comparison that follows still
// reports.
std::vector<uint8_t> runNative(const std::vector<std::string>& args, const std::string& output) {
  fs::remove(output);
  const brimtest::RunResult run = brimtest::run(args);
  EXPECT_EQ(run.exitCode, 0) << run.log();
  return brimtest::readBytes(output);
}

// The whole text is compared, so a deliberate change to anything the runner describes needs the
// same change in the expected file.
TEST(Vst3Run, WhatAHostLearnsOfTheBundle) {
  const std::string out = (outDir("native") / "describe.txt").string();
  runNative({BRIM_VST3_RUNNER, "--describe", BRIM_VST3_BUNDLE, out}, out);
  EXPECT_EQ(readText(out), readText(BRIM_VST3_DESCRIBE));
}

// The tag goes into the output name, so runs of differently pinned modules do not overwrite each
// other: session.txt with an empty tag gives session.txt.raw.
void expectScenariosEqualTheReference(const std::string& plugin, const std::string& tag) {
  for (const char* name : kScenarios) {
    const std::string out = (outDir("native") / (std::string(name) + tag + ".raw")).string();
    const std::vector<uint8_t> got = runNative({BRIM_VST3_RUNNER, plugin, scenario(name), out}, out);
    const std::vector<uint8_t> expected = vst3Reference(name, glibcSeeds());
    // Two empty results would also count as equal, so the reference must first prove to hold real
    // output. firstDifference gives -1 when it finds none.
    ASSERT_GT(expected.size(), 10000u);
    EXPECT_EQ(brimtest::firstDifference(got, expected), -1)
        << name << tag << ": " << got.size() << " vs " << expected.size();
  }
}

TEST(Vst3Run, ScenariosEqualTheReference) { expectScenariosEqualTheReference(BRIM_VST3_BUNDLE, ""); }

// The Linux binary pinned to each cascade path: every path this processor
// runs, in the module as a host loads it.
class Vst3Pinned : public ::testing::TestWithParam<brimtest::PinnedModule> {};

TEST_P(Vst3Pinned, ScenariosEqualTheReference) {
  const brimtest::PinnedModule module = GetParam();
  brimtest::requirePinnedPath(module.path);
  // A skip or fatal failure inside requirePinnedPath only returns from that helper. Without this
  // check the test would go on to load a module pinned to a path that may not run here.
  if (IsSkipped() || HasFailure()) return;
  expectScenariosEqualTheReference(module.file, std::string("-") + brimvolerant::cascadePathName(module.path));
}

INSTANTIATE_TEST_SUITE_P(Paths, Vst3Pinned, ::testing::ValuesIn(brimtest::pinnedModules()),
                         brimtest::pinnedModuleName);

// At one rate a VST3 host, a CLAP host and a VST host hear the same samples.
TEST(Vst3Run, EqualsTheVstAndClapPluginsBitForBit) {
  const std::string path[3] = {(outDir("native") / "parity-vst3.raw").string(),
                               (outDir("native") / "parity-vst.raw").string(),
                               (outDir("native") / "parity-clap.raw").string()};
  const std::vector<uint8_t> fromVst3 =
      runNative({BRIM_VST3_RUNNER, BRIM_VST3_BUNDLE, scenario("parity.txt"), path[0]}, path[0]);
  const std::vector<uint8_t> fromVst =
      runNative({BRIM_VST_RUNNER, BRIM_VST_PLUGIN, scenario("parity.txt"), path[1]}, path[1]);
  const std::vector<uint8_t> fromClap =
      runNative({BRIM_CLAP_RUNNER, BRIM_CLAP_PLUGIN, scenario("parity.txt"), path[2]}, path[2]);
  // One size check covers all three, because the other two outputs must equal this one.
  ASSERT_GT(fromVst.size(), 10000u);
  EXPECT_EQ(brimtest::firstDifference(fromVst3, fromVst), -1) << fromVst3.size() << " vs " << fromVst.size();
  EXPECT_EQ(brimtest::firstDifference(fromVst3, fromClap), -1) << fromVst3.size() << " vs " << fromClap.size();
}

TEST(Vst3Run, PointsAtOffsetsEqualTheReference) {
  const std::string out = (outDir("native") / "events.raw").string();
  const std::vector<uint8_t> got = runNative({BRIM_VST3_RUNNER, "--events", BRIM_VST3_BUNDLE, out}, out);
  const std::vector<uint8_t> expected = eventReference(glibcSeeds());
  ASSERT_GT(expected.size(), 100000u);
  EXPECT_EQ(brimtest::firstDifference(got, expected), -1) << got.size() << " vs " << expected.size();
}

// Covers a library that loads but has no factory function, and a bundle path that cannot be
// loaded. The tool is run directly because runNative would count exit code 1 as a failure.
TEST(Vst3Run, RunnerReportsWhatIsNoPlugin) {
  const std::string out = (outDir("native") / "none.raw").string();
  struct Case {
    std::string path;
    const char* message;
  };
  for (const Case& c : {Case{BRIM_VST_PLUGIN, "not a VST3 plug-in: no GetPluginFactory"},
                        Case{(outDir("native") / "Empty.vst3").string(), "cannot load library"}}) {
    const brimtest::RunResult run = brimtest::run({BRIM_VST3_RUNNER, c.path, scenario("parity.txt"), out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.log().find(std::string("brim-vst3host-run: ") + c.message), std::string::npos) << run.log();
  }
}

// The renderer takes the bundle as it takes the VST plug-in, and hears the same.
TEST(Vst3Run, TheRendererRendersThroughTheBundle) {
  const fs::path dir = outDir("render");
  const std::string in = (dir / "demo.wav").string();
  ASSERT_EQ(brimtest::run({BRIM_RENDER_TOOL, "--generate-demo", in, "--seconds", "1"}).exitCode, 0);
  struct Case {
    const char* precision;
    const char* block;
    const char* distance;
    bool checked;
  };
  // Both precisions are run with a small and a large block, down to a single frame. The distances
  // are exact in binary, so reading them from text rounds nothing.
  for (const Case& c : {Case{"32", "512", "0.5", false}, Case{"64", "4096", "1", false},
                        Case{"32", "1", "0.25", true}, Case{"64", "64", "0.75", true}}) {
    std::vector<uint8_t> rendered[2];
    for (int i = 0; i < 2; ++i) {
      // The name holds only precision and block, as in vst3-32-512.wav, so two cases that differ
      // in distance alone would share a file.
      const std::string out = (dir / (std::string(i ? "vst3-" : "vst-") + c.precision + "-" + c.block + ".wav")).string();
      fs::remove(out);
      std::vector<std::string> command = {BRIM_RENDER_TOOL, "-q", "--plugin", i ? BRIM_VST3_BUNDLE : BRIM_VST_PLUGIN,
                                          "--precision", c.precision, "--block", c.block, "--distance", c.distance,
                                          "--format", "wav-32", in, out};
      // The option goes in at position 1, behind the program's own name, which has to stay first.
      if (c.checked) command.insert(command.begin() + 1, "--check-plugin");
      const brimtest::RunResult run = brimtest::run(command);
      ASSERT_EQ(run.exitCode, 0) << run.log();
      rendered[i] = brimtest::readBytes(out);
    }
    ASSERT_GT(rendered[0].size(), 100000u);
    // Whole files are compared, WAV header included.
    EXPECT_EQ(brimtest::firstDifference(rendered[0], rendered[1]), -1) << c.precision << "-bit, block " << c.block;
  }
}

#if BRIM_VST3_WINE

// An empty dir means that the build is not configured; runUnderWine turns that into a failure.
struct Build {
  const char* name;
  std::string dir;
};

const Build kBuilds[] = {{"win64", BRIM_WIN64_DIR}, {"win32", BRIM_WIN32_DIR}};

using brimtest::windowsPath;

// Here args leaves out the output path, unlike in runNative: it is appended last, in Windows form,
// while the unconverted path serves to remove and read the file on this side.
std::vector<uint8_t> runUnderWine(const Build& build, const std::vector<std::string>& args, const std::string& out) {
  brimtest::useTestWinePrefix();
  // A missing build fails the test instead of skipping it, and the empty result then differs from
  // any reference that holds data.
  if (build.dir.empty()) {
    ADD_FAILURE() << build.name << " build folder not configured (test.sh configures it)";
    return {};
  }
  std::vector<std::string> command = {BRIM_WINE, (fs::path(build.dir) / "host/vst3/brim-vst3host-run.exe").string()};
  command.insert(command.end(), args.begin(), args.end());
  command.push_back(windowsPath(out));
  fs::remove(out);
  const brimtest::RunResult run = brimtest::run(command);
  EXPECT_EQ(run.exitCode, 0) << build.name << ":\n" << run.log();
  return brimtest::readBytes(out);
}

// The build folder's bundle, which holds that architecture's binary.
std::string bundle(const Build& build) { return windowsPath(fs::path(build.dir) / "vst3/Brimvolerant.vst3"); }

// The Windows counterpart of glibcSeeds. The draws come from a helper and not from rand(), which
// in this native process is glibc's.
const brimtest::Seeds kMsvcrtSeeds = brimtest::seedsFromDraws(brimtest::msvcrtDraws(8));

TEST(Vst3Wine, WhatAHostLearnsIsTheSameOnWindows) {
  for (const Build& build : kBuilds) {
    const std::string out = (outDir("wine") / (std::string(build.name) + "-describe.txt")).string();
    runUnderWine(build, {"--describe", bundle(build)}, out);
    EXPECT_EQ(readText(out), readText(BRIM_VST3_DESCRIBE)) << build.name;
  }
}

TEST(Vst3Wine, PointsAtOffsetsEqualTheReference) {
  // Computed once, as both architectures start from the same seeds and must give the same samples.
  const std::vector<uint8_t> expected = eventReference(kMsvcrtSeeds);
  for (const Build& build : kBuilds) {
    const std::string out = (outDir("wine") / (std::string(build.name) + "-events.raw")).string();
    const std::vector<uint8_t> got = runUnderWine(build, {"--events", bundle(build)}, out);
    EXPECT_EQ(brimtest::firstDifference(got, expected), -1) << build.name << ": " << got.size() << " vs " << expected.size();
  }
}

TEST(Vst3Wine, BothArchitecturesEqualTheReference) {
  for (const char* name : kScenarios) {
    const std::vector<uint8_t> expected = vst3Reference(name, kMsvcrtSeeds);
    for (const Build& build : kBuilds) {
      const std::string out = (outDir("wine") / (std::string(build.name) + "-" + name + ".raw")).string();
      // The scenario path needs converting for the Windows runner; bundle() has already converted
      // its own.
      const std::vector<uint8_t> got = runUnderWine(build, {bundle(build), windowsPath(scenario(name))}, out);
      EXPECT_EQ(brimtest::firstDifference(got, expected), -1)
          << build.name << " " << name << ": " << got.size() << " vs " << expected.size();
    }
  }
}

// The Windows renderers take the bundle as they take the DLL of their architecture.
TEST(Vst3Wine, TheWindowsRenderersRenderThroughTheBundle) {
  const fs::path dir = outDir("wine-render");
  const std::string in = (dir / "demo.wav").string();
  // The native renderer makes the input, so both architectures read the same file.
  ASSERT_EQ(brimtest::run({BRIM_RENDER_TOOL, "--generate-demo", in, "--seconds", "1"}).exitCode, 0);
  for (const Build& build : kBuilds) {
    // The name is made a std::string so that == compares the text and not two pointers.
    const std::string dll = std::string(build.name) == "win64" ? "vst/Brimvolerant64.dll" : "vst/Brimvolerant32.dll";
    std::vector<uint8_t> rendered[2];
    for (int i = 0; i < 2; ++i) {
      const fs::path out = dir / (std::string(build.name) + (i ? "-vst3.wav" : "-vst.wav"));
      fs::remove(out);
      // Precision, block and distance are left to the renderer's defaults, the same for both
      // plug-ins. Wine is given the program by its Unix path, while the paths the renderer itself
      // opens are in Windows form.
      const std::vector<std::string> command = {
          BRIM_WINE, (fs::path(build.dir) / "tools/render/brimvolerant-render.exe").string(), "-q", "--plugin",
          i ? bundle(build) : windowsPath(fs::path(build.dir) / dll), "--format", "wav-float", windowsPath(in),
          windowsPath(out)};
      const brimtest::RunResult run = brimtest::run(command);
      ASSERT_EQ(run.exitCode, 0) << build.name << ":\n" << run.log();
      rendered[i] = brimtest::readBytes(out.string());
    }
    ASSERT_GT(rendered[0].size(), 100000u);
    EXPECT_EQ(brimtest::firstDifference(rendered[0], rendered[1]), -1) << build.name;
  }
}

#endif

}  // namespace
