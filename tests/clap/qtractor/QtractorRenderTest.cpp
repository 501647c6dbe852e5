// Qtractor, a real CLAP host, renders through the plug-in headless: a private
// JACK server on the dummy driver, a session this test writes with the
// plug-in's state in it, Qt's offscreen platform and, where the machine has no
// ALSA sequencer, a stand-in for it. This program is the JACK client that
// starts the transport and records the master outputs as 32-bit float, from a
// moment before the transport rolls.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <jack/jack.h>
#include <jack/transport.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ReferenceEngine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr uint32_t kClipFrames = 48000;
constexpr uint32_t kRecordFrames = kClipFrames + 24000;
constexpr float kDistance = 0.5f;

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

// A stereo 32-bit float WAV file.
void writeWav(const fs::path& path, const std::vector<float>& left, const std::vector<float>& right) {
  std::string data;
  for (size_t i = 0; i < left.size(); ++i) {
    data.append(reinterpret_cast<const char*>(&left[i]), 4);
    data.append(reinterpret_cast<const char*>(&right[i]), 4);
  }
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const std::string format = u16(3) + u16(2) + u32(kRate) + u32(kRate * 8) + u16(8) + u16(32);
  writeFile(path, "RIFF" + u32(static_cast<uint32_t>(4 + 8 + format.size() + 8 + data.size())) + "WAVE" + "fmt " +
                      u32(static_cast<uint32_t>(format.size())) + format + "data" +
                      u32(static_cast<uint32_t>(data.size())) + data);
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t chunk = uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) chunk |= uint32_t{bytes[i + 1]} << 8;
    if (i + 2 < bytes.size()) chunk |= bytes[i + 2];
    for (size_t k = 0; k < 4; ++k) text += i + k <= bytes.size() ? kBase64[(chunk >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

std::vector<uint8_t> unbase64(const std::string& text) {
  std::vector<uint8_t> bytes;
  uint32_t chunk = 0;
  int bits = 0;
  for (char c : text) {
    const char* at = std::strchr(kBase64, c);
    if (!at || c == '\0') continue;
    chunk = (chunk << 6) | static_cast<uint32_t>(at - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>(chunk >> bits));
    }
  }
  return bytes;
}

// The host keeps a plug-in's state as a 4-byte big-endian length and a zlib stream.
std::string packState(const std::vector<uint8_t>& state) {
  std::vector<uint8_t> packed(4 + compressBound(state.size()));
  uLongf size = packed.size() - 4;
  compress(packed.data() + 4, &size, state.data(), state.size());
  packed.resize(4 + size);
  for (int i = 0; i < 4; ++i) packed[i] = static_cast<uint8_t>(state.size() >> (24 - 8 * i));
  return base64(packed);
}

std::vector<uint8_t> unpackState(const std::string& text) {
  const std::vector<uint8_t> packed = unbase64(text);
  if (packed.size() < 4) return {};
  const uLongf expected = (uLongf{packed[0]} << 24) | (uLongf{packed[1]} << 16) | (uLongf{packed[2]} << 8) | packed[3];
  std::vector<uint8_t> state(expected + 1);
  uLongf size = state.size();
  if (uncompress(state.data(), &size, packed.data() + 4, packed.size() - 4) != Z_OK || size != expected) return {};
  state.resize(size);
  return state;
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Asks a child to end, and makes sure it does.
void finish(pid_t& pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid = -1;
}

template <typename Ready>
bool waitFor(Ready ready, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!ready()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

struct Recorder {
  jack_client_t* client = nullptr;
  jack_port_t* ports[2] = {};
  std::vector<float> samples[2];
  std::atomic<uint32_t> frames{0};
  std::atomic<bool> armed{false};

  static int process(jack_nframes_t n, void* self) {
    auto* r = static_cast<Recorder*>(self);
    if (!r->armed.load()) return 0;
    const uint32_t at = r->frames.load();
    const uint32_t take = std::min<uint32_t>(n, kRecordFrames - at);
    for (int c = 0; c < 2; ++c) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(r->ports[c], n));
      std::memcpy(r->samples[c].data() + at, in, take * sizeof(float));
    }
    r->frames.store(at + take);
    return 0;
  }
};

class QtractorRender : public ::testing::Test {
 protected:
  void TearDown() override { stop(); }

  void stop() {
    if (recorder.client) jack_client_close(recorder.client);
    recorder.client = nullptr;
    finish(qtractor, SIGTERM);
    finish(jackd, SIGTERM);
  }

  void render(const fs::path& dir);

  pid_t jackd = -1;
  pid_t qtractor = -1;
  Recorder recorder;
  bool lateStart = false;  // the last render: the host ramped in over more than its first period
};

// A JACK server that is not real-time can miss a period on a busy machine:
// the host then skips input (an xrun) or, falling behind as it starts, ramps
// its output in over a later period than the first. Such a run proves nothing
// about the plug-in and is made again.
TEST_F(QtractorRender, RendersThroughThePluginWithTheKnobFromItsState) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const fs::path dir = fs::absolute(fs::path(BRIM_TEST_OUT) / ("qtractor-render-" + std::to_string(attempt)));
    render(dir);
    stop();
    const bool xrun = readFile(dir / "messages.log").find("XRUN") != std::string::npos;
    if (HasFatalFailure() || (!xrun && !lateStart)) return;
    std::cout << "attempt " << attempt << (xrun ? " had an xrun" : " started late") << "; once more\n";
  }
  ADD_FAILURE() << "every attempt had an xrun or started late";
}

