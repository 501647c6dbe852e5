// Ardour, a real VST3 host, with the bundle as the install puts it into dist/:
// its scanner lists the plug-in, and a headless session (Dummy backend, built
// by ardour7-lua with the knob set through Ardour, exported by ardour7-export)
// renders through it. Ardour passes a track's signal to the master bus and
// the export unchanged, so after the filter has forgotten what came before
// the export, every sample equals the reference's bit for bit.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "BrimvolerantIdentity.h"
#include "ReferenceEngine.h"
#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;
namespace id = brim::identity;

constexpr int kRate = 48000;
constexpr int kSeconds = 2;
constexpr float kDistance = 0.6f;
// Ardour 7's positions count superclock ticks.
constexpr long long kTicksPerSecond = 282240000;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// What the brimgen script writes, frame by frame.
void signal(std::vector<float>& left, std::vector<float>& right) {
  uint64_t x = 1;
  for (size_t i = 0; i < left.size(); ++i) {
    x = (x * 1103515245u + 12345u) & 0x7fffffffu;
    left[i] = static_cast<float>((static_cast<double>(x >> 8) - 4194304.0 + 0.5) / 4194304.0);
    x = (x * 1103515245u + 12345u) & 0x7fffffffu;
    right[i] = static_cast<float>((static_cast<double>(x >> 8) - 4194304.0 + 0.5) / 8388608.0);
  }
}

// The samples of a 2-channel IEEE float WAV file.
std::vector<float> floatWav(const std::string& bytes) {
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0 && at + 8 + size <= bytes.size()) {
      std::vector<float> samples(size / 4);
      std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 4);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

class ArdourVst3 : public ::testing::Test {
 protected:
  void SetUp() override {
    // A home of its own per case: Ardour's configuration, cache and scripts.
    home_ = fs::absolute(fs::path(BRIM_TEST_OUT) / "ardour" /
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / ".config/ardour7/scripts");
    fs::copy_file(BRIM_ARDOUR_SIGNAL, home_ / ".config/ardour7/scripts/brimgen.lua");
    bundle_ = home_ / ".vst3" / (std::string(id::kProductName) + ".vst3");
    fs::create_directories(bundle_.parent_path());
    fs::copy(BRIM_VST3_INSTALLED, bundle_, fs::copy_options::recursive);
    // Ardour trusts its cache only for a module older, in whole seconds, than the cache file.
    const fs::path module = bundle_ / "Contents/x86_64-linux" / (std::string(id::kProductName) + ".so");
    ASSERT_TRUE(fs::exists(module)) << module;
    fs::last_write_time(module, fs::file_time_type::clock::now() - std::chrono::seconds(10));
  }

  // An Ardour tool in the scratch home, stopped after `seconds` (timeout's
  // exit code 124 then).
  brimtest::RunResult ardour(std::vector<std::string> command, int seconds = 60) {
    brimtest::RunSettings settings;
    settings.environment = {"HOME=" + home_.string(), "LD_LIBRARY_PATH=" BRIM_ARDOUR_LIBDIR, "ARDOUR_DISABLE_SPLASH=1"};
    command.insert(command.begin(), {BRIM_TIMEOUT, "-k", "5", std::to_string(seconds)});
    return brimtest::run(command, settings);
  }

  // The scanner's cache entry for the bundle.
  std::string scan() {
    const brimtest::RunResult run = ardour({BRIM_ARDOUR_LIBDIR "/ardour-vst3-scanner", "-v", "-f", bundle_.string()});
    EXPECT_EQ(run.exitCode, 0) << run.log();
    EXPECT_NE(run.log().find(std::string("Found Plugin: ") + id::kProductName), std::string::npos) << run.log();
    std::string entry;
    for (const auto& file : fs::directory_iterator(home_ / ".cache/ardour7/vst")) {
      if (file.path().extension() == ".v3i") entry += readFile(file.path());
    }
    return entry;
  }

  fs::path home_, bundle_;
};

TEST_F(ArdourVst3, TheScannerListsTheBundle) {
  const std::string entry = scan();
  std::smatch line;
  ASSERT_TRUE(std::regex_search(entry, line, std::regex("<VST3Info [^>]*>"))) << entry;
  std::cout << line.str() << "\n";
  const std::string want = std::string("<VST3Info uid=\"") + id::kVst3ClassIdText + "\" name=\"" + id::kProductName +
                           "\" vendor=\"" + id::kVendor + "\" category=\"" + id::kVst3SubCategories +
                           "\" version=\"" + id::kVersionString + "\"";
  EXPECT_EQ(line.str().substr(0, want.size()), want);
  for (const char* ports : {"n_inputs=\"2\"", "n_outputs=\"2\"", "n_aux_inputs=\"0\"", "n_midi_inputs=\"0\""}) {
    EXPECT_NE(line.str().find(ports), std::string::npos) << ports;
  }
}

