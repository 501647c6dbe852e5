// brimvolerant-render run as a user runs it: its renders against the engine
// fed the same samples with the same seeds, and every error a user meets.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "BrimvolerantIdentity.h"
#include "RenderFiles.h"
#include "ToolRun.h"
#ifdef BRIM_WINE
#include "WinePrefix.h"
#endif

namespace rendertest {
namespace {

using brimtest::RunSettings;
using brimtest::entriesOf;
using brimtest::runOnTerminal;

using brimtest::run;
using brimtest::RunResult;
using brimtest::ScratchDir;

// The build passes both paths in as macros. They are held as std::string so that they can stand in
// the argument vectors given to run() and be read by the captureless lambdas of the error table
// further down.
const std::string kTool = BRIM_RENDER_TOOL;
const std::string kPlugin = BRIM_VST_PLUGIN;

// One row of the bit-for-bit table: how IN is encoded, the options given to the tool, and the
// format expected back. The same distance, block and precision also go to engineRender, so a row
// cannot ask the tool for one thing and the reference for another.
struct RenderCase {
  const char* name;
  int format;
  int channels;
  int rate;
  int32_t block;
  int precision;
  float distance;
  // An empty string leaves --format off the command line. The container then comes from OUT's
  // extension, and the test expects a note on stderr if the encoding had to change.
  const char* formatOption;  // --format, or empty
  int outFormat;             // what OUT must be
};

// googletest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of a dump of the struct's bytes, so it has to stay in the same namespace as the
// type.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

// Drops the folders from a path, "in/a.wav" giving "a.wav", because the folder listings compared
// in these tests hold bare names.
std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// libsndfile's format value is a container ORed with an encoding. SF_FORMAT_SUBMASK takes the
// encoding back out, which is how the test below tells a change of encoding from a mere change of
// container.
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int kFlac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int kFlac24 = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
constexpr int kAiff16 = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
constexpr int kVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;

// The fixture holds no state: each run of the test makes its own ScratchDir, so the cases share no
// files and can run in any order.
class RenderMatchesEngine : public testing::TestWithParam<RenderCase> {};

// Renders IN through the tool as a separate process, then has engineRender process the same file
// in this one with the seeds a fresh process's rand() would give, and compares sample by sample
// with no tolerance.
TEST_P(RenderMatchesEngine, BitForBit) {
  const RenderCase& c = GetParam();
  ScratchDir dir;
  // OUT's extension is made from the expected format, so in the rows with a --format option the
  // option and the extension name the same container. Disagreement between the two is tested in
  // OutputContainer.
  const std::string in = dir.file("in" + extensionOf(c.format)), out = dir.file("out" + extensionOf(c.outFormat));
  // Long enough for several 4096 blocks and a partial last one.
  writeFile(in, c.format, c.channels, c.rate, testSignal(c.channels, 20011, 7));
  // std::to_string writes six decimals, enough for the distances in the table: 0.1f becomes
  // "0.100000", whose nearest float is 0.1f again. A distance needing more digits would reach the
  // tool rounded while engineRender gets the exact float, and the samples could differ.
  std::vector<std::string> command = {kTool,         "--plugin",  kPlugin, "--distance", std::to_string(c.distance),
                                      "--block",     std::to_string(c.block), "--precision",
                                      std::to_string(c.precision), in, out};
  if (*c.formatOption != '\0') {
    // Inserting at begin() + 1 puts the option straight after the program's name, which leaves IN
    // and OUT as the last two arguments.
    command.insert(command.begin() + 1, {"--format", c.formatOption});
  }
  const RunResult result = run(command);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // No progress bar when stderr is not a terminal: the report alone, after
  // the note on a changed encoding.
  const bool changed = *c.formatOption == '\0' && (c.outFormat & SF_FORMAT_SUBMASK) != (c.format & SF_FORMAT_SUBMASK);
  // rfind with position 0 can match only at the start, so this checks that the message begins with
  // the program's name and OUT.
  EXPECT_EQ(result.err.rfind("brimvolerant-render: " + out + ": ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(" dBFS, "), std::string::npos) << result.err;
  // For example, mp3_to_wav16 has no --format and goes from MPEG Layer III to 16 bit PCM, so it
  // gives the note and the report, two lines. vorbis_mono_to_wav24 also changes encoding but asks
  // for it with --format, so it gives the report alone.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), changed ? 2 : 1) << result.err;

  const FileData rendered = readFile(out);
  EXPECT_EQ(rendered.info.format, c.outFormat);
  EXPECT_EQ(rendered.info.channels, c.channels);
  EXPECT_EQ(rendered.info.samplerate, c.rate);
  // The reference starts from the file and not from the generated signal: MP3 and Vorbis are
  // lossy, so what the tool reads from IN differs from what testSignal made. The expected output
  // format is passed as well, so that both sides are compared in the same encoding.
  const FileData reference =
      engineRender(in, c.outFormat, c.distance, c.block, c.precision, seedsFromSequence(freshGlibcRand()));
  // This has to be an ASSERT, since the loop below indexes both vectors with the same i and would
  // run past the end of a shorter render.
  ASSERT_EQ(rendered.samples.size(), reference.samples.size());
  size_t mismatches = 0, first = 0;
  for (size_t i = 0; i < reference.samples.size(); ++i) {
    // The counter is raised only when two samples differ, because && stops at the first false
    // part. With differences at 5 and 9, the count is 0 at index 5, so first becomes 5; at 9 it is
    // already 1 and first stays. The failure message thus gives the total and the earliest
    // position.
    if (rendered.samples[i] != reference.samples[i] && mismatches++ == 0) {
      first = i;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "first at sample " << first << ": " << rendered.samples[first] << " vs "
                            << reference.samples[first];
  // The listing must hold exactly IN and OUT, which also shows that no temporary file was left
  // beside them.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{fileNameOf(in), fileNameOf(out)}));
}

// The rows mix block sizes 1, 512 and 4096 with both precisions, mono and stereo, and rates from
// 22050 to 96000 Hz. Neither 512 nor 4096 divides the 20011 frames: 512 leaves a last block of 43,
// 4096 one of 3627. The names become test names, so they must be unique and hold only letters,
// digits and underscores.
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
                    RenderCase{"wav24_to_float", kWav24, 1, 44100, 512, 32, 0.3f, "wav-float", kWavFloat},
                    RenderCase{"mp3_to_wav16", kMp3, 2, 44100, 512, 32, 0.5f, "", kWav16},
                    RenderCase{"vorbis_mono_to_wav24", kVorbis, 1, 48000, 512, 64, 0.9f, "wav-24", kWav24}),
    [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// --- the output format -----------------------------------------------------

struct ContainerCase {
  // Also the test's name, through the lambda at the end of the table, so the same limits on its
  // characters hold.
  const char* name;
  int inFormat;
  // The extension is what most rows test. It is looked at without regard to case (x.AIFF), and it
  // may be unknown (x.xyz) or absent (plain), in which case the input's own format is used.
  const char* outName;  // OUT in the scratch folder
  const char* formatOption;
  int outFormat;
  // Holds only the part after "brimvolerant-render: OUT: " and without the newline; the test adds
  // both. An empty note demands an empty stderr, not merely the absence of a known text.
  const char* note;  // on stderr, or empty
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class OutputContainer : public testing::TestWithParam<ContainerCase> {};

// Renders a short file to a name whose extension may disagree with the input, then reads the
// format back from the file itself. What counts is thus what was written, whatever the name says.
TEST_P(OutputContainer, FollowsTheExtensionUnlessFormatSaysOtherwise) {
  const ContainerCase& c = GetParam();
  ScratchDir dir;
  const std::string in = dir.file("in" + extensionOf(c.inFormat)), out = dir.file(c.outName);
  writeFile(in, c.inFormat, 2, 44100, testSignal(2, 3000, 2));
  // -q silences the report but not the note on a changed or guessed format, so stderr can be
  // compared as a whole below.
  std::vector<std::string> command = {kTool, "-q", "--plugin", kPlugin, in, out};
  if (*c.formatOption != '\0') {
    command.insert(command.begin() + 1, {"--format", c.formatOption});
  }
  const RunResult result = run(command);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(out).info.format, c.outFormat);
  if (*c.note == '\0') {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_EQ(result.err, "brimvolerant-render: " + out + ": " + c.note + "\n");
  }
}

// The same value as kFlac24, under a name that tells why the row expects it: FLAC holds integer
// samples only, so 32 bit float input comes down to 24 bits.
constexpr int kFloatFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
// The order of choice shows in the rows: --format wins over the extension, and the extension over
// the input's container. The encoding is kept where the new container can hold it, so 24 bit WAV
// asked for as plain "flac" gives 24 bit FLAC. Otherwise float becomes 24 bit and the lossy MP3
// and Vorbis inputs become 16 bit, with a note if --format did not ask for it.
INSTANTIATE_TEST_SUITE_P(
    Extensions, OutputContainer,
    testing::Values(ContainerCase{"wav_to_flac", kWav16, "x.flac", "", kFlac16, ""},
                    ContainerCase{"flac_to_wav", kFlac24, "x.wav", "", kWav24, ""},
                    ContainerCase{"float_wav_to_flac_takes_24_bits", kWavFloat, "x.flac", "", kFloatFlac,
                                  "flac cannot hold 32 bit float: written as Signed 24 bit PCM"},
                    ContainerCase{"mp3_to_wav_takes_16_bits", kMp3, "x.wav", "", kWav16,
                                  "wav cannot hold MPEG Layer III: written as Signed 16 bit PCM"},
                    ContainerCase{"vorbis_to_aiff_takes_16_bits", kVorbis, "x.aiff", "", kAiff16,
                                  "aiff cannot hold Vorbis: written as Signed 16 bit PCM"},
                    ContainerCase{"mp3_to_flac_takes_16_bits", kMp3, "x.flac", "", kFlac16,
                                  "flac cannot hold MPEG Layer III: written as Signed 16 bit PCM"},
                    ContainerCase{"mp3_format_says_24_bits", kMp3, "x.wav", "wav-24", kWav24, ""},
                    ContainerCase{"mp3_out", kWav16, "x.mp3", "", kMp3, ""},
                    ContainerCase{"mp3_format_without_extension", kWav24, "x.bin", "mp3", kMp3, ""},
                    ContainerCase{"mp3_to_unknown_extension_stays_mp3", kMp3, "x.xyz", "", kMp3,
                                  "unknown extension '.xyz': written in the input's format (mp3)"},
                    ContainerCase{"upper_case_aiff", kWav16, "x.AIFF", "", kAiff16, ""},
                    ContainerCase{"aif", kFlac16, "x.aif", "", kAiff16, ""},
                    ContainerCase{"ogg", kWav16, "x.ogg", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS, ""},
                    ContainerCase{"au", kWav24, "x.au", "", SF_FORMAT_AU | SF_FORMAT_PCM_24, ""},
                    ContainerCase{"caf", kWav16, "x.caf", "", SF_FORMAT_CAF | SF_FORMAT_PCM_16, ""},
                    ContainerCase{"format_overrides_extension", kWav16, "x.flac", "wav-24", kWav24, ""},
                    ContainerCase{"format_without_encoding", kWav24, "x.wav", "flac", kFlac24, ""},
                    ContainerCase{"unknown_extension_keeps_input", kFlac16, "x.xyz", "", kFlac16,
                                  "unknown extension '.xyz': written in the input's format (flac)"},
                    ContainerCase{"no_extension_keeps_input", kWav24, "plain", "", kWav24,
                                  "no extension: written in the input's format (wav)"}),
    [](const testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

// The demo generator picks its container by extension as a render does, with 16 bit samples in all
// three cases. A tenth of a second is enough, as only the format is looked at.
TEST(DemoSignal, TakesTheContainerOfItsName) {
  ScratchDir dir;
  for (const auto& [name, format] : {std::pair{"d.flac", kFlac16}, std::pair{"d.aiff", kAiff16},
                                     std::pair{"d.wav", kWav16}}) {
    const RunResult result = run({kTool, "--generate-demo", dir.file(name), "--seconds", "0.1"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(dir.file(name)).info.format, format) << name;
  }
}

// --- integer output: rounding, saturation, dither ---------------------------

// At distance 0 and 44.1 kHz every output sample is the input sample of the
// frame before, so the rendered integers show the conversion alone.
constexpr int32_t kMax = 0x7FFFFFFF, kMin = -0x7FFFFFFF;  // the format's own limits
// Markers, not amounts: full scale in LSB depends on the width, 32768 at 16 bits and 8388608 at
// 24. lsbInput recognises these two values and writes exactly +1.0 or -1.0 for them.
constexpr double kMaxLsb = 1e300, kMinLsb = -1e300;        // full scale, +1.0 and -1.0

// One table serves both widths, so inputs are given in LSB and limits by marker. lsbInput and
// expectedLevel turn a row into real numbers for a given count of bits.
struct LsbCase {
  double lsb;  // the input, in units of the output's least significant bit
  // kMax and kMin stand for the highest and lowest value of whichever width is being tested; other
  // values are taken as they are.
  int32_t expected;
};

// The halves pin down rounding to even: 0.5 goes to 0, while 1.5 and 2.5 both go to 2, and the
// same below zero. The values 7.49 and 7.51 check the two sides of a tie. 1e9 LSB is far beyond
// full scale at either width and must stop at the limit instead of wrapping round.
const LsbCase kLsbCases[] = {
    {-0.3, 0},  {0.3, 0},   {0.6, 1},   {-0.6, -1}, {0.5, 0},     {1.5, 2},     {-0.5, 0},      {-1.5, -2},
    {2.5, 2},   {-2.5, -2}, {7.49, 7},  {7.51, 8},  {-7.51, -8},  {1e9, kMax},  {-1e9, kMin},   {kMaxLsb, kMax},
    {kMinLsb, kMin},
};

// Builds the input for one width: a lead-in frame, the cases in table order, and a closing frame.
// Case i therefore sits at index i + 1 here and at i + 2 in the render.
std::vector<float> lsbInput(int bits) {
  // One frame of lead-in, then each case; the render shifts them by one frame.
  std::vector<float> samples = {0.5f};
  for (const LsbCase& c : kLsbCases) {
    // At 16 bits ldexp gives 32768, so 0.6 LSB becomes 0.6 / 32768. Dividing by a power of two
    // changes only the exponent, so 0.5, 1.5 and 2.5 LSB are still exact ties after the cast to
    // float; otherwise the rounding of ties would not be tested.
    const double value = c.lsb == kMaxLsb ? 1.0 : c.lsb == kMinLsb ? -1.0 : c.lsb / std::ldexp(1.0, bits - 1);
    samples.push_back(static_cast<float>(value));
  }
  // Because the render comes out one frame late and keeps the input's length, the last frame of
  // the input is lost. This extra frame is the one lost, so the last case still reaches the
  // output.
  samples.push_back(0.5f);
  return samples;
}

// Turns the markers into the width's own limits: 32767 and -32768 at 16 bits, 8388607 and -8388608
// at 24. The lower limit is one further from zero, hence -max - 1.
int32_t expectedLevel(const LsbCase& c, int bits) {
  const int32_t max = static_cast<int32_t>(std::ldexp(1.0, bits - 1) - 1.0);
  return c.expected == kMax ? max : c.expected == kMin ? -max - 1 : c.expected;
}

// Runs the program on the LSB cases and checks every integer; the count of
// saturated samples goes to the report.
void checkLsbTable(const std::vector<std::string>& program, const std::string& dirPrefix, const ScratchDir& dir,
                   int bits) {
  // These are paths as this process sees them. The prefix is added only to the arguments of the
  // program under test, empty for the Linux tool and "Z:" for the Windows programs under Wine.
  const std::string in = dir.file("lsb.wav"), out = dir.file("lsb-out.wav");
  writeFile(in, kWavFloat, 1, 44100, lsbInput(bits), false);
  std::vector<std::string> command = program;
  // The options come after whatever the caller put in program, which may already be several words,
  // such as Wine, the program and its plug-in.
  command.insert(command.end(), {"-q", "--distance", "0", "--format", "wav-" + std::to_string(bits),
                                 dirPrefix + in, dirPrefix + out});
  const RunResult result = run(command);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const FileData rendered = readFile(out);
  // The 17 cases and the two frames around them make 19 samples. The exact length is asserted
  // first because the loop reads up to index 18, the last one.
  ASSERT_EQ(rendered.samples.size(), std::size(kLsbCases) + 2);
  for (size_t i = 0; i < std::size(kLsbCases); ++i) {
    // readFile gives samples relative to full scale, so multiplying by 32768 or 8388608 brings
    // back the stored integer exactly. The offset of 2 is one frame of lead-in and one of delay.
    const double level = rendered.samples[i + 2] * std::ldexp(1.0, bits - 1);
    EXPECT_EQ(level, expectedLevel(kLsbCases[i], bits)) << bits << "-bit, " << kLsbCases[i].lsb << " LSB";
  }
}

// 16 and 24 bits share the table, but each gets its own scratch folder, since checkLsbTable uses
// fixed file names.
TEST(IntegerOutput, RoundsToNearestAndSaturates) {
  for (int bits : {16, 24}) {
    ScratchDir dir;
    checkLsbTable({kTool, "--plugin", kPlugin}, "", dir, bits);
  }
}

// The report after a render: duration, rate, peak, samples clipped, speed.
TEST(IntegerOutput, ReportCountsTheClippedSamples) {
  ScratchDir dir;
  const std::string in = dir.file("lsb.wav"), out = dir.file("lsb-out.wav");
  // The same input as the 16 bit table check, so the clipped samples can be counted from the
  // table's rows.
  writeFile(in, kWavFloat, 1, 44100, lsbInput(16), false);
  const RunResult result = run({kTool, "--plugin", kPlugin, "--distance", "0", "--format", "wav-16", in, out});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // +1e9 and -1e9 LSB, and +1.0, which 16 bits cannot hold; -1.0 they can.
  const std::string prefix = "brimvolerant-render: " + out + ": 0.00 s at 44100 Hz, peak +89.7 dBFS, "
                             "3 samples clipped at 16 bits, ";
  // The peak is that of the 1e9 LSB sample before clipping: 1e9 / 32768 is about 30518 times full
  // scale, and 20 log10 of that is 89.7 dB. Nineteen frames at 44100 Hz last under half a
  // millisecond, shown as 0.00 s. The speed varies from run to run, so only the text up to it is
  // compared.
  EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
  EXPECT_NE(result.err.find("x real time\n"), std::string::npos) << result.err;
  // Without --format the output keeps the input's float encoding, which can hold values above full
  // scale. The peak is the same as before, but nothing is clipped.
  const RunResult floatOut = run({kTool, "--plugin", kPlugin, "--distance", "0", in, dir.file("f.wav")});
  EXPECT_NE(floatOut.err.find(", peak +89.7 dBFS, float output, nothing clipped, "), std::string::npos)
      << floatOut.err;
  EXPECT_EQ(run({kTool, "-q", "--plugin", kPlugin, in, dir.file("g.wav")}).err, "");
}

// Feeds a steady level of 0.3 LSB through two dithered renders and one plain one. Distance 0
// passes the samples through, so any variation in the output comes from the dither.
TEST(IntegerOutput, TpdfDitherIsUnbiasedWithinOneLsbAndRepeatable) {
  ScratchDir dir;
  const std::string in = dir.file("dc.wav");
  writeFile(in, kWavFloat, 1, 44100, std::vector<float>(40000, static_cast<float>(0.3 / 32768.0)));
  for (const char* name : {"a.wav", "b.wav", "plain.wav"}) {
    std::vector<std::string> command = {kTool, "-q", "--plugin", kPlugin, "--distance", "0", "--format", "wav-16",
                                        in, dir.file(name)};
    // The file's name decides the options: a.wav and b.wav are made by identical commands to show
    // that the dither repeats, and plain.wav goes without.
    if (std::string(name) != "plain.wav") {
      command.insert(command.begin() + 1, {"--dither", "tpdf"});
    }
    const RunResult result = run(command);
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  const FileData a = readFile(dir.file("a.wav")), b = readFile(dir.file("b.wav")),
                 plain = readFile(dir.file("plain.wav"));
  EXPECT_EQ(a.samples, b.samples);
  double sum = 0.0;
  // Starts at 1 because the output is one frame late: sample 0 comes before the steady level has
  // arrived and would not belong in the mean.
  for (size_t i = 1; i < a.samples.size(); ++i) {
    const double level = a.samples[i] * 32768.0;
    // Triangular dither spans one LSB either way, so 0.3 LSB becomes something between -0.7 and
    // 1.3, which rounds to -1, 0 or 1 and to nothing else.
    EXPECT_TRUE(level == -1.0 || level == 0.0 || level == 1.0) << level;
    sum += level;
  }
  // The mean has to come back to the input level, which is what dither is for. The error of a
  // sample dithered this way is about half an LSB rms, so over 40000 samples the mean strays by
  // roughly 0.5 / 200 = 0.0025, well inside the tolerance of 0.02.
  EXPECT_NEAR(sum / static_cast<double>(a.samples.size() - 1), 0.3, 0.02);
  // Without dither a steady 0.3 LSB rounds to silence.
  EXPECT_EQ(*std::max_element(plain.samples.begin(), plain.samples.end()), 0.0);
}

// --- errors --------------------------------------------------------------

struct ErrorCase {
  // More than a label: the test compares it with "output_is_a_folder" to treat that case
  // differently, so renaming that row means changing the test as well.
  const char* name;
  // Builds the command in the scratch folder; OUT is always dir/"out.wav".
  std::vector<std::string> (*command)(const ScratchDir& dir);
  // The "@/" form is needed because the scratch folder's path is known only once the test runs,
  // while this table is fixed beforehand. Other values, such as an option or a fixture's path, are
  // looked for as they stand.
  const char* names;   // the file or value the message must name; "@/x" is x in the scratch folder
  const char* reason;  // part of the reason
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the text is on disk before the next command runs.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Gives the file's bytes unchanged, and an empty string if it cannot be opened.
std::string slurpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Other tests rely on the details: the name in.wav appears in their expected folder listings, and
// the 2000 frames in their checks on the length of OUT.
std::string goodInput(const ScratchDir& dir) {
  const std::string in = dir.file("in.wav");
  writeFile(in, kWav16, 2, 44100, testSignal(2, 2000, 3));
  return in;
}

// Options go before IN, and OUT is the last element, which the case of the missing output folder
// uses to replace it through back(). With -q a failing run should leave nothing but its error line
// on stderr.
std::vector<std::string> renderWith(const ScratchDir& dir, const std::string& in, std::vector<std::string> extra) {
  std::vector<std::string> command = {kTool, "-q"};
  command.insert(command.end(), extra.begin(), extra.end());
  command.push_back(in);
  command.push_back(dir.file("out.wav"));
  return command;
}

// Each command is a function and not a ready list, because it also creates the files the case
// needs in a folder that exists only during the test. The lambdas capture nothing, so they convert
// to the plain function pointer in ErrorCase.
const ErrorCase kErrors[] = {
    {"missing_input", [](const ScratchDir& d) { return renderWith(d, d.file("nothere.wav"), {"--plugin", kPlugin}); },
     "@/nothere.wav", "No such file"},
    {"input_not_audio",
     [](const ScratchDir& d) {
       // The name ends in .wav but the content is text, so the refusal has to come from reading
       // the file and not from its extension.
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
       // A valid WAV file in every respect but the channel count, so it opens normally and is
       // refused for the three channels alone.
       writeFile(d.file("three.wav"), kWav16, 3, 44100, testSignal(3, 500, 1));
       return renderWith(d, d.file("three.wav"), {"--plugin", kPlugin});
     },
     "@/three.wav", "3 channels; the plug-in takes 1 or 2"},
    {"windows_plugin",
     [](const ScratchDir& d) {
       // The smallest file the check reads as a 64-bit Windows library.
       std::string pe(0x100, '\0');
       // A Windows library starts with "MZ", and the number at offset 0x3C says where its PE
       // header begins, here 0x80. The three bytes after it stay zero from the fill, which makes
       // the little-endian value complete.
       pe[0] = 'M';
       pe[1] = 'Z';
       pe[0x3C] = static_cast<char>(0x80);
       // The length 6 is passed explicitly because the literal holds NUL bytes, at which a string
       // built from a bare pointer would stop. The last two bytes are the machine type 0x8664,
       // little-endian, which marks 64-bit x86.
       pe.replace(0x80, 6, std::string("PE\0\0\x64\x86", 6));
       writeText(d.file("Brimvolerant64.dll"), pe);
       return renderWith(d, goodInput(d), {"--plugin", d.file("Brimvolerant64.dll")});
     },
     "@/Brimvolerant64.dll", "a Windows plug-in; this renderer loads Linux plug-ins (.so)"},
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
       // Here the file exists but is no library, whereas the next case names a file that does not
       // exist. Both must come out as a failure to load, naming the path.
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
       // renderWith put OUT last, so replacing the last element changes OUT alone.
       c.back() = d.file("no/such/folder/out.wav");
       return c;
     },
     "@/no/such/folder/out.wav", "No such file"},
    {"output_is_a_folder",
     [](const ScratchDir& d) {
       // Puts a folder where OUT will be. The test knows this case by name and does not write its
       // earlier render there.
       std::filesystem::create_directory(d.path() / "out.wav");
       return renderWith(d, goodInput(d), {"--plugin", kPlugin});
     },
     "@/out.wav", "is a folder; OUT names a file (to render into a folder, use -o FOLDER)"},
    {"option_of_another_mode",
     [](const ScratchDir& d) { return renderWith(d, goodInput(d), {"--plugin", kPlugin, "--rate", "48000"}); },
     "--rate", ": does not apply to a render of IN to OUT (only to --response)"},
    {"response_folder_missing",
     [](const ScratchDir& d) {
       // Built by hand because --response writes a file of its own and takes no IN and OUT, which
       // renderWith would add.
       return std::vector<std::string>{kTool, "--plugin", kPlugin, "--response", d.file("none/r.svg")};
     },
     "@/none/r.svg", "No such file"},
};

class RenderErrors : public testing::TestWithParam<ErrorCase> {};

// Common rules for each row of kErrors: exit status 2, one line on stderr that names the culprit
// and the reason, and a scratch folder exactly as it was before the run.
TEST_P(RenderErrors, OneLineExitTwoNothingLeftBehind) {
  const ErrorCase& c = GetParam();
  ScratchDir dir;
  // An OUT from an earlier run must survive a failed one untouched.
  const std::string out = dir.file("out.wav");
  const bool outIsFolder = std::string(c.name) == "output_is_a_folder";
  // The command must be built before the listing is taken below, since building it creates the
  // case's input files; taken earlier, the listing would lack them and the comparison would fail.
  const std::vector<std::string> command = c.command(dir);
  // In the one case where OUT is a folder, a file cannot be written at that path, so the check on
  // the earlier render is left out there and again at the end.
  if (!outIsFolder) {
    writeText(out, "earlier render");
  }
  const std::vector<std::string> before = dir.entries();
  const RunResult result = run(command);
  EXPECT_EQ(result.exitCode, 2);
  const std::string names = c.names;
  // "@/notes.wav" becomes the full path inside the scratch folder, by dropping the first two
  // characters. Anything without the marker is looked for literally.
  const std::string named = names.rfind("@/", 0) == 0 ? dir.file(names.substr(2)) : names;
  EXPECT_EQ(result.err.rfind("brimvolerant-render: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(dir.entries(), before);  // no temporary file left over, nothing new
  // The listing above compares names only, so the content is read back to show that OUT was
  // neither emptied nor overwritten.
  if (!outIsFolder) {
    std::ifstream kept(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier render");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderErrors, testing::ValuesIn(kErrors),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A full disk, as a file size limit makes it: the message names OUT and the
// system's reason, whatever the encoder; nothing is left behind.
class WriteFailure : public testing::TestWithParam<const char*> {};

// An earlier OUT must survive a write error that strikes midway. The parameter is the extension,
// which selects the encoder, so the same message is demanded whichever encoder met the error.
TEST_P(WriteFailure, NamesOutAndTheReason) {
  ScratchDir dir;
  const std::string out = dir.file(std::string("out.") + GetParam());
  writeText(out, "earlier render");
  const std::string in = dir.file("in.wav");
  // Three seconds of 16 bit stereo make 529200 bytes of samples, against a limit of 32768 set
  // below. The limit goes to the tool through its run settings, so this file can be written in
  // full here.
  writeFile(in, kWav16, 2, 44100, testSignal(2, 3 * 44100, 4));
  RunSettings limited;
  limited.fileSizeLimit = 4096 * 8;
  const RunResult result = run({kTool, "-q", "--plugin", kPlugin, in, out}, limited);
  EXPECT_EQ(result.exitCode, 2);
  // "File too large" is the system's text for EFBIG, the error of a write beyond the file size
  // limit. The comparison is exact, so an encoder's own wording in its place would fail.
  EXPECT_EQ(result.err, "brimvolerant-render: " + out + ": cannot write: File too large\n");
  // The temporary file must be gone as well: only IN and the earlier OUT may remain.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", fileNameOf(out)}));
  std::ifstream kept(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier render");
}

INSTANTIATE_TEST_SUITE_P(Containers, WriteFailure, testing::Values("wav", "flac", "ogg", "aiff"));

// The text after the last carriage return of the bar, before its newline.
std::string lastBarState(const std::string& err) {
  // The bar redraws itself by returning to the start of the line, so its states are separated by
  // carriage returns and the first newline ends it. From "\r[=  ] 20%\r[== ] 40%\n" this takes
  // "[== ] 40%". Without a newline or a carriage return the result is empty.
  const size_t end = err.find('\n');
  const size_t start = err.rfind('\r', end);
  return start == std::string::npos || end == std::string::npos ? "" : err.substr(start + 1, end - start - 1);
}

// A damaged input must end in an error line of its own, below a bar that stays where the reading
// stopped instead of jumping to 100%.
TEST(ReadFailure, NamesInAndTheBarStopsWhereItWas) {
  ScratchDir dir;
  const std::string in = dir.file("cut.flac"), out = dir.file("out.flac");
  writeFile(in, kFlac16, 2, 44100, testSignal(2, 8 * 44100, 6));
  // Keeps the first two fifths of the file, so the FLAC header survives with its full length while
  // the audio breaks off. The tool thus starts normally and fails partway through.
  std::filesystem::resize_file(in, std::filesystem::file_size(in) * 2 / 5);
  // -S asks for the bar, which is otherwise not drawn when stderr is not a terminal, as here.
  const RunResult result = run({kTool, "-S", "--block", "4096", "--plugin", kPlugin, in, out});
  EXPECT_EQ(result.exitCode, 2);
  const std::string bar = lastBarState(result.err);
  EXPECT_EQ(bar.rfind("[", 0), 0u) << result.err;
  EXPECT_EQ(bar.find("100%"), std::string::npos) << bar;
  // The bar's line ends with the first newline, so the rest must be the error message and nothing
  // else.
  const std::string errorLine = result.err.substr(result.err.find('\n') + 1);
  EXPECT_EQ(errorLine.rfind("brimvolerant-render: " + in + ": cannot read: ", 0), 0u) << result.err;
  EXPECT_EQ(std::count(errorLine.begin(), errorLine.end(), '\n'), 1) << result.err;
  // Neither OUT nor a temporary file may appear: a render cut short by a read error is not kept.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cut.flac"}));
}

// A WAV whose header promises more than the file holds renders what is there,
// with a warning, and exit 0.
TEST(ShortWav, RendersWhatIsThereAndSaysSo) {
  ScratchDir dir;
  const std::string in = dir.file("short.wav"), out = dir.file("out.wav");
  writeFile(in, kWav16, 2, 44100, testSignal(2, 20000, 8));
  // A 16 bit stereo frame takes 4 bytes, so cutting 32000 bytes removes 8000 of the 20000 frames
  // and leaves 12000. The header is not touched and still promises 20000.
  std::filesystem::resize_file(in, std::filesystem::file_size(in) - 8000 * 4);
  const RunResult result = run({kTool, "-S", "--plugin", kPlugin, in, out});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(out).info.frames, 12000);
  // The bar measures against the promised length, so it stops at 12000 / 20000 = 60% although the
  // render succeeds.
  EXPECT_NE(lastBarState(result.err).find(" 60%"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("brimvolerant-render: " + in +
                            ": warning: the header promises 20000 frames, the file holds 12000; rendered those\n"),
            std::string::npos)
      << result.err;
}

// Interrupted half-way (the program interrupts itself after its first block,
// as the system would): no temporary file stays, an earlier OUT is untouched.
struct InterruptCase {
  // Serves as the value of the environment variable that tells the program how to interrupt
  // itself, and for the signal cases as the test's name too.
  const char* event;
  int exitCode;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.event; }

// Shared by the Linux tests and the Wine tests: program holds the words up to the plug-in, and
// prefix turns this machine's paths into those the program understands. The checks themselves use
// the paths without the prefix.
void checkInterrupted(const std::vector<std::string>& program, const std::string& prefix, const InterruptCase& c) {
  ScratchDir dir;
  const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
  // Two seconds are 88200 frames, many blocks' worth, so an interruption after the first block
  // falls in the middle of the render.
  writeFile(in, kWav16, 2, 44100, testSignal(2, 2 * 44100, 9));
  writeText(out, "earlier render");
  RunSettings settings;
  settings.environment = {std::string("BRIM_RENDER_TEST_INTERRUPT=") + c.event};
  std::vector<std::string> command = program;
  command.insert(command.end(), {"-q", prefix + in, prefix + out});
  const RunResult result = run(command, settings);
  EXPECT_EQ(result.exitCode, c.exitCode) << c.event << ": " << result.err;
  // The file under construction must be gone whichever way the program was stopped, leaving IN and
  // the earlier OUT.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "out.wav"})) << c.event;
  std::ifstream kept(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier render") << c.event;
}

class Interrupted : public testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupted, LeavesNoTemporaryFile) { checkInterrupted({kTool, "--plugin", kPlugin}, "", GetParam()); }

// 128 plus the signal's number is the status a shell reports for a program ended by that signal:
// 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Values(InterruptCase{"SIGINT", 128 + SIGINT}, InterruptCase{"SIGTERM", 128 + SIGTERM},
                                         InterruptCase{"SIGHUP", 128 + SIGHUP}),
                         [](const testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.event); });

TEST(RenderOutput, NewFileGetsTheUsualPermissions) {
  ScratchDir dir;
  // The mask is inherited by the tool, so the expected mode does not depend on who runs the tests:
  // 0666 without the bits of 022 is 0644. A private mode such as 0600 carried over from a
  // temporary file would fail the check.
  const mode_t mask = umask(022);
  const RunResult result = run(renderWith(dir, goodInput(dir), {"--plugin", kPlugin}));
  // Put back before the first ASSERT, which would otherwise return from the test and leave the
  // changed mask in force for the tests that follow.
  umask(mask);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto perms = std::filesystem::status(dir.file("out.wav")).permissions();
  EXPECT_EQ(perms, std::filesystem::perms(0644));
}

// --- batches -------------------------------------------------------------------

// Several files into a folder, two at a time: each equals the engine's render
// with a fresh process's seeds, as if rendered alone; bad files are reported
// and the rest still render.
TEST(Batch, RendersEveryGoodFileAndReportsTheBadOnes) {
  // The three good inputs differ in container, rate and channel count, so settings leaking from
  // one job into another would show in the samples. Bad files stand between the good ones, so an
  // early failure that stopped the batch would be noticed.
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "in" / "other");
  std::filesystem::create_directory(dir.path() / "out");
  const std::string a = dir.file("in/a.wav"), b = dir.file("in/b.flac"), c = dir.file("in/c.wav");
  writeFile(a, kWav16, 2, 44100, testSignal(2, 9000, 1));
  writeFile(b, kFlac24, 1, 48000, testSignal(1, 7000, 2));
  writeFile(c, kWavFloat, 2, 96000, testSignal(2, 5000, 3));
  writeText(dir.file("in/bad.wav"), "not audio");
  // A second a.wav from another folder would land on the same out/a.wav. The batch has to refuse
  // it by name, leaving the first one's render in place.
  writeFile(dir.file("in/other/a.wav"), kWav16, 2, 44100, testSignal(2, 100, 4));
  const RunResult result = run({kTool, "--plugin", kPlugin, "--distance", "0.8", "-j", "2", a, dir.file("in/bad.wav"),
                                b, dir.file("in/missing.wav"), c, dir.file("in/other/a.wav"), "-o",
                                dir.file("out")});
  EXPECT_EQ(result.exitCode, 2);
  // With two jobs at once the order of the messages is not fixed, so each expected line is
  // searched for on its own and the total is counted afterwards.
  for (const std::string& line :
       {dir.file("in/bad.wav") + ": unsupported format", dir.file("in/missing.wav") + ": cannot open",
        dir.file("in/other/a.wav") + ": has the same name as " + a + " in the batch",
        "6 files: 3 rendered into " + dir.file("out") + ", 3 failed\n"}) {
    EXPECT_NE(result.err.find("brimvolerant-render: " + line), std::string::npos) << line << "\n" << result.err;
  }
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 7) << result.err;  // 3 reports, 3 errors, 1 sum
  EXPECT_EQ(entriesOf(dir.path() / "out"), (std::vector<std::string>{"a.wav", "b.flac", "c.wav"}));
  for (const auto& [input, format] : {std::pair{a, kWav16}, std::pair{b, kFlac24}, std::pair{c, kWavFloat}}) {
    const std::string rendered = dir.file("out/" + fileNameOf(input));
    EXPECT_EQ(readFile(rendered).info.format, format);
    // The command sets neither block nor precision, so the 512 and 32 given to the reference must
    // be the tool's defaults. The seed sequence starts afresh for each file. EXPECT_TRUE around ==
    // keeps a failure from printing thousands of samples.
    EXPECT_TRUE(readFile(rendered).samples ==
                engineRender(input, format, 0.8f, 512, 32, seedsFromSequence(freshGlibcRand())).samples)
        << input;
  }
}

// Also covers two refusals of -o: a path that is an ordinary file, and a folder in which a render
// would overwrite its own input.
TEST(Batch, FormatSetsTheExtensionAndEveryFileIsFine) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "out");
  writeFile(dir.file("x.wav"), kWav16, 2, 44100, testSignal(2, 3000, 1));
  writeFile(dir.file("y.aiff"), kAiff16, 1, 44100, testSignal(1, 3000, 2));
  const RunResult result = run({kTool, "-q", "--plugin", kPlugin, "--format", "flac", "-o", dir.file("out"),
                                dir.file("x.wav"), dir.file("y.aiff")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // With --format the folder's files take the extension of the new container, so x.wav and y.aiff
  // both end in .flac.
  EXPECT_EQ(entriesOf(dir.path() / "out"), (std::vector<std::string>{"x.flac", "y.flac"}));
  EXPECT_EQ(readFile(dir.file("out/y.flac")).info.format, kFlac16);

  const RunResult notFolder = run({kTool, "-q", "--plugin", kPlugin, "-o", dir.file("x.wav"), dir.file("y.aiff")});
  EXPECT_EQ(notFolder.exitCode, 2);
  EXPECT_EQ(notFolder.err,
            "brimvolerant-render: " + dir.file("x.wav") + ": not a folder (a file of that name is in the way)\n");
  // The output folder is the one x.wav lies in and the format is unchanged, so the render's path
  // would be x.wav itself.
  const RunResult itself = run({kTool, "-q", "--plugin", kPlugin, "-o", dir.path().string(), dir.file("x.wav")});
  EXPECT_EQ(itself.exitCode, 2);
  EXPECT_NE(itself.err.find(dir.file("x.wav") + ": would be replaced by its own render"), std::string::npos)
      << itself.err;
}

// -o makes its folder, parents too, as mkdir -p does; several files at once
// share one bar on a terminal, which counts the files done.
TEST(Batch, MakesItsFolderAndShowsOneBarForSeveralJobs) {
  ScratchDir dir;
  std::vector<std::string> command = {kTool, "--plugin", kPlugin, "-j", "2", "-o", dir.file("made/for/it")};
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    writeFile(dir.file(name), kWav16, 2, 44100, testSignal(2, 3000, 1));
    command.push_back(dir.file(name));
  }
  // On a terminal the program's messages arrive in result.out together with the bar, which is why
  // the checks below read out and not err.
  const RunResult result = runOnTerminal(command, 100);
  ASSERT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(entriesOf(dir.path() / "made" / "for" / "it"), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
  EXPECT_NE(result.out.find("]  0 of 3 files  0:00."), std::string::npos) << result.out;
  // Searches from the end for the full bar, its last state. The position is kept so that the
  // reports and the sum can be placed before and after it.
  const size_t last = result.out.rfind("[==============================]  3 of 3 files  ");
  ASSERT_NE(last, std::string::npos) << result.out;
  // The reports stand on lines of their own above the bar, and the sum after it.
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    // A report begins with a carriage return because it overwrites the line the bar stood on; the
    // bar is then drawn again below it.
    const size_t report = result.out.find("\rbrimvolerant-render: " + dir.file("made/for/it/") + name + ": ");
    // This also catches a missing report: find then gives npos, the largest size_t, which is not
    // less than last.
    EXPECT_LT(report, last) << name << "\n" << result.out;
  }
  EXPECT_NE(result.out.find("3 files: 3 rendered into", last), std::string::npos) << result.out;

  // With -q not even the bar is drawn, although the output is a terminal.
  const RunResult quiet = runOnTerminal({kTool, "-q", "--plugin", kPlugin, "-j", "2", "-o", dir.file("again"),
                                         dir.file("a.wav"), dir.file("b.wav")},
                                        100);
  ASSERT_EQ(quiet.exitCode, 0) << quiet.out;
  EXPECT_EQ(quiet.out, "");
}

// --- OUT and IN as users name them -----------------------------------------

TEST(StandardStreams, DashReadsStandardInputAndWritesStandardOutput) {
  ScratchDir dir;
  const std::string in = goodInput(dir);
  // An ordinary render to a file, whose bytes are the reference for the runs through standard
  // streams.
  ASSERT_EQ(run({kTool, "-q", "--plugin", kPlugin, in, dir.file("file.wav")}).exitCode, 0);
  // Standard output as a file, and as a pipe (through cat), which cannot seek.
  RunSettings streams;
  streams.stdinPath = in;
  streams.stdoutPath = dir.file("redirected.wav");
  const RunResult redirected = run({kTool, "-q", "--plugin", kPlugin, "-", "-"}, streams);
  ASSERT_EQ(redirected.exitCode, 0) << redirected.err;
  // The paths reach the script as $0 to $3 instead of being pasted into its text, so they need no
  // escaping. The status of a pipeline in sh is that of its last command, here cat, so it is the
  // comparison of bytes below that shows the render succeeded.
  const RunResult piped = run({"/bin/sh", "-c",
                               "\"$0\" -q --plugin \"$1\" - - < \"$2\" | cat > \"$3\"", kTool, kPlugin, in,
                               dir.file("piped.wav")});
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  // Whole files are compared, header included. A pipe does not allow going back to fill in the
  // lengths, so the header has to be right when it is first written.
  const std::string expected = slurpFile(dir.file("file.wav"));
  EXPECT_EQ(slurpFile(dir.file("redirected.wav")), expected);
  EXPECT_EQ(slurpFile(dir.file("piped.wav")), expected);

  RunSettings full;
  // Each write to /dev/full fails with "No space left on device", a full disk without having to
  // fill one. The message calls the target standard output, since "-" is no file name.
  full.stdoutPath = "/dev/full";
  const RunResult failed = run({kTool, "-q", "--plugin", kPlugin, in, "-"}, full);
  EXPECT_EQ(failed.exitCode, 2);
  EXPECT_EQ(failed.err, "brimvolerant-render: standard output: cannot write: No space left on device\n");
}

// Through a pipe every container reads as from the file: the same bytes out,
// and no word of a length the header promised. "streamed" is a WAV whose
// writer could not seek back (both sizes 0xFFFFFFFF), as a pipe makes it.
struct PipeCase {
  const char* name;
  int format;
  // Has a default, so the rows for ordinary files can leave it out.
  bool streamed = false;
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

class PipedInput : public testing::TestWithParam<PipeCase> {};

// Renders the same input twice, once by name and once through cat, and requires the same messages
// and the same bytes from both.
TEST_P(PipedInput, RendersAsTheFile) {
  ScratchDir dir;
  const PipeCase& c = GetParam();
  const std::string in = dir.file("in" + extensionOf(c.format));
  writeFile(in, c.format, 2, 44100, testSignal(2, 441 * 7, 5));
  if (c.streamed) {
    std::vector<uint8_t> bytes = brimtest::readBytes(in);
    // Makes sure that the header has the plain 44 byte layout before it is patched: "data" at 36,
    // and therefore the RIFF size at 4 and the data size at 40. With another chunk in between, the
    // two offsets would hit something else.
    ASSERT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    // Fills both 32 bit sizes with 0xFF, the mark of a length not known when the header was
    // written. The tool must then go by the data that really comes.
    for (long at : {4L, 40L}) std::fill_n(bytes.begin() + at, 4, 0xFF);
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  const RunResult fromFile = run({kTool, "-q", "--plugin", kPlugin, in, dir.file("file.wav")});
  ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
  // The tool is the last command of the pipeline here, so the shell passes on the tool's own exit
  // status.
  const RunResult piped = run({"/bin/sh", "-c", "cat \"$2\" | \"$0\" -q --plugin \"$1\" - \"$3\"", kTool, kPlugin, in,
                               dir.file("piped.wav")});
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  std::string saidForFile = fromFile.err;  // a note on the encoding at most, never a warning
  // Puts piped.wav for file.wav in the expected messages, as they name OUT. The loop ends because
  // "piped.wav" does not itself contain "file.wav", whose 8 characters are the ones replaced.
  for (size_t at; (at = saidForFile.find("file.wav")) != std::string::npos;) saidForFile.replace(at, 8, "piped.wav");
  EXPECT_EQ(piped.err, saidForFile);
  EXPECT_EQ(readFile(dir.file("piped.wav")).info.frames, readFile(dir.file("file.wav")).info.frames);
  // At least, and not exactly, since a lossy format such as MP3 may decode to more frames than
  // were encoded. It also rules out two renders that agree because both are empty.
  EXPECT_GE(readFile(dir.file("piped.wav")).info.frames, 441 * 7);
  EXPECT_TRUE(slurpFile(dir.file("piped.wav")) == slurpFile(dir.file("file.wav")));
}

INSTANTIATE_TEST_SUITE_P(Containers, PipedInput,
                         testing::Values(PipeCase{"wav16", kWav16}, PipeCase{"streamed_wav", kWav16, true},
                                         PipeCase{"flac16", kFlac16}, PipeCase{"flac24", kFlac24},
                                         PipeCase{"aiff16", kAiff16}, PipeCase{"mp3", kMp3},
                                         PipeCase{"vorbis", kVorbis}, PipeCase{"caf16", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
                                         PipeCase{"w64_24", SF_FORMAT_W64 | SF_FORMAT_PCM_24}),
                         [](const testing::TestParamInfo<PipeCase>& info) { return std::string(info.param.name); });

// What a pipe brings is held in a temporary file, up to a bound.
TEST(PipedInput, MoreThanTheBoundIsRefused) {
  ScratchDir dir;
  const std::string in = goodInput(dir);
  // The variable stands before the tool's name inside the pipeline, so it applies to the tool and
  // not to cat. The input has 2000 frames of 4 bytes, 8000 bytes without its header, well over the
  // bound of 1000.
  const RunResult result = run({"/bin/sh", "-c",
                                "cat \"$2\" | BRIM_RENDER_TEST_STDIN_LIMIT=1000 \"$0\" -q --plugin \"$1\" - \"$3\"",
                                kTool, kPlugin, in, dir.file("out.wav")});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err,
            "brimvolerant-render: standard input: more than 1000 bytes through a pipe (name the file instead)\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav"}));
}

// Reads a FIFO on a thread of its own from the start, so that a writer
// never waits; a write end held here keeps the end of the data away until
// finish(), which then returns what came (nothing, if nobody wrote).
class FifoReader {
 public:
  // The order matters: a read end opened with O_NONBLOCK succeeds with no writer present, while a
  // write end opened so fails unless a reader exists. The members are initialised in the order of
  // their declaration, so readFd_ has to stay declared before holdFd_.
  explicit FifoReader(const std::string& path)
      : readFd_(open(path.c_str(), O_RDONLY | O_NONBLOCK)), holdFd_(open(path.c_str(), O_WRONLY | O_NONBLOCK)) {
    // Clears O_NONBLOCK now that both ends are open. Otherwise read would return at once with an
    // error while the pipe is empty, and the thread would end before any data came.
    fcntl(readFd_, F_SETFL, 0);
    thread_ = std::thread([this] {
      char buffer[65536];
      // Ends when read returns 0, which happens once no write end is open any more. As long as
      // holdFd_ is held, a writer may come late, or close and open again, without ending the loop.
      for (ssize_t got; (got = read(readFd_, buffer, sizeof buffer)) > 0;) data_.append(buffer, static_cast<size_t>(got));
    });
  }
  // To be called once for each reader, as destroying a thread that was not joined ends the
  // process. The held write end is closed first, or join would wait for ever, and data_ is
  // returned after join, when the thread can no longer be adding to it.
  std::string finish() {
    close(holdFd_);
    thread_.join();
    close(readFd_);
    return data_;
  }

 private:
  int readFd_;
  int holdFd_;
  std::string data_;
  std::thread thread_;
};

// OUT that is no regular file is written into, never replaced: a FIFO's
// reader gets the file a render to disk gives, and device nodes stay device
// nodes (the full one's error is a write error naming OUT).
TEST(RenderOutput, FifoAndDevicesAreWrittenIntoNotReplaced) {
  ScratchDir dir;
  const std::string in = goodInput(dir), fifo = dir.file("fifo.wav");
  ASSERT_EQ(run({kTool, "-q", "--plugin", kPlugin, in, dir.file("file.wav")}).exitCode, 0);
  // The reader is created before the tool runs, because opening a FIFO for writing waits until
  // someone has it open for reading.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FifoReader reader(fifo);
  const RunResult toFifo = run({kTool, "-q", "--plugin", kPlugin, in, fifo});
  const std::string received = reader.finish(), expected = slurpFile(dir.file("file.wav"));
  // The sizes are compared on their own first, so a failure shows two numbers; the bytes are
  // compared inside EXPECT_TRUE so that they are not printed.
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
  EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err;
  // A tool that wrote a temporary file and renamed it over OUT would leave a regular file in the
  // FIFO's place.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));

  struct Device {
    const char* name;
    unsigned minor;  // of the memory devices: 3 null, 7 full
    int exitCode;
    std::string err;
  };
  // The null device takes everything, so that render succeeds in silence. The full one refuses
  // each write, so that render fails with the system's reason and the name of OUT.
  for (const Device& d : {Device{"null.wav", 3, 0, ""},
                          Device{"full.wav", 7, 2, "brimvolerant-render: " + dir.file("full.wav") +
                                                   ": cannot write: No space left on device\n"}}) {
    const std::string node = dir.file(d.name);
    // The nodes are made in the scratch folder, so a tool that replaced them would not harm those
    // in /dev. Creating a device node needs privileges, which the message says if it fails.
    ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0600, makedev(1, d.minor)), 0) << "mknod needs root: " << node;
    const RunResult result = run({kTool, "-q", "--plugin", kPlugin, in, node});
    EXPECT_EQ(result.exitCode, d.exitCode) << d.name;
    EXPECT_EQ(result.err, d.err);
    EXPECT_TRUE(std::filesystem::is_character_file(node)) << d.name;
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo.wav", "file.wav", "full.wav", "in.wav", "null.wav"}));
}

// --tail (or --pad) renders silence after IN: the same as rendering IN with
// that silence in the file, and the effect's ring is in it.
TEST(Tail, RendersSilenceAfterTheInput) {
  ScratchDir dir;
  std::vector<float> samples = testSignal(2, 4000, 12), padded = samples;
  // 441 frames of silence in two channels, which is what 0.01 s comes to at 44100 Hz. The resize
  // keeps the signal and adds zeros at its end.
  padded.resize(samples.size() + 2 * 441, 0.0f);
  writeFile(dir.file("in.wav"), kWavFloat, 2, 44100, samples);
  writeFile(dir.file("padded.wav"), kWavFloat, 2, 44100, padded);
  // The command below names no distance, block or precision, so 0.5, 512 and 32 must be the tool's
  // defaults. The reference renders the padded file, the tool the short one with --tail or --pad,
  // and the samples must match exactly.
  const FileData reference =
      engineRender(dir.file("padded.wav"), kWavFloat, 0.5f, 512, 32, seedsFromSequence(freshGlibcRand()));
  for (const char* option : {"--tail", "--pad"}) {
    const RunResult result = run({kTool, "-q", "--plugin", kPlugin, option, "0.01", dir.file("in.wav"),
                                  dir.file("out.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const FileData rendered = readFile(dir.file("out.wav"));
    EXPECT_EQ(rendered.info.frames, 4000 + 441) << option;
    EXPECT_TRUE(rendered.samples == reference.samples) << option;
    // Index 4000 * 2 + 1 is the second channel of the first frame after the input's end. A value
    // other than zero shows that the tail holds the effect's output and not merely added zeros.
    EXPECT_NE(rendered.samples[4000 * 2 + 1], 0.0) << "the ring after the input's end";
  }
  const RunResult plain = run({kTool, "-q", "--plugin", kPlugin, dir.file("in.wav"), dir.file("out.wav")});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(readFile(dir.file("out.wav")).info.frames, 4000) << "by default OUT keeps IN's length";
}

// MP3 is written as a lossy format: the report says so and counts no clipping.
TEST(Mp3Output, ReportSaysLossy) {
  ScratchDir dir;
  const std::string in = goodInput(dir);
  const RunResult result = run({kTool, "--plugin", kPlugin, in, dir.file("out.mp3")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find(" dBFS, lossy output, not clipped here, "), std::string::npos) << result.err;
  // "clipped at" is the wording of the report for integer output. Here no clipping may be counted,
  // because the MP3 encoder takes its input without going through the integer conversion's
  // saturation.
  EXPECT_EQ(result.err.find("clipped at"), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(readFile(dir.file("out.mp3")).info.format, kMp3);
}

TEST(Metadata, TravelsFromInToOut) {
  ScratchDir dir;
  const std::string in = dir.file("tagged.wav");
  writeFile(in, kWav16, 2, 44100, testSignal(2, 2000, 3));
  {
    // Opens the finished file for reading and writing to add the tags. The block ends with
    // sf_close, which completes the file, so the tool reads it with the tags in place.
    SF_INFO info{};
    SNDFILE* file = sf_open(in.c_str(), SFM_RDWR, &info);
    ASSERT_NE(file, nullptr);
    sf_set_string(file, SF_STR_TITLE, "Rain on tin");
    sf_set_string(file, SF_STR_ARTIST, "Somebody");
    sf_set_string(file, SF_STR_COMMENT, "take 3");
    sf_close(file);
  }
  // One output keeps the container and one changes it, so the tags have to be carried over as
  // meanings and not as a copied chunk.
  for (const char* name : {"out.wav", "out.flac"}) {
    ASSERT_EQ(run({kTool, "-q", "--plugin", kPlugin, in, dir.file(name)}).exitCode, 0);
    SF_INFO info{};
    SNDFILE* file = sf_open(dir.file(name).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    for (const auto& [kind, text] : {std::pair{SF_STR_TITLE, "Rain on tin"}, std::pair{SF_STR_ARTIST, "Somebody"},
                                     std::pair{SF_STR_COMMENT, "take 3"}}) {
      // sf_get_string returns null for a tag that is absent. It is compared as an empty string, so
      // a lost tag shows as a plain difference of texts.
      const char* got = sf_get_string(file, kind);
      EXPECT_STREQ(got == nullptr ? "" : got, text) << name;
    }
    sf_close(file);
  }
}

// Many tools write a FLAC or Ogg file's comment as the field DESCRIPTION,
// which libsndfile does not map. libsndfile writes the track number as a
// field of the same length, so renaming that one makes such a file; an Ogg
// page then needs its checksum again.
uint32_t oggCrc(const std::vector<uint8_t>& page) {
  // Ogg's checksum starts from zero, takes the highest bit first and is not inverted at the end,
  // unlike the CRC-32 of zlib, so that one would not do. The caller has to clear the page's own
  // checksum field first, since the sum is defined with zeros there.
  uint32_t crc = 0;
  for (uint8_t byte : page) {
    crc ^= static_cast<uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Edits a finished FLAC or Ogg file in place. Because the new name is as long as the old one, the
// lengths stored around the field stay right and nothing has to be moved.
void trackNumberToDescription(const std::string& path) {
  std::vector<uint8_t> bytes = brimtest::readBytes(path);
  std::string text(bytes.begin(), bytes.end());
  size_t at = std::string::npos;
  // npos is the largest size_t, so min keeps whichever spelling is found, or npos if neither is,
  // which the ASSERT below catches.
  for (const char* key : {"tracknumber=", "Tracknumber="}) at = std::min(at, text.find(key));
  ASSERT_NE(at, std::string::npos) << path;
  // Both names have 11 letters and the equals sign, 12 bytes. The value after it, "take 3", is
  // untouched.
  std::memcpy(&bytes[at], "DESCRIPTION=", 12);
  if (text.rfind("OggS", 0) == 0) {
    // Searches backwards from the field for the start of the page that holds it, as the checksum
    // covers one page and not the file. A FLAC file has no checksum over its tags and skips this
    // block.
    const size_t page = text.rfind("OggS", at);
    // A page's header is 27 bytes, the last of which, at offset 26, counts the segments. One
    // length byte for each segment follows, and their sum is the size of the page's content, so
    // length ends up as header, table and content together.
    const size_t segments = bytes[page + 26];
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i) length += bytes[page + 27 + i];
    std::vector<uint8_t> copy(bytes.begin() + static_cast<long>(page), bytes.begin() + static_cast<long>(page + length));
    // Clears the checksum field at bytes 22 to 25 in a copy, as the calculation requires; the real
    // bytes are filled in afterwards.
    std::fill_n(copy.begin() + 22, 4, 0);
    const uint32_t crc = oggCrc(copy);
    // Stored with the lowest byte first: a sum of 0x11223344 is written as 44 33 22 11.
    for (int i = 0; i < 4; ++i) bytes[page + 22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

TEST(Metadata, ADescriptionFieldIsTheComment) {
  ScratchDir dir;
  for (const int format : {kFlac16, kVorbis}) {
    const std::string in = dir.file("tagged" + extensionOf(format));
    {
      SF_INFO info{};
      info.samplerate = 44100;
      info.channels = 2;
      info.format = format;
      SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
      ASSERT_NE(file, nullptr);
      sf_set_string(file, SF_STR_TITLE, "Rain on tin");
      // The comment's text is stored as the track number for now, and the rename below turns that
      // field into DESCRIPTION. The tags are set before the samples are written, so that they go
      // into the header.
      sf_set_string(file, SF_STR_TRACKNUMBER, "take 3");
      const std::vector<float> samples = testSignal(2, 2000, 3);
      sf_writef_float(file, samples.data(), 2000);
      sf_close(file);
    }
    trackNumberToDescription(in);
    // Three containers, so the comment read from the unmapped field has to be stored in each one's
    // own way and be found again as SF_STR_COMMENT.
    for (const char* name : {"out.wav", "out.flac", "out.ogg"}) {
      const RunResult result = run({kTool, "-q", "--plugin", kPlugin, in, dir.file(name)});
      ASSERT_EQ(result.exitCode, 0) << result.err;
      SF_INFO info{};
      SNDFILE* file = sf_open(dir.file(name).c_str(), SFM_READ, &info);
      ASSERT_NE(file, nullptr);
      for (const auto& [kind, text] : {std::pair{SF_STR_TITLE, "Rain on tin"}, std::pair{SF_STR_COMMENT, "take 3"}}) {
        const char* got = sf_get_string(file, kind);
        EXPECT_STREQ(got == nullptr ? "" : got, text) << in << " to " << name;
      }
      sf_close(file);
    }
  }
}

TEST(RenderOutput, ReadOnlyOutIsRefusedAndAReplacedFileKeepsItsMode) {
  ScratchDir dir;
  const std::string in = goodInput(dir), out = dir.file("out.wav");
  writeText(out, "earlier render");
  // Replacing a file by renaming over it asks for rights on the folder and not on the file, and
  // root may write to a file of mode 0444 anyway. So the refusal depends on the tool looking at
  // the mode itself.
  std::filesystem::permissions(out, std::filesystem::perms(0444));
  const RunResult refused = run({kTool, "-q", "--plugin", kPlugin, in, out});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.err, "brimvolerant-render: " + out + ": is read-only; not replaced\n");
  EXPECT_EQ(slurpFile(out), "earlier render");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));

  // 0640 differs from the 0644 that a new file gets under the usual mask, so the check below can
  // tell a kept mode from a fresh one.
  std::filesystem::permissions(out, std::filesystem::perms(0640));
  ASSERT_EQ(run({kTool, "-q", "--plugin", kPlugin, in, out}).exitCode, 0);
  EXPECT_EQ(std::filesystem::status(out).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(readFile(out).info.frames, 2000);
}

TEST(RenderOutput, WritesThroughASymbolicLink) {
  ScratchDir dir;
  const std::string in = goodInput(dir);
  std::filesystem::create_directory(dir.path() / "real");
  writeText(dir.file("real/old.wav"), "earlier render");
  // A relative target is resolved from the folder the link lies in. chain.wav leads to link.wav
  // and from there to real/old.wav, so two links have to be followed; dangling.wav points to a
  // file that does not exist yet.
  std::filesystem::create_symlink("real/old.wav", dir.path() / "link.wav");
  std::filesystem::create_symlink("link.wav", dir.path() / "chain.wav");
  std::filesystem::create_symlink(dir.path() / "real" / "new.wav", dir.path() / "dangling.wav");
  for (const char* name : {"chain.wav", "dangling.wav"}) {
    const RunResult result = run({kTool, "-q", "--plugin", kPlugin, in, dir.file(name)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The link itself must still be one: a rename onto the name given as OUT would put a regular
    // file in its place and leave the target old.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / name)) << name;
  }
  EXPECT_EQ(readFile(dir.file("real/old.wav")).info.frames, 2000);
  EXPECT_EQ(readFile(dir.file("real/new.wav")).info.frames, 2000);
  // Lists the top folder only, where nothing but the links, IN and the folder may stand. The two
  // renders lie in real, as the frame counts above show.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"chain.wav", "dangling.wav", "in.wav", "link.wav", "real"}));
}

// Compared with the constant from the identity header, so a new version needs no change here. The
// text goes to standard output, as something the user asked for.
TEST(Version, ComesFromTheProductIdentity) {
  const RunResult result = run({kTool, "--version"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, std::string("brimvolerant-render ") + brim::identity::kVersionString + "\n");
}

TEST(DemoSignal, IsAFewSecondsOfStereoAndTheSameEveryTime) {
  ScratchDir dir;
  // The same command twice under two names, so that the samples can be compared to show that the
  // demo contains nothing random.
  for (const char* name : {"a.wav", "b.wav"}) {
    const RunResult result = run({kTool, "--generate-demo", dir.file(name), "--seconds", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  const FileData a = readFile(dir.file("a.wav")), b = readFile(dir.file("b.wav"));
  EXPECT_EQ(a.info.channels, 2);
  EXPECT_EQ(a.info.samplerate, 44100);
  EXPECT_EQ(a.info.frames, 3 * 44100);
  EXPECT_EQ(a.samples, b.samples);
  double peak = 0.0;
  // Takes the largest absolute value over both channels. The bounds below ask for a signal that is
  // clearly audible and stays under full scale.
  for (double s : a.samples) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.3);
  EXPECT_LT(peak, 1.0);
}

#ifdef BRIM_WINE
// --- the Windows programs under Wine ----------------------------------------

struct WineCase {
  const char* name;
  const char* program;
  const char* plugin;
  int format;
  int channels;
  int32_t block;
  int precision;
};

void PrintTo(const WineCase& c, std::ostream* os) { *os << c.name; }

// Wine maps its drive Z: to the root of the host's files, so "/tmp/in.wav" becomes
// "Z:/tmp/in.wav". The path has to be absolute for this to work.
std::string windowsPath(const std::string& path) { return "Z:" + path; }

// Initialised before main, which makes the call happen before a test starts Wine. The comma
// operator discards the call's result and gives the constant the value true.
const bool kWinePrefixUsed = (brimtest::useTestWinePrefix(), true);

class WineRenderMatchesEngine : public testing::TestWithParam<WineCase> {};

// Each architecture's program through its own DLL gives the engine's samples
// for the seeds a fresh Windows thread's rand() gives (41, 18467, ...).
TEST_P(WineRenderMatchesEngine, BitForBit) {
  const WineCase& c = GetParam();
  ScratchDir dir;
  const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
  // 9001 frames leave a partial last block at both larger sizes: 297 frames at 512 and 809 at
  // 4096.
  writeFile(in, c.format, c.channels, 48000, testSignal(c.channels, 9001, 11));
  const RunResult result =
      run({BRIM_WINE, c.program, "-q", "--plugin", windowsPath(c.plugin), "--distance", "0.7", "--block",
           std::to_string(c.block), "--precision", std::to_string(c.precision), windowsPath(in), windowsPath(out)});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const FileData rendered = readFile(out);
  EXPECT_EQ(rendered.info.format, c.format);
  // The same engine and the same comparison as on Linux; only the sequence of rand() that the
  // seeds are drawn from is another.
  const FileData reference =
      engineRender(in, c.format, 0.7f, c.block, c.precision, seedsFromSequence(freshMsvcrtRand()));
  ASSERT_EQ(rendered.samples.size(), reference.samples.size());
  EXPECT_TRUE(rendered.samples == reference.samples);
}

// The 32-bit and 64-bit builds get the same three rows, so a difference between the architectures
// shows as a failure of one half only.
INSTANTIATE_TEST_SUITE_P(
    Builds, WineRenderMatchesEngine,
    testing::Values(WineCase{"win64_wav16_stereo", BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN, kWav16, 2, 512, 32},
                    WineCase{"win64_wav24_mono_block1", BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN, kWav24, 1, 1, 32},
                    WineCase{"win64_float_double", BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN, kWavFloat, 2, 4096, 64},
                    WineCase{"win32_wav16_stereo", BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN, kWav16, 2, 512, 32},
                    WineCase{"win32_wav24_mono_block1", BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN, kWav24, 1, 1, 32},
                    WineCase{"win32_float_double", BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN, kWavFloat, 2, 4096, 64}),
    [](const testing::TestParamInfo<WineCase>& info) { return std::string(info.param.name); });

TEST(WineRender, IntegerOutputRoundsToNearestAndSaturates) {
  for (const auto& [program, plugin] :
       {std::pair{BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN}, std::pair{BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN}}) {
    for (int bits : {16, 24}) {
      ScratchDir dir;
      // Wine, the program and the plug-in form the start of the command, and "Z:" is put before
      // the paths of IN and OUT. The table and the expected integers are those of the Linux test.
      checkLsbTable({BRIM_WINE, program, "--plugin", windowsPath(plugin)}, "Z:", dir, bits);
    }
  }
}

TEST(WineRender, ShortWavRendersWhatIsThereAndSaysSo) {
  for (const auto& [program, plugin] :
       {std::pair{BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN}, std::pair{BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN}}) {
    ScratchDir dir;
    const std::string in = dir.file("short.wav"), out = dir.file("out.wav");
    writeFile(in, kWav16, 2, 44100, testSignal(2, 20000, 8));
    std::filesystem::resize_file(in, std::filesystem::file_size(in) - 8000 * 4);
    const RunResult result = run({BRIM_WINE, program, "-q", "--plugin", windowsPath(plugin), windowsPath(in),
                                  windowsPath(out)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(out).info.frames, 12000);
    // Compared without the line's end, because the Windows programs end their lines with a
    // carriage return and a newline. The warning has to appear although -q is given.
    EXPECT_NE(result.err.find("brimvolerant-render: " + windowsPath(in) +
                              ": warning: the header promises 20000 frames, the file holds 12000; rendered those"),
              std::string::npos)
        << result.err;
  }
}

// Ctrl-C, Ctrl-Break and closing the console: the temporary file is still
// open when the handler runs, and Windows cannot delete an open file unless
// it was opened for that. The exit status is 0xC000013A, which Wine passes
// on as its low byte.
TEST(WineRender, ConsoleEventsLeaveNoTemporaryFile) {
  for (const auto& [program, plugin] :
       {std::pair{BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN}, std::pair{BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN}}) {
    for (const char* event : {"ctrl-c", "ctrl-break", "close"}) {
      // Only the low byte of an exit status gets through, so 0xC000013A arrives as 0x3A.
      checkInterrupted({BRIM_WINE, program, "--plugin", windowsPath(plugin)}, "Z:", InterruptCase{event, 0x3A});
    }
  }
}

// The Windows programs speak of what they can do, and say why a file will not do.
TEST(WineRender, MessagesFitTheWindowsPrograms) {
  // One row for each architecture, with the plug-in it can load, the one it cannot, and the
  // message that then has to point to the other program.
  struct Program {
    const char* exe;
    const char* ownPlugin;
    const char* otherPlugin;
    const char* otherMessage;
  };
  for (const Program& p :
       {Program{BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN, BRIM_WIN32_PLUGIN,
                "a 32-bit plug-in cannot load in the 64-bit renderer; use win32/brimvolerant-render.exe"},
        Program{BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN, BRIM_WIN64_PLUGIN,
                "a 64-bit plug-in cannot load in the 32-bit renderer; use win64/brimvolerant-render.exe"}}) {
    const RunResult version = run({BRIM_WINE, p.exe, "--version"});
    EXPECT_NE(version.out.find(std::string("brimvolerant-render ") + brim::identity::kVersionString),
              std::string::npos);
    const RunResult help = run({BRIM_WINE, p.exe, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    // These programs write fewer formats than the Linux one, as the FLAC case in the last test
    // shows, so their help must not mention what they would refuse.
    for (const char* absent : {"flac", "aiff", "ogg", "-double", "-32"}) {
      EXPECT_EQ(help.out.find(absent), std::string::npos) << absent << " in\n" << help.out;
    }
    EXPECT_NE(help.out.find("wav-24"), std::string::npos) << help.out;

    ScratchDir dir;
    const std::string in = dir.file("in.wav");
    writeFile(in, kWav16, 2, 44100, testSignal(2, 1000, 3));
    writeFile(dir.file("four.wav"), kWav16, 4, 44100, testSignal(4, 500, 1));
    std::filesystem::create_directory(dir.path() / "folder.wav");
    struct Case {
      std::vector<std::string> args;
      std::string message;
    };
    // The cases share a folder and name OUT as o.wav or as the folder itself. As each of them must
    // fail, none may create o.wav, which the listing after the loop confirms.
    const Case cases[] = {
        {{"--plugin", windowsPath(p.otherPlugin), windowsPath(in), windowsPath(dir.file("o.wav"))},
         windowsPath(p.otherPlugin) + ": " + p.otherMessage},
        {{"--plugin", windowsPath(p.ownPlugin), windowsPath(dir.file("folder.wav")), windowsPath(dir.file("o.wav"))},
         windowsPath(dir.file("folder.wav")) + ": cannot open: is a folder"},
        {{"--plugin", windowsPath(p.ownPlugin), windowsPath(in), windowsPath(dir.file("folder.wav"))},
         windowsPath(dir.file("folder.wav")) + ": is a folder; OUT names a file"},
        {{"--plugin", windowsPath(p.ownPlugin), windowsPath(dir.file("four.wav")), windowsPath(dir.file("o.wav"))},
         windowsPath(dir.file("four.wav")) + ": 4 channels; the plug-in takes 1 or 2"},
    };
    for (const Case& c : cases) {
      std::vector<std::string> command = {BRIM_WINE, p.exe, "-q"};
      command.insert(command.end(), c.args.begin(), c.args.end());
      const RunResult result = run(command);
      EXPECT_EQ(result.exitCode, 2) << result.err;
      EXPECT_NE(result.err.find("brimvolerant-render: " + c.message), std::string::npos) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder.wav", "four.wav", "in.wav"}));
  }
}

// A batch on Windows threads: each file as a fresh Windows thread seeds it.
TEST(WineRender, BatchRendersEachFileAsAlone) {
  for (const auto& [program, plugin] :
       {std::pair{BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN}, std::pair{BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN}}) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "out");
    const std::vector<std::string> inputs = {dir.file("a.wav"), dir.file("b.wav"), dir.file("c.wav")};
    std::vector<std::string> command = {BRIM_WINE, program, "-q", "-j", "2", "--distance", "0.6", "--plugin",
                                        windowsPath(plugin), "-o", windowsPath(dir.file("out"))};
    for (size_t i = 0; i < inputs.size(); ++i) {
      // The index is the signal's seed, so the three inputs differ and a render saved under the
      // wrong name would be found out.
      writeFile(inputs[i], kWav24, 2, 48000, testSignal(2, 4000, static_cast<unsigned>(i)));
      command.push_back(windowsPath(inputs[i]));
    }
    const RunResult result = run(command);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const std::string& input : inputs) {
      // The sequence of seeds is started anew for each file. If the batch's threads shared one,
      // the samples would depend on the order of the jobs and differ from those of a file rendered
      // alone.
      EXPECT_TRUE(readFile(dir.file("out/" + fileNameOf(input))).samples ==
                  engineRender(input, kWav24, 0.6f, 512, 32, seedsFromSequence(freshMsvcrtRand())).samples)
          << input;
    }
  }
}

TEST(WineRender, StandardOutputAndReadOnlyOut) {
  for (const auto& [program, plugin] :
       {std::pair{BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN}, std::pair{BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN}}) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav");
    writeFile(in, kWav16, 2, 44100, testSignal(2, 3000, 5));
    const std::vector<std::string> base = {BRIM_WINE, program, "-q", "--plugin", windowsPath(plugin)};
    // Two copies of the same start, which differ only in OUT, so that the bytes written to
    // standard output can be compared with those of the file.
    std::vector<std::string> toFile = base, toStdout = base;
    toFile.insert(toFile.end(), {windowsPath(in), windowsPath(dir.file("file.wav"))});
    toStdout.insert(toStdout.end(), {windowsPath(in), "-"});
    ASSERT_EQ(run(toFile).exitCode, 0);
    RunSettings redirected;
    redirected.stdoutPath = dir.file("stdout.wav");
    const RunResult result = run(toStdout, redirected);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(slurpFile(dir.file("stdout.wav")), slurpFile(dir.file("file.wav"))) << program;

    // Under Wine a file without write permission appears as read-only. The same command that
    // succeeded above must now refuse to replace its own result.
    std::filesystem::permissions(dir.file("file.wav"), std::filesystem::perms(0444));
    const RunResult refused = run(toFile);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("file.wav: is read-only; not replaced"), std::string::npos) << refused.err;
    std::filesystem::permissions(dir.file("file.wav"), std::filesystem::perms(0644));
  }
}

// Names outside the ANSI code page, everywhere a name goes: IN, OUT and its
// temporary file, the plug-in, a preset, a batch folder made for it, and the
// messages, which are UTF-8.
TEST(WineRender, NamesInAnyScript) {
  for (const auto& [program, plugin] :
       {std::pair{BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN}, std::pair{BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN}}) {
    ScratchDir dir;
    const std::string in = dir.file("song ✓ — ünï.wav"), dll = dir.file("plüg ✓.dll"), fxp = dir.file("prêt ✓.fxp");
    writeFile(in, kWav16, 2, 44100, testSignal(2, 3000, 5));
    std::filesystem::copy_file(plugin, dll);
    RunSettings utf8;
    // Wine reads the names of the host's files in the encoding of the locale, so without a UTF-8
    // locale the test would depend on the environment it runs in.
    utf8.environment = {"LC_ALL=C.UTF-8"};
    const std::vector<std::string> base = {BRIM_WINE, program, "-q", "--plugin", windowsPath(dll)};
    auto with = [&](std::vector<std::string> args) {
      std::vector<std::string> command = base;
      command.insert(command.end(), args.begin(), args.end());
      return run(command, utf8);
    };
    // Writes a preset and renders nothing. The distance of 0.3 reaches the next run through this
    // file alone, as that command has no --distance.
    const RunResult saved = with({"--distance", "0.3", "--save-preset", windowsPath(fxp)});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const RunResult rendered = with({"--preset", windowsPath(fxp), windowsPath(in), windowsPath(dir.file("ø ✓.wav"))});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    // Neither of the two folders exists yet, so both have to be made under names of this kind. The
    // distance is given directly here, and the result must equal the render that went through the
    // preset.
    const RunResult batch = with({"--distance", "0.3", "-o", windowsPath(dir.file("dossier ✓/neu")), windowsPath(in)});
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_EQ(engineRender(in, kWav16, 0.3f, 512, 32, seedsFromSequence(freshMsvcrtRand())).samples,
              readFile(dir.file("ø ✓.wav")).samples);
    EXPECT_TRUE(slurpFile(dir.file("dossier ✓/neu/song ✓ — ünï.wav")) == slurpFile(dir.file("ø ✓.wav")));
    const RunResult missing = with({windowsPath(dir.file("gone ✗.wav")), windowsPath(dir.file("never ✗.wav"))});
    EXPECT_EQ(missing.exitCode, 2);
    // Compared in full, line end included, so the name has to come back as the same UTF-8 bytes
    // that went in.
    EXPECT_EQ(missing.err, "brimvolerant-render: " + windowsPath(dir.file("gone ✗.wav")) +
                               ": cannot open: No such file or directory\r\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"dossier ✓", "plüg ✓.dll", "prêt ✓.fxp", "song ✓ — ünï.wav",
                                                       "ø ✓.wav"}));
  }
}

// Through pipes the Windows programs give the bytes they give with files:
// a true length in the header written to a pipe, and an input whose chunks
// before the data (a float WAV's fact and PEAK) need skipping read from one.
TEST(WineRender, PipesCarryWhatFilesCarry) {
  // The writer thread below belongs to this process. If the program stopped reading early, a write
  // into the broken pipe would raise SIGPIPE and end the whole test run; ignored, it becomes a
  // failed write, and the checks report the error.
  std::signal(SIGPIPE, SIG_IGN);
  for (const auto& [program, plugin] :
       {std::pair{BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN}, std::pair{BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN}}) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), fifo = dir.file("fifo");
    writeFile(in, kWavFloat, 2, 44100, testSignal(2, 3000, 5));
    const std::vector<std::string> base = {BRIM_WINE, program, "-q", "--plugin", windowsPath(plugin)};
    std::vector<std::string> toFile = base, toStdout = base, fromStdin = base;
    toFile.insert(toFile.end(), {windowsPath(in), windowsPath(dir.file("file.wav"))});
    toStdout.insert(toStdout.end(), {windowsPath(in), "-"});
    fromStdin.insert(fromStdin.end(), {"-", windowsPath(dir.file("piped.wav"))});
    ASSERT_EQ(run(toFile).exitCode, 0);
    const std::string expected = slurpFile(dir.file("file.wav"));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    RunSettings outToFifo;
    outToFifo.stdoutPath = fifo;
    // Has to exist before the program starts, because the FIFO is opened for writing as its
    // standard output, and that waits for a reader.
    FifoReader reader(fifo);
    const RunResult written = run(toStdout, outToFifo);
    // finish() also closes both of the reader's ends. That has to happen before the second half,
    // where the same FIFO feeds the program, or the reader could take the data meant for it.
    const std::string received = reader.finish();
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(received.size(), expected.size()) << program;
    EXPECT_TRUE(received == expected) << program;

    RunSettings inFromFifo;
    inFromFifo.stdinPath = fifo;
    // Needs a thread of its own: opening the FIFO for writing waits until the program has it open
    // for reading, and run returns only when the program has ended.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << slurpFile(in); });
    const RunResult read = run(fromStdin, inFromFifo);
    writer.join();
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_TRUE(slurpFile(dir.file("piped.wav")) == expected) << program;
  }
}

// Installed as dist/win64/brimvolerant-render.exe beside dist/Brimvolerant64.dll
// (and the same for win32): the program finds its plug-in one folder up.
TEST(WineRender, FindsTheInstalledPluginAndFailsCleanly) {
  for (const auto& [program, plugin, folder] :
       {std::tuple{BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN, "win64"}, std::tuple{BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN, "win32"}}) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / folder);
    const std::string installed = (dir.path() / folder / "brimvolerant-render.exe").string();
    std::filesystem::copy_file(program, installed);
    // The plug-in goes into the scratch folder itself and the program one level below. The
    // commands that follow give no --plugin, so they work only if the program looks one folder up
    // from its own place.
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
    // FLAC is a known format of the Linux tool but not of the Windows programs, which must refuse
    // it by name before creating OUT.
    const RunResult flac = run({BRIM_WINE, installed, "-q", "--format", "flac", windowsPath(in),
                                windowsPath(dir.file("never.wav"))});
    EXPECT_EQ(flac.exitCode, 2) << folder;
    EXPECT_NE(flac.err.find("unknown output format"), std::string::npos) << flac.err;
    // Neither failed run may leave never.wav behind. The plug-in comes first because capital
    // letters sort before small ones in byte order.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{std::string(std::filesystem::path(plugin).filename()),
                                                       "in.wav", "out.wav", folder}));
  }
}
#endif

}  // namespace
}  // namespace rendertest