void QtractorRender::render(const fs::path& dir) {
  lateStart = false;
  recorder.frames.store(0);
  recorder.armed.store(false);
  fs::remove_all(dir);
  fs::create_directories(dir / ".config/rncbc.org");
  fs::create_directories(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  // No autosave; messages to a file rather than to the window no one sees.
  writeFile(dir / ".config/rncbc.org/Qtractor.conf",
            "[AutoSave]\nEnabled=false\n[Options]\nDisplay\\StdoutCapture=false\nLogging\\MessagesLog=true\n"
            "Logging\\MessagesLogPath=" + (dir / "messages.log").string() + "\n");

  std::vector<float> left(kClipFrames), right(kClipFrames);
  uint32_t x = 12345;
  for (uint32_t i = 0; i < kClipFrames; ++i) {
    x = x * 1664525u + 1013904223u;
    left[i] = static_cast<float>(0.5 * std::sin(0.013 * i) + static_cast<int32_t>(x) / 8589934592.0);
    right[i] = static_cast<float>(static_cast<int32_t>(x * 7u) / 4294967296.0);
  }
  writeWav(dir / "input.wav", left, right);
  std::vector<uint8_t> state(4);
  std::memcpy(state.data(), &kDistance, 4);
  std::string session = readFile(BRIM_QTRACTOR_SESSION);
  replaceAll(session, "@DIRECTORY@", dir.string());
  replaceAll(session, "@RATE@", std::to_string(kRate));
  replaceAll(session, "@LENGTH@", std::to_string(kClipFrames));
  replaceAll(session, "@PLUGIN@", BRIM_CLAP_PLUGIN);
  replaceAll(session, "@NAME@", BRIM_PRODUCT_NAME);
  replaceAll(session, "@STATE@", packState(state));
  const fs::path sessionFile = dir / "render.qtr";
  writeFile(sessionFile, session);

  const std::string server = "brimclap" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  jackd = spawn({"jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", std::to_string(kRate), "-p", "1024"},
                dir / "jackd.log");
  ASSERT_GT(jackd, 0) << "cannot start jackd";
  ASSERT_TRUE(waitFor(
      [&] {
        recorder.client = jack_client_open("brimrec", JackNoStartServer, nullptr);
        return recorder.client != nullptr;
      },
      15))
      << readFile(dir / "jackd.log");

  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const bool sequencer = fs::exists("/dev/snd/seq");
  if (!sequencer) setenv("LD_PRELOAD", BRIM_SEQ_STANDIN, 1);
  qtractor = spawn({"qtractor", sessionFile.string()}, dir / "qtractor.log");
  unsetenv("LD_PRELOAD");
  ASSERT_GT(qtractor, 0);
  ASSERT_TRUE(waitFor(
      [&] {
        return jack_port_by_name(recorder.client, "Qtractor:Master/out_2") &&
               readFile(dir / "messages.log").find("Open session") != std::string::npos;
      },
      60))
      << readFile(dir / "qtractor.log") << readFile(dir / "messages.log");
  // The session opens a moment before the host has settled.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  for (int c = 0; c < 2; ++c) {
    recorder.samples[c].assign(kRecordFrames, 0.0f);
    recorder.ports[c] = jack_port_register(recorder.client, c == 0 ? "in_1" : "in_2", JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsInput, 0);
    ASSERT_NE(recorder.ports[c], nullptr);
  }
  jack_set_process_callback(recorder.client, &Recorder::process, &recorder);
  ASSERT_EQ(jack_activate(recorder.client), 0);
  ASSERT_EQ(jack_connect(recorder.client, "Qtractor:Master/out_1", "brimrec:in_1"), 0);
  ASSERT_EQ(jack_connect(recorder.client, "Qtractor:Master/out_2", "brimrec:in_2"), 0);
  jack_transport_locate(recorder.client, 0);
  recorder.armed.store(true);
  jack_transport_start(recorder.client);
  ASSERT_TRUE(waitFor([&] { return recorder.frames.load() >= kRecordFrames; }, 30))
      << recorder.frames.load() << " frames recorded\n" << readFile(dir / "messages.log");
  jack_transport_stop(recorder.client);
  jack_deactivate(recorder.client);

  // Saved by the host, the knob is what the plug-in's state restored; the
  // value written beside it in the session is not.
  const std::string before = readFile(sessionFile);
  kill(qtractor, SIGUSR1);
  ASSERT_TRUE(waitFor([&] { return readFile(sessionFile) != before; }, 20)) << readFile(dir / "messages.log");
  finish(qtractor, SIGTERM);
  const std::string saved = readFile(sessionFile);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(saved, match, std::regex("<config key=\"state\">\\s*([A-Za-z0-9+/=]+)\\s*</config>")))
      << saved;
  EXPECT_EQ(unpackState(match[1].str()), state);
  EXPECT_TRUE(std::regex_search(saved, std::regex("<param [^>]*name=\"Distnce\"[^>]*>0.5</param>"))) << saved;

  // The reference, fed the same input at the host's rate with the knob from
  // the state. The host ramps the first frames in and feeds the plug-in
  // silence before the clip; both fade out of the filter within a few hundred
  // frames, after which the recording must match.
  reference::Engine<2> engine(44100.0);
  engine.ch[0].dither = 4294967295u;
  engine.ch[1].dither = 4294967295u - 0x50000000u;
  std::vector<float> expectedLeft(kClipFrames), expectedRight(kClipFrames);
  reference::stereo32(engine, static_cast<float>(kRate), kDistance, left.data(), right.data(), expectedLeft.data(),
                      expectedRight.data(), static_cast<int32_t>(kClipFrames));
  // Both kept beside the session, for a look when they differ.
  auto dump = [&](const fs::path& path, const std::vector<float>& l, const std::vector<float>& r) {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < l.size(); ++i) {
      out.write(reinterpret_cast<const char*>(&l[i]), 4);
      out.write(reinterpret_cast<const char*>(&r[i]), 4);
    }
  };
  dump(dir / "recorded.raw", recorder.samples[0], recorder.samples[1]);
  dump(dir / "expected.raw", expectedLeft, expectedRight);
  // The host ramps the clip's first period in and its last (part) period out;
  // in between it leaves the plug-in's samples untouched, and they must be
  // the reference's bit for bit.
  const uint32_t from = 2000;
  const uint32_t to = kClipFrames - 1000;
  // The clip starts within a few periods of the transport, either way.
  const std::vector<float>& got = recorder.samples[0];
  const long maxLag = 8192;
  long shift = -maxLag - 1;
  for (long s = -maxLag; s <= maxLag && shift < -maxLag; ++s) {
    if (std::memcmp(&got[kClipFrames / 2 + s], &expectedLeft[kClipFrames / 2], 64 * sizeof(float)) == 0) shift = s;
  }
  ASSERT_GE(shift, -maxLag) << "the recording never lines up with the reference";
  uint32_t firstEqual = kClipFrames;
  uint32_t lastEqual = 0;
  uint32_t differing = 0;
  for (uint32_t i = 0; i < kClipFrames; ++i) {
    if (static_cast<long>(i) + shift < 0 || static_cast<long>(i) + shift >= static_cast<long>(kRecordFrames)) continue;
    const bool same = std::memcmp(&recorder.samples[0][shift + i], &expectedLeft[i], 4) == 0 &&
                      std::memcmp(&recorder.samples[1][shift + i], &expectedRight[i], 4) == 0;
    if (same) {
      firstEqual = std::min(firstEqual, i);
      lastEqual = i;
    } else if (i >= from && i < to) {
      ++differing;
    }
  }
  std::cout << "clip at frame " << shift << " of the transport; equal to the reference from frame " << firstEqual
            << " to " << lastEqual << " of " << kClipFrames << "\n";
  // Equal only from a later period on, and after that throughout: the host's
  // ramp, not the plug-in (which would not come back to the reference).
  uint32_t differingAfterRamp = 0;
  for (uint32_t i = std::max(from, firstEqual); i < to; ++i) {
    if (static_cast<long>(i) + shift >= static_cast<long>(kRecordFrames)) break;
    differingAfterRamp += std::memcmp(&recorder.samples[0][shift + i], &expectedLeft[i], 4) != 0 ||
                          std::memcmp(&recorder.samples[1][shift + i], &expectedRight[i], 4) != 0;
  }
  if (firstEqual > from && firstEqual < to && differingAfterRamp == 0) {
    lateStart = true;
    return;
  }
  EXPECT_EQ(differing, 0u) << "frames between " << from << " and " << to << " differ";
}

}  // namespace
