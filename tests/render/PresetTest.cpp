// VST 2.4 preset files: the form, and the renderer loading and writing them.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "FxpPreset.h"
#include "RenderFiles.h"
#include "ToolRun.h"

namespace rendertest {
namespace {

using brimtest::run;
using brimtest::RunResult;
using brimtest::ScratchDir;

using brimrender::FxpProgram;
using brimrender::PresetError;

// A preset written out field by field, as the format lays it down.
std::vector<uint8_t> handMade(const char* kind, const char* id, uint32_t chunkSize, const std::vector<uint8_t>& chunk,
                              int32_t declaredExtra = 0) {
  // Seven 4-byte fields, a 28-byte name and the chunk's size make a 60-byte header, then the chunk
  // follows. `chunkSize` and `declaredExtra` are separate from the real chunk so that a test can
  // make the header disagree with the content.
  std::vector<uint8_t> out;
  auto text = [&](const char* four) { out.insert(out.end(), four, four + 4); };
  // Header numbers are big-endian, written highest byte first whatever the machine; the chunk
  // alone keeps the plug-in's own byte order.
  auto be = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  };
  text("CcnK");
  // This size leaves out the first two fields, so it is 60 - 8 = 52 plus the chunk. A 4-byte chunk
  // gives 56 in a file of 64 bytes.
  be(static_cast<uint32_t>(52 + chunk.size() + static_cast<size_t>(declaredExtra)));
  text(kind);
  be(1);
  text(id);
  be(1);
  be(1);
  // The rest of the array is zero, so the name field is padded with zeros to its full 28 bytes.
  const char name[28] = "Far away";
  out.insert(out.end(), name, name + 28);
  be(chunkSize);
  out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

std::vector<uint8_t> chunkOf(float value) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);  // the plug-in's chunk: little-endian, as it lies in memory
  return bytes;
}

// Compares the encoder with bytes laid down independently by handMade, then decodes them again. A
// mistake shared by encoder and decoder would survive a round trip alone, but not the first
// comparison.
TEST(Fxp, EncodesTheOpaqueChunkProgramForm) {
  FxpProgram program;
  // 0x62726d76 is the four characters brmv, the id that handMade writes as text.
  program.pluginId = 0x62726d76u;
  program.pluginVersion = 1;
  program.numParams = 1;
  program.name = "Far away";
  program.chunk = chunkOf(0.75f);
  const std::vector<uint8_t> bytes = brimrender::encodeFxp(program);
  EXPECT_EQ(bytes, handMade("FPCh", "brmv", 4, chunkOf(0.75f)));
  const FxpProgram back = brimrender::decodeFxp(bytes);
  EXPECT_EQ(back.pluginId, 0x62726d76u);
  EXPECT_EQ(back.name, "Far away");
  EXPECT_EQ(back.chunk, chunkOf(0.75f));
  EXPECT_NO_THROW(brimrender::checkFxpFor(back, 0x62726d76u, 4));
}

