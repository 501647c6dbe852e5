// brimvolerant-render run as a user runs it: its renders against the engine
// fed the same samples with the same seeds, and every error a user meets.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "RenderFiles.h"
#include "ToolRun.h"
#ifdef BRIM_WINE
#include "WinePrefix.h"
#endif

namespace rendertest {
namespace {

using brimtest::run;
using brimtest::RunResult;
using brimtest::ScratchDir;

// Paths set by the build, held as strings so they can go straight into the command lists.
const std::string kTool = BRIM_RENDER_TOOL;
const std::string kPlugin = BRIM_VST_PLUGIN;

struct RenderCase {
  const char* name;
  int format;
  int channels;
  int rate;
  int32_t block;
  int precision;
  float distance;
  const char* formatOption;  // --format, or empty
  int outFormat;             // what OUT must be
};

// GoogleTest finds this by argument type and prints the case's name. Without it a failure would
// show the struct as raw bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

// Container and encoding joined in one value, the form in which libsndfile reports a file's
// format, so a test can compare the whole value at once.
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int kFlac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int kFlac24 = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
constexpr int kAiff16 = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;

// Empty on purpose: it only ties the parameter type to the suite's name.
class RenderMatchesEngine : public testing::TestWithParam<RenderCase> {};

// Renders a generated file with the tool and compares every sample with what the engine gives in
// process for the same block size, precision and distance.
TEST_P(RenderMatchesEngine, BitForBit) {
  const RenderCase& c = GetParam();
  ScratchDir dir;
  // The names have no extension, so a file's type cannot be read off its name.
  const std::string in = dir.file("in"), out = dir.file("out"), expected = dir.file("expected");
  // Long enough for several 4096 blocks and a partial last one.
  writeFile(in, c.format, c.channels, c.rate, testSignal(c.channels, 20011, 7));
  // std::to_string writes six decimals, so 0.1f becomes "0.100000". The distances in the table
  // have at most two decimals, and reading the text back as a float gives the same value.
  std::vector<std::string> command = {kTool,         "--plugin",  kPlugin, "--distance", std::to_string(c.distance),
                                      "--block",     std::to_string(c.block), "--precision",
                                      std::to_string(c.precision), in, out};
  // An empty option leaves --format out, and OUT must then have the input's format. Otherwise the
  // pair goes in right after the program's name, ahead of the two paths that end the command.
  if (*c.formatOption != '\0') {
    command.insert(command.begin() + 1, {"--format", c.formatOption});
  }
  const RunResult result = run(command);
  // Fatal, because without a successful run there may be no OUT, and readFile would throw.
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");  // no progress bar when stderr is not a terminal

  const FileData rendered = readFile(out);
  EXPECT_EQ(rendered.info.format, c.outFormat);
  EXPECT_EQ(rendered.info.channels, c.channels);
  EXPECT_EQ(rendered.info.samplerate, c.rate);
  const FileData reference =
      engineRender(in, expected, c.outFormat, c.distance, c.block, c.precision, seedsFromSequence(freshGlibcRand()));
  // Fatal as well: the loop below uses one index for both vectors.
  ASSERT_EQ(rendered.samples.size(), reference.samples.size());
  size_t mismatches = 0, first = 0;
  for (size_t i = 0; i < reference.samples.size(); ++i) {
    // Exact comparison is meant, since both sides hold values as the output format stores them.
    // The counter goes up only on a difference, and its old value being 0 marks the first one, so
    // a bad render gives one message and not thousands.
    if (rendered.samples[i] != reference.samples[i] && mismatches++ == 0) {
      first = i;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "first at sample " << first << ": " << rendered.samples[first] << " vs "
                            << reference.samples[first];
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"expected", "in", "out"}));
}

// The first eight cases expect the input's format back, and the last two convert. Together they
// vary container, bit depth, channel count, rate, block size from 1 to 4096 and both precisions.
// The names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, RenderMatchesEngine,
    testing::Values(RenderCase{"wav16_stereo_block512", kWav16, 2, 44100, 512, 32, 0.5f, "", kWav16},
                    RenderCase{"wav24_mono_block1_48k", kWav24, 1, 48000, 1, 32, 1.0f, "", kWav24},
                    RenderCase{"wavfloat_stereo_block4096_96k", kWavFloat, 2, 96000, 4096, 32, 0.25f, "", kWavFloat},
                    RenderCase{"flac16_stereo_block4096", kFlac16, 2, 44100, 4096, 32, 0.75f, "", kFlac16},
                    RenderCase{"flac24_mono_block512_double", kFlac24, 1, 44100, 512, 64, 0.5f, "", kFlac24},
                    RenderCase{"wavfloat_stereo_block1_double", kWavFloat, 2, 22050, 1, 64, 1.0f, "", kWavFloat},
                    RenderCase{"wav16_mono_block4096_double", kWav16, 1, 32000, 4096, 64, 0.1f, "", kWav16},
                    RenderCase{"aiff16_stereo_block512", kAiff16, 2, 44100, 512, 32, 0.0f, "", kAiff16},
                    RenderCase{"wav16_to_flac24", kWav16, 2, 44100, 512, 32, 0.6f, "flac-24", kFlac24},
                    RenderCase{"wav24_to_float", kWav24, 1, 44100, 512, 32, 0.3f, "wav-float", kWavFloat}),
    [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// --- errors --------------------------------------------------------------

struct ErrorCase {
  // Also the test's name, and RenderErrors compares it with "output_is_a_folder", so that case
  // cannot be renamed here alone.
  const char* name;
  // Builds the command in the scratch folder; OUT is always dir/"out.wav".
  std::vector<std::string> (*command)(const ScratchDir& dir);
  const char* names;   // the file or value the message must name; "@/x" is x in the scratch folder
  const char* reason;  // part of the reason
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the tool is started.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A valid short stereo file, for the cases where something other than the input has to be the
// cause of the error.
std::string goodInput(const ScratchDir& dir) {
  const std::string in = dir.file("in.wav");
  writeFile(in, kWav16, 2, 44100, testSignal(2, 2000, 3));
  return in;
}

// The extra options go between -q and the two paths. OUT must stay last, because
// output_folder_missing replaces the last element of the returned command.
std::vector<std::string> renderWith(const ScratchDir& dir, const std::string& in, std::vector<std::string> extra) {
  std::vector<std::string> command = {kTool, "-q"};
  command.insert(command.end(), extra.begin(), extra.end());
  command.push_back(in);
  command.push_back(dir.file("out.wav"));
  return command;
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in ErrorCase.
// Each one also creates the files its case needs, so it has to be called before the tool is run.
const ErrorCase kErrors[] = {
    {"missing_input", [](const ScratchDir& d) { return renderWith(d, d.file("nothere.wav"), {"--plugin", kPlugin}); },
     "@/nothere.wav", "No such file"},
    {"input_not_audio",
     [](const ScratchDir& d) {
       // The name says WAV but the content is text, so the tool has to refuse it for what it
       // holds.
       writeText(d.file("notes.wav"), "these are words, not samples\n");
       return renderWith(d, d.file("notes.wav"), {"--plugin", kPlugin});
     },
     "@/notes.wav", "unsupported format"},
    {"input_is_a_folder",
     [](const ScratchDir& d) {
       std::filesystem::create_directory(d.path() / "folder.wav");
       return renderWith(d, d.file("folder.wav"), {"--plugin", kPlugin});
     },
     "@/folder.wav", "cannot open: is a folder"},
    {"three_channels",
     [](const ScratchDir& d) {
       // Three channels is one more than the renderer is expected to take. The file itself is
       // valid, so the channel count is the only thing to complain about.
       writeFile(d.file("three.wav"), kWav16, 3, 44100, testSignal(3, 500, 1));
       return renderWith(d, d.file("three.wav"), {"--plugin", kPlugin});
     },
     "@/three.wav", "3 channels"},
    {"distance_not_a_number",
     [](const ScratchDir& d) { return renderWith(d, goodInput(d), {"--plugin", kPlugin, "--distance", "loud"}); },
     "--distance 'loud'", "not a number"},
    {"distance_trailing_text",
     [](const ScratchDir& d) { return renderWith(d, goodInput(d), {"--plugin", kPlugin, "--distance", "0.5x"}); },
     "--distance '0.5x'", "not a number"},
    {"distance_nan",
     [](const ScratchDir& d) { return renderWith(d, goodInput(d), {"--plugin", kPlugin, "--distance", "nan"}); },
     "--distance 'nan'", "not a number"},
    {"block_zero", [](const ScratchDir& d) { return renderWith(d, goodInput(d), {"--plugin", kPlugin, "--block", "0"}); },
     "--block '0'", "between 1 and"},
    {"plugin_is_text",
     [](const ScratchDir& d) {
       writeText(d.file("fake.so"), "not a library");
       return renderWith(d, goodInput(d), {"--plugin", d.file("fake.so")});
     },
     "@/fake.so", "cannot load library"},
    {"plugin_missing",
     [](const ScratchDir& d) { return renderWith(d, goodInput(d), {"--plugin", d.file("gone.so")}); },
     "@/gone.so", "cannot load library"},
    {"plugin_without_entry",
     [](const ScratchDir& d) { return renderWith(d, goodInput(d), {"--plugin", BRIM_FIXTURE_NO_ENTRY}); },
     BRIM_FIXTURE_NO_ENTRY, "no VSTPluginMain or main entry"},
    {"plugin_wrong_magic",
     [](const ScratchDir& d) { return renderWith(d, goodInput(d), {"--plugin", BRIM_FIXTURE_WRONG_MAGIC}); },
     BRIM_FIXTURE_WRONG_MAGIC, "wrong magic"},
    {"unknown_output_format",
     [](const ScratchDir& d) { return renderWith(d, goodInput(d), {"--plugin", kPlugin, "--format", "mp9"}); },
     "@/out.wav", "unknown output format"},
    {"output_folder_missing",
     [](const ScratchDir& d) {
       std::vector<std::string> c = renderWith(d, goodInput(d), {"--plugin", kPlugin});
       // None of these parent folders exists, so the output cannot be created even though input
       // and plug-in are good.
       c.back() = d.file("no/such/folder/out.wav");
       return c;
     },
     "@/no/such/folder/out.wav", "No such file"},
    {"output_is_a_folder",
     [](const ScratchDir& d) {
       std::filesystem::create_directory(d.path() / "out.wav");
       return renderWith(d, goodInput(d), {"--plugin", kPlugin});
     },
     "@/out.wav", "directory"},
    {"response_folder_missing",
     [](const ScratchDir& d) {
       // Built by hand because this mode takes neither IN nor OUT, which renderWith would add.
       return std::vector<std::string>{kTool, "--plugin", kPlugin, "--response", d.file("none/r.svg")};
     },
     "@/none/r.svg", "No such file"},
};

class RenderErrors : public testing::TestWithParam<ErrorCase> {};

// Runs each case's command and checks the exit code, the single line on stderr and that the folder
// is the same afterwards.
TEST_P(RenderErrors, OneLineExitTwoNothingLeftBehind) {
  const ErrorCase& c = GetParam();
  ScratchDir dir;
  // An OUT from an earlier run must survive a failed one untouched.
  const std::string out = dir.file("out.wav");
  // Here out.wav is itself a directory, made by the case's command function, so there is no
  // earlier file to write or to read back.
  const bool outIsFolder = std::string(c.name) == "output_is_a_folder";
  const std::vector<std::string> command = c.command(dir);
  if (!outIsFolder) {
    writeText(out, "earlier render");
  }
  // Taken after the command function and the earlier OUT have put their files in place. Taken
  // sooner, those files would count as left behind by the tool.
  const std::vector<std::string> before = dir.entries();
  const RunResult result = run(command);
  EXPECT_EQ(result.exitCode, 2);
  const std::string names = c.names;
  // "@/out.wav" becomes the full path of out.wav in the scratch folder, which is not known when
  // the table is built. Other values, such as "--block '0'", are searched for as they stand.
  const std::string named = names.rfind("@/", 0) == 0 ? dir.file(names.substr(2)) : names;
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(result.err.rfind("brimvolerant-render: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
  // Exactly one newline means the whole message is one line, with no usage text or second error
  // after it.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(dir.entries(), before);  // no temporary file left over, nothing new
  if (!outIsFolder) {
    std::ifstream kept(out);
    // The listing above shows names, not contents, so an OUT that was emptied or rewritten is
    // caught only here.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier render");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderErrors, testing::ValuesIn(kErrors),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(RenderOutput, NewFileGetsTheUsualPermissions) {
  ScratchDir dir;
  // The child process inherits the mask, so it is fixed for the run: 0666 without 022 is the 0644
  // expected below. A file made by mkstemp and merely renamed would have 0600 and fail.
  const mode_t mask = umask(022);
  const RunResult result = run(renderWith(dir, goodInput(dir), {"--plugin", kPlugin}));
  // Restored before the assertion, which returns from the test on failure and would leave the
  // changed mask to later tests.
  umask(mask);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto perms = std::filesystem::status(dir.file("out.wav")).permissions();
  EXPECT_EQ(perms, std::filesystem::perms(0644));
}

TEST(DemoSignal, IsAFewSecondsOfStereoAndTheSameEveryTime) {
  ScratchDir dir;
  // Two separate processes, so the equality below shows that the signal does not depend on
  // anything that changes from run to run.
  for (const char* name : {"a.wav", "b.wav"}) {
    const RunResult result = run({kTool, "--generate-demo", dir.file(name), "--seconds", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  const FileData a = readFile(dir.file("a.wav")), b = readFile(dir.file("b.wav"));
  EXPECT_EQ(a.info.channels, 2);
  EXPECT_EQ(a.info.samplerate, 44100);
  // Three seconds at 44100 Hz are 132300 frames.
  EXPECT_EQ(a.info.frames, 3 * 44100);
  EXPECT_EQ(a.samples, b.samples);
  double peak = 0.0;
  for (double s : a.samples) peak = std::max(peak, std::abs(s));
  // The demo must be clearly audible and yet stay below full scale.
  EXPECT_GT(peak, 0.3);
  EXPECT_LT(peak, 1.0);
}

#ifdef BRIM_WINE
// --- the Windows programs under Wine ----------------------------------------

struct WineCase {
  // There is no output format here: these cases leave --format out and expect the input's format
  // back.
  const char* name;
  const char* program;
  const char* plugin;
  int format;
  int channels;
  int32_t block;
  int precision;
};

void PrintTo(const WineCase& c, std::ostream* os) { *os << c.name; }

// Wine maps drive Z: to the root of the Unix file system by default, so "/tmp/in.wav" becomes
// "Z:/tmp/in.wav". Windows file calls accept the forward slashes.
std::string windowsPath(const std::string& path) { return "Z:" + path; }

// The comma expression makes the call part of a variable's initialization, so the prefix is chosen
// during static initialization, before the tests start Wine.
const bool kWinePrefixUsed = (brimtest::useTestWinePrefix(), true);

class WineRenderMatchesEngine : public testing::TestWithParam<WineCase> {};

// Each architecture's program through its own DLL gives the engine's samples
// for the seeds a fresh Windows thread's rand() gives (41, 18467, ...).
TEST_P(WineRenderMatchesEngine, BitForBit) {
  const WineCase& c = GetParam();
  ScratchDir dir;
  const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
  // 9001 frames do not divide evenly into blocks: at 4096 the last one has 809 frames, at 512 it
  // has 297.
  writeFile(in, c.format, c.channels, 48000, testSignal(c.channels, 9001, 11));
  const RunResult result =
      run({BRIM_WINE, c.program, "-q", "--plugin", windowsPath(c.plugin), "--distance", "0.7", "--block",
           std::to_string(c.block), "--precision", std::to_string(c.precision), windowsPath(in), windowsPath(out)});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const FileData rendered = readFile(out);
  EXPECT_EQ(rendered.info.format, c.format);
  const FileData reference = engineRender(in, dir.file("expected.wav"), c.format, 0.7f, c.block, c.precision,
                                          seedsFromSequence(freshMsvcrtRand()));
  ASSERT_EQ(rendered.samples.size(), reference.samples.size());
  // Compared as a plain bool, so a failure does not print the vectors' contents.
  EXPECT_TRUE(rendered.samples == reference.samples);
}

// Both architectures go through the same three shapes: 16-bit stereo, 24-bit mono one frame at a
// time, and float stereo in double precision.
INSTANTIATE_TEST_SUITE_P(
    Builds, WineRenderMatchesEngine,
    testing::Values(WineCase{"win64_wav16_stereo", BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN, kWav16, 2, 512, 32},
                    WineCase{"win64_wav24_mono_block1", BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN, kWav24, 1, 1, 32},
                    WineCase{"win64_float_double", BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN, kWavFloat, 2, 4096, 64},
                    WineCase{"win32_wav16_stereo", BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN, kWav16, 2, 512, 32},
                    WineCase{"win32_wav24_mono_block1", BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN, kWav24, 1, 1, 32},
                    WineCase{"win32_float_double", BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN, kWavFloat, 2, 4096, 64}),
    [](const testing::TestParamInfo<WineCase>& info) { return std::string(info.param.name); });

// Installed as dist/win64/brimvolerant-render.exe beside dist/Brimvolerant64.dll
// (and the same for win32): the program finds its plug-in one folder up.
TEST(WineRender, FindsTheInstalledPluginAndFailsCleanly) {
  for (const auto& [program, plugin, folder] :
       {std::tuple{BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN, "win64"}, std::tuple{BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN, "win32"}}) {
    // A new folder for each architecture, so neither can find the other's plug-in or output.
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / folder);
    const std::string installed = (dir.path() / folder / "brimvolerant-render.exe").string();
    std::filesystem::copy_file(program, installed);
    // Keeps the DLL's own file name and puts it one level above the program. The runs below pass
    // no --plugin, so the program has to find it there.
    std::filesystem::copy_file(plugin, dir.path() / std::filesystem::path(plugin).filename());
    const std::string in = dir.file("in.wav");
    writeFile(in, kWavFloat, 2, 44100, testSignal(2, 3000, 5));
    const RunResult good = run({BRIM_WINE, installed, "-q", windowsPath(in), windowsPath(dir.file("out.wav"))});
    EXPECT_EQ(good.exitCode, 0) << folder << ": " << good.err;
    EXPECT_EQ(readFile(dir.file("out.wav")).info.frames, 3000);

    const RunResult bad = run({BRIM_WINE, installed, "-q", windowsPath(dir.file("missing.wav")),
                               windowsPath(dir.file("never.wav"))});
    EXPECT_EQ(bad.exitCode, 2) << folder;
    EXPECT_NE(bad.err.find("missing.wav: cannot open"), std::string::npos) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("never.wav")));
    // These programs are expected to refuse flac as an output format, with the same exit code as
    // for a missing input.
    const RunResult flac = run({BRIM_WINE, installed, "-q", "--format", "flac", windowsPath(in),
                                windowsPath(dir.file("never.wav"))});
    EXPECT_EQ(flac.exitCode, 2) << folder;
    EXPECT_NE(flac.err.find("unknown output format"), std::string::npos) << flac.err;
    // The two failed runs must have added nothing. The comparison depends on order, with the DLL's
    // name ahead of the lower-case ones.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{std::string(std::filesystem::path(plugin).filename()),
                                                       "in.wav", "out.wav", folder}));
  }
}
#endif

}  // namespace
}  // namespace rendertest