TEST_F(ArdourVst3, AHeadlessSessionRendersThroughThePluginBitForBit) {
  ASSERT_NE(scan().find(id::kVst3ClassIdText), std::string::npos);
  const fs::path session = home_ / "render";
  const fs::path wav = home_ / "export.wav";
  // Now and then, on a busy machine, Ardour's export never finishes; such a
  // run is stopped and made again from a new session.
  bool exported = false;
  for (int attempt = 1; attempt <= 3 && !exported; ++attempt) {
    fs::remove_all(session);
    std::string script = readFile(BRIM_ARDOUR_SESSION_SCRIPT);
    replaceAll(script, "@SESSION_DIR@", session.string());
    replaceAll(script, "@RATE@", std::to_string(kRate));
    replaceAll(script, "@PLUGIN_NAME@", id::kProductName);
    replaceAll(script, "@DISTANCE@", "0.6");
    writeFile(home_ / "session.lua", script);
    const brimtest::RunResult built = ardour({BRIM_ARDOUR_LUA, (home_ / "session.lua").string()});
    if (built.exitCode == 124) continue;
    ASSERT_NE(built.log().find("session saved"), std::string::npos) << built.log();

    // The session saved the knob in the plug-in's state: the 4 bytes of 0.6f.
    const fs::path file = session / "render.ardour";
    std::string xml = readFile(file);
    ASSERT_TRUE(std::regex_search(xml, std::regex("type=\"vst3\" unique-id=\"" + std::string(id::kVst3ClassIdText))))
        << xml;
    EXPECT_NE(xml.find("<Port id=\"0\" value=\"0.60000002384185791\"/>"), std::string::npos);
    // The session's range, which is what ardour7-export renders.
    replaceAll(xml, "<Locations/>",
               "<Locations><Location id=\"999999\" name=\"session\" start=\"a0\" end=\"a" +
                   std::to_string(kTicksPerSecond * kSeconds) +
                   "\" flags=\"IsSessionRange\" locked=\"0\" timestamp=\"0\" cue=\"0\"/></Locations>");
    writeFile(file, xml);
    fs::remove(wav);
    const brimtest::RunResult run =
        ardour({BRIM_ARDOUR_EXPORT, "-b", "float", "-o", wav.string(), session.string(), "render"});
    if (run.exitCode == 124) {
      std::cout << "attempt " << attempt << ": the export did not finish in time\n";
      continue;
    }
    ASSERT_EQ(run.exitCode, 0) << run.log();
    exported = true;
  }
  ASSERT_TRUE(exported) << "three exports did not finish";
  const std::vector<float> got = floatWav(readFile(wav));
  const size_t frames = static_cast<size_t>(kRate) * kSeconds;
  ASSERT_EQ(got.size(), 2 * frames);

  // The reference over the signal from its first frame, with seeds of its
  // own: the generators only touch near-silent input, which this never is.
  const size_t slack = static_cast<size_t>(kRate) * 60;
  std::vector<float> left(frames + slack), right(frames + slack), outLeft(frames + slack), outRight(frames + slack);
  signal(left, right);
  reference::Engine<2> engine(44100.0);
  engine.ch[0].dither = 123456789u;
  engine.ch[1].dither = 987654321u;
  reference::stereo32(engine, static_cast<float>(kRate), kDistance, left.data(), right.data(), outLeft.data(),
                      outRight.data(), static_cast<int32_t>(frames + slack));
  // The Dummy backend runs the track in real time from the session's load
  // (a second or two) until the export starts; find where in the signal
  // the export begins.
  const size_t probe = frames / 2;
  long shift = -1;
  for (size_t s = 0; s < slack && shift < 0; ++s) {
    bool same = true;
    for (size_t i = probe; i < probe + 64 && same; ++i) {
      same = std::memcmp(&got[2 * i], &outLeft[i + s], 4) == 0 && std::memcmp(&got[2 * i + 1], &outRight[i + s], 4) == 0;
    }
    if (same) shift = static_cast<long>(s);
  }
  ASSERT_GE(shift, 0) << "the export never lines up with the reference";
  // The filter forgets what came before within a few hundred frames.
  const size_t settled = 2048;
  size_t differing = 0;
  for (size_t i = settled; i < frames; ++i) {
    differing += std::memcmp(&got[2 * i], &outLeft[i + static_cast<size_t>(shift)], 4) != 0 ||
                 std::memcmp(&got[2 * i + 1], &outRight[i + static_cast<size_t>(shift)], 4) != 0;
  }
  std::cout << "export starts at frame " << shift << " of the signal; " << frames - settled
            << " frames compared\n";
  EXPECT_EQ(differing, 0u);
}

}  // namespace