// Each case goes through decodeFxp and checkFxpFor together, so it does not matter to the test
// which of the two refuses it.
TEST(Fxp, RefusesWhatIsNotThisPluginsPreset) {
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  std::vector<uint8_t> cut = handMade("FPCh", "brmv", 4, chunkOf(0.5f));
  // Cut within the name field. The size field still says 56, so the message speaks of 56 + 8 = 64
  // bytes.
  cut.resize(40);
  // The truncation cases differ in which number is false: ten extra declared bytes turn 64 into
  // 74, while a chunk size of 8 over 4 real bytes leaves the file size right. The wrong_chunk_size
  // case is consistent in itself and fails only because 4 bytes are expected.
  const Bad cases[] = {
      {"empty", {}, "not a VST preset (no 'CcnK' header)"},
      {"riff", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a VST preset (no 'CcnK' header)"},
      {"cut_in_the_header", cut, "truncated: 40 bytes, the header promises 64"},
      {"declared_longer", handMade("FPCh", "brmv", 4, chunkOf(0.5f), 10), "truncated: 64 bytes, the header promises 74"},
      {"chunk_longer_than_file", handMade("FPCh", "brmv", 8, chunkOf(0.5f)),
       "truncated: the chunk is said to be 8 bytes, the file holds 4"},
      {"parameter_form", handMade("FxCk", "brmv", 4, chunkOf(0.5f)), "a preset of parameter values ('FxCk')"},
      {"bank", handMade("FBCh", "brmv", 4, chunkOf(0.5f)), "a bank of presets (.fxb), not one preset"},
      {"other_kind", handMade("abcd", "brmv", 4, chunkOf(0.5f)), "not a VST preset (kind 'abcd')"},
      {"other_plugin", handMade("FPCh", "Xyzw", 4, chunkOf(0.5f)),
       "a preset of another plug-in ('Xyzw'; this one is 'brmv')"},
      {"wrong_chunk_size", handMade("FPCh", "brmv", 8, {1, 2, 3, 4, 5, 6, 7, 8}),
       "a chunk of 8 bytes; the plug-in's is 4"},
  };
  for (const Bad& c : cases) {
    // Only PresetError counts as a refusal; another exception would leave the loop and fail the
    // test. The name in each message tells which case it was.
    try {
      brimrender::checkFxpFor(brimrender::decodeFxp(c.bytes), 0x62726d76u, 4);
      ADD_FAILURE() << c.name << " was taken";
    } catch (const PresetError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.name << ": " << error.what();
    }
  }
}

// The temporary stream is closed at the end of the statement, so the tool that runs next sees the
// whole file.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, so the tests assert the tool's exit code before
// comparing contents.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(PresetFiles, SavedFromTheKnobAndLoadedForARender) {
  ScratchDir dir;
  const RunResult saved = run({BRIM_RENDER_TOOL, "--plugin", BRIM_VST_PLUGIN, "--distance", "0.3", "--save-preset",
                               dir.file("p.fxp")});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  std::vector<uint8_t> expected = handMade("FPCh", "brmv", 4, chunkOf(0.3f));
  const char name[28] = "Default";  // the plug-in's program name
  // The name starts at byte 28, after seven 4-byte fields. All 28 bytes are copied, zeros
  // included, so nothing of the longer "Far away" is left behind.
  std::memcpy(expected.data() + 28, name, 28);
  EXPECT_EQ(readBytes(dir.file("p.fxp")), expected);

  writeFile(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 5000, 1));
  ASSERT_EQ(run({BRIM_RENDER_TOOL, "-q", "--plugin", BRIM_VST_PLUGIN, "--preset", dir.file("p.fxp"),
                 dir.file("in.wav"), dir.file("a.wav")})
                .exitCode,
            0);
  ASSERT_EQ(run({BRIM_RENDER_TOOL, "-q", "--plugin", BRIM_VST_PLUGIN, "--distance", "0.3", dir.file("in.wav"),
                 dir.file("b.wav")})
                .exitCode,
            0);
  // The same distance, once from the preset and once from the command line, must give files equal
  // byte for byte. That also shows that the saved value lost no precision.
  EXPECT_EQ(readBytes(dir.file("a.wav")), readBytes(dir.file("b.wav")));

  // A preset from elsewhere goes through the plug-in's chunk loader, which
  // keeps the knob within 0 to 1; its name travels on.
  writeBytes(dir.file("loud.fxp"), handMade("FPCh", "brmv", 4, chunkOf(2.0f)));
  ASSERT_EQ(run({BRIM_RENDER_TOOL, "--plugin", BRIM_VST_PLUGIN, "--preset", dir.file("loud.fxp"), "--save-preset",
                 dir.file("again.fxp")})
                .exitCode,
            0);
  // 2.0 went in and 1.0 comes out, while the name is still "Far away" and not the plug-in's
  // "Default".
  EXPECT_EQ(readBytes(dir.file("again.fxp")), handMade("FPCh", "brmv", 4, chunkOf(1.0f)));
}

