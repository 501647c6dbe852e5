// brimvolerant-render through the LV2 bundle, against its render through the
// VST module: the same options give the same samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RenderFiles.h"
#include "ToolRun.h"

namespace lv2test {
namespace {

using brimtest::run;
using brimtest::RunResult;
using brimtest::ScratchDir;

// One row of the comparison. The block size and distance stay text because they go straight onto
// the tool's command line; format, channels and rate describe the input file written for it.
struct RenderCase {
  const char* name;
  int format;
  int channels;
  int rate;
  const char* block;
  const char* distance;
  const char* formatOption;  // --format, or empty
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class Lv2Render : public testing::TestWithParam<RenderCase> {};

// Renders one input file twice with the same options. The two command lines differ in the plug-in
// path and the output path alone, so a difference in the samples comes from the route through the
// plug-in.
TEST_P(Lv2Render, SameAsVstRender) {
  const RenderCase& c = GetParam();
  ScratchDir dir;
  const std::string in = dir.file("in"), viaVst = dir.file("vst"), viaLv2 = dir.file("lv2");
  rendertest::writeFile(in, c.format, c.channels, c.rate,
                        rendertest::testSignal(c.channels, 9001, 21));
  auto command = [&](const std::string& plugin, const std::string& out) {
    std::vector<std::string> args = {BRIM_RENDER_TOOL, "--plugin", plugin, "--distance", c.distance,
                                     "--block",        c.block,    in,     out};
    // An empty option leaves --format off the command line. Otherwise the pair goes in right after
    // the tool's path, giving the tool, --format, aiff-24, --plugin and so on.
    if (*c.formatOption != '\0') args.insert(args.begin() + 1, {"--format", c.formatOption});
    return args;
  };
  const RunResult vst = run(command(BRIM_VST_PLUGIN, viaVst));
  // Stops here on a failed render, since the output file read further down may then not exist.
  ASSERT_EQ(vst.exitCode, 0) << vst.err;
  const RunResult lv2 = run(command(BRIM_LV2_BUNDLE, viaLv2));
  ASSERT_EQ(lv2.exitCode, 0) << lv2.err;
  // The LV2 run must also be silent on the error stream; the VST run is not held to that.
  EXPECT_EQ(lv2.err, "");

  const rendertest::FileData a = rendertest::readFile(viaVst), b = rendertest::readFile(viaLv2);
  EXPECT_EQ(a.info.format, b.info.format);
  EXPECT_EQ(a.info.channels, b.info.channels);
  EXPECT_EQ(a.info.samplerate, b.info.samplerate);
  // Fatal, because the loop below indexes b's samples by a's count.
  ASSERT_EQ(a.samples.size(), b.samples.size());
  // Counting gives one failure with a total instead of one per sample. The comparison is exact,
  // with no tolerance.
  size_t mismatches = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) mismatches += a.samples[i] != b.samples[i];
  EXPECT_EQ(mismatches, 0u);
}

// Between them the cases take 16-bit, 24-bit and float input, mono and stereo, and blocks of 1,
// 512 and 4096. The last one also asks for an output format unlike its input.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lv2Render,
    testing::Values(RenderCase{"wav16_stereo_44100_block512", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2,
                               44100, "512", "0.5", ""},
                    RenderCase{"flac24_mono_48000_block1", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1,
                               48000, "1", "1", ""},
                    RenderCase{"float_stereo_96000_block4096_to_aiff",
                               SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 96000, "4096", "0.25",
                               "aiff-24"}));

struct ErrorCase {
  const char* name;
  // An argument that starts with @ names something in the scratch directory, whose path is not
  // known yet when the cases are built.
  std::vector<std::string> extra;  // before IN OUT
  // Looked for as a substring of the error output, so it may leave out the scratch path in front
  // and varying detail behind.
  const char* reason;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Lv2RenderError : public testing::TestWithParam<ErrorCase> {};

// One line naming the bundle and the reason, exit 2, and no file left.
TEST_P(Lv2RenderError, OneLineAndNoOutput) {
  const ErrorCase& c = GetParam();
  ScratchDir dir;
  const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
  rendertest::writeFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100,
                        rendertest::testSignal(2, 100, 1));
  // Bundles a user may have lying about: empty, unreadable, without its binary.
  std::filesystem::create_directory(dir.file("empty.lv2"));
  std::filesystem::create_directory(dir.file("broken.lv2"));
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // tool runs.
  std::ofstream(dir.file("broken.lv2/manifest.ttl")) << "not turtle <\n";
  std::filesystem::create_directory(dir.file("nobinary.lv2"));
  std::filesystem::copy_file(BRIM_LV2_BUNDLE "/" BRIM_LV2_TTL,
                             dir.file("nobinary.lv2/" BRIM_LV2_TTL));
  {
    // This stream hides the outer `in`, the input path; the braces end it before that path is used
    // again.
    std::ifstream in(BRIM_LV2_BUNDLE "/manifest.ttl");
    std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string binary = std::filesystem::path(BRIM_LV2_BINARY).filename().string();
    // Renames the first mention of the binary, so the manifest points at a file the bundle lacks.
    // Were the name not in the manifest, find would give npos and replace would throw
    // std::out_of_range, ending the test.
    manifest.replace(manifest.find(binary), binary.size(), "missing.so");
    std::ofstream(dir.file("nobinary.lv2/manifest.ttl")) << manifest;
  }
  std::vector<std::string> args = {BRIM_RENDER_TOOL};
  // Taken by value, since the parameter is const and the argument may be rewritten: "@empty.lv2"
  // becomes the full path of empty.lv2 in the scratch directory.
  for (std::string arg : c.extra) {
    if (arg.rfind("@", 0) == 0) arg = dir.file(arg.substr(1));
    args.push_back(arg);
  }
  args.push_back(in);
  args.push_back(out);
  const RunResult result = run(args);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  // The absence of out.wav from this list is what proves that no output was left. Vectors compare
  // in order, so the names stand in the order entries() gives them.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"broken.lv2", "empty.lv2", "in.wav", "nobinary.lv2"}));
}

// The 64-bit case uses the real bundle, as the refusal has to come from the precision and not from
// a damaged bundle. Two reasons stop just after an opening bracket or "error: ", leaving the
// detail that follows unchecked.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lv2RenderError,
    testing::Values(ErrorCase{"precision64",
                              {"--plugin", BRIM_LV2_BUNDLE, "--precision", "64"},
                              BRIM_LV2_BUNDLE ": an LV2 plug-in processes 32-bit samples only"},
                    ErrorCase{"missing_bundle",
                              {"--plugin", "@missing.lv2"},
                              "missing.lv2: no such LV2 bundle"},
                    ErrorCase{"no_manifest",
                              {"--plugin", "@empty.lv2"},
                              "empty.lv2: not an LV2 bundle: no manifest.ttl"},
                    ErrorCase{"broken_manifest",
                              {"--plugin", "@broken.lv2"},
                              "broken.lv2: no LV2 plug-in in the bundle (error: "},
                    ErrorCase{"missing_binary",
                              {"--plugin", "@nobinary.lv2"},
                              "nobinary.lv2: the plug-in could not be instantiated ("}));

}  // namespace
}  // namespace lv2test