TEST(PresetFiles, RefusedWithOneLineAndExitTwo) {
  ScratchDir dir;
  writeFile(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 500, 1));
  writeBytes(dir.file("other.fxp"), handMade("FPCh", "Xyzw", 4, chunkOf(0.5f)));
  std::vector<uint8_t> cut = handMade("FPCh", "brmv", 4, chunkOf(0.5f));
  // The 60-byte header is whole and one byte of the chunk remains, so this cut falls later than
  // the one in the Fxp test.
  cut.resize(61);
  writeBytes(dir.file("cut.fxp"), cut);
  // The first four bytes are 0.5 as a little-endian float, a valid knob value, so only the size of
  // the chunk is wrong.
  writeBytes(dir.file("eight.fxp"), handMade("FPCh", "brmv", 8, {0, 0, 0, 0x3F, 0, 0, 0, 0}));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A fault in a file is reported with its path first; the last case is a fault in the options
  // themselves, so its message names those.
  const Case cases[] = {
      {{"--preset", dir.file("other.fxp")}, dir.file("other.fxp") + ": a preset of another plug-in ('Xyzw'"},
      {{"--preset", dir.file("cut.fxp")}, dir.file("cut.fxp") + ": truncated: 61 bytes, the header promises 64"},
      {{"--preset", dir.file("eight.fxp")}, dir.file("eight.fxp") + ": a chunk of 8 bytes; the plug-in's is 4"},
      {{"--preset", dir.file("none.fxp")}, dir.file("none.fxp") + ": cannot open: No such file"},
      {{"--preset", dir.file("in.wav")}, dir.file("in.wav") + ": not a VST preset"},
      {{"--preset", dir.file("other.fxp"), "--distance", "0.2"}, "--preset and --distance: choose one"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command = {BRIM_RENDER_TOOL, "-q", "--plugin", BRIM_VST_PLUGIN};
    command.insert(command.end(), c.args.begin(), c.args.end());
    // Input and output are given in every case, so a run that wrongly accepted its preset would go
    // on to render.
    command.insert(command.end(), {dir.file("in.wav"), dir.file("out.wav")});
    const RunResult result = run(command);
    EXPECT_EQ(result.exitCode, 2) << c.message;
    EXPECT_EQ(result.err.rfind("brimvolerant-render: " + c.message, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  // There is no out.wav in the list: a refused run must leave no output behind, not even an empty
  // file.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cut.fxp", "eight.fxp", "in.wav", "other.fxp"}));
}

#ifdef BRIM_WINE
// The Windows programs write the same preset and take it back.
TEST(PresetFiles, TheWindowsProgramsWriteAndReadTheSameFile) {
  // Runs once for the 64-bit pair and once for the 32-bit pair, each with a scratch directory of
  // its own, so the second cannot pass on files the first wrote.
  for (const auto& [program, plugin] :
       {std::pair{BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN}, std::pair{BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN}}) {
    ScratchDir dir;
    // Wine shows the Unix root as drive Z:, so the prefix turns a host path into one the Windows
    // program can open. The program itself is started by Wine and keeps its host path.
    const RunResult saved = run({BRIM_WINE, program, "--plugin", "Z:" + std::string(plugin), "--distance", "0.3",
                                 "--save-preset", "Z:" + dir.file("p.fxp")});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    std::vector<uint8_t> expected = handMade("FPCh", "brmv", 4, chunkOf(0.3f));
    const char name[28] = "Default";
    std::memcpy(expected.data() + 28, name, 28);
    // The expected bytes are the same as for the native tool, so presets can be exchanged between
    // the platforms.
    EXPECT_EQ(readBytes(dir.file("p.fxp")), expected) << program;
    writeBytes(dir.file("other.fxp"), handMade("FPCh", "Xyzw", 4, chunkOf(0.5f)));
    writeFile(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 500, 1));
    const RunResult refused = run({BRIM_WINE, program, "-q", "--plugin", "Z:" + std::string(plugin), "--preset",
                                   "Z:" + dir.file("other.fxp"), "Z:" + dir.file("in.wav"), "Z:" + dir.file("o.wav")});
    EXPECT_EQ(refused.exitCode, 2);
    // Looks for the message anywhere in the error output, not at its start as the native test
    // does.
    EXPECT_NE(refused.err.find("a preset of another plug-in ('Xyzw'"), std::string::npos) << refused.err;
  }
}
#endif

}  // namespace
}  // namespace rendertest
