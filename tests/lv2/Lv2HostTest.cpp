// The bundle as Linux hosts see it: the validator, lilv's listing of its
// ports, its exports, and two real hosts rendering through it (lilv's
// lv2apply and ffmpeg's lv2 filter) against the reference transcription.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BrimvolerantIdentity.h"
#include "ReferenceEngine.h"
#include "ReferenceTarget.h"
#include "RenderFiles.h"
#include "ToolRun.h"

namespace lv2test {
namespace {

using brimtest::run;
using brimtest::RunResult;
using brimtest::ScratchDir;

// Compared with lv2ls's output, passed to lv2info and built into both hosts' command lines, so a
// changed URI reaches every check from this one place.
const std::string kUri = brim::identity::kLv2Uri;

// Hosts see our bundle and nothing else.
class Lv2Host : public testing::Test {
 protected:
  // The final 1 overwrites a path inherited from the shell; with other bundles in view,
  // LilvListsThePorts could not demand a listing of exactly one URI.
  void SetUp() override { setenv("LV2_PATH", BRIM_LV2_BUNDLES, 1); }
};

TEST_F(Lv2Host, BundleValidates) {
  const RunResult result =
      run({BRIM_LV2_VALIDATE, BRIM_LV2_BUNDLE "/manifest.ttl", BRIM_LV2_BUNDLE "/" BRIM_LV2_TTL});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  // The two streams are joined, so it does not matter which one carries the summary. The text
  // starts at "Found", so "Found 10 errors" does not pass for zero.
  EXPECT_NE((result.out + result.err).find("Found 0 errors"), std::string::npos)
      << result.out << result.err;
}

TEST_F(Lv2Host, LilvListsThePorts) {
  const RunResult list = run({BRIM_LV2LS});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  // Equality rather than a search: an empty listing fails, and so does a second plug-in on the
  // path.
  EXPECT_EQ(list.out, kUri + "\n");

  const RunResult info = run({BRIM_LV2INFO, kUri});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  const std::string core = "http://lv2plug.in/ns/lv2core#";
  // Rebuilds one port's block with lv2info's exact tabs and spaces, the kind before the direction.
  // It stops after the name line, so a control port's range lines can be appended and are then
  // required to follow directly.
  auto port = [&](int index, const char* kind, const char* direction, const char* symbol,
                  const char* name) {
    return "\tPort " + std::to_string(index) + ":\n\t\tType:        " + core + kind +
           "\n\t\t             " + core + direction + "\n\t\tSymbol:      " + symbol +
           "\n\t\tName:        " + name + "\n";
  };
  // Each fragment is searched for on its own, so other lines that lv2info prints between them do
  // no harm.
  const std::vector<std::string> expected = {
      "\tName:              " + std::string(brim::identity::kProductName) + "\n",
      "\tAuthor:            " + std::string(brim::identity::kVendor) + "\n",
      "\tHas latency:       no\n",
      "\tOptional Features: " + core + "hardRTCapable\n",
      port(0, "AudioPort", "InputPort", "in_l", "In L"),
      port(1, "AudioPort", "InputPort", "in_r", "In R"),
      port(2, "AudioPort", "OutputPort", "out_l", "Out L"),
      port(3, "AudioPort", "OutputPort", "out_r", "Out R"),
      port(4, "ControlPort", "InputPort", brim::identity::kParameterSymbol,
           brim::identity::kParameterName) +
          "\t\tMinimum:     0.000000\n\t\tMaximum:     1.000000\n\t\tDefault:     0.000000\n",
  };
  for (const std::string& text : expected) {
    EXPECT_NE(info.out.find(text), std::string::npos) << "missing:\n"
                                                      << text << "in:\n"
                                                      << info.out;
  }
  // Ports count from 0. With ports 0 to 4 found above, the absence of a port 5 makes the number
  // exactly five.
  EXPECT_EQ(info.out.find("Port 5:"), std::string::npos);
  EXPECT_EQ(info.out.find("Required Features"), std::string::npos);
}

TEST_F(Lv2Host, ExportsOnlyTheDescriptor) {
  const RunResult symbols = run({BRIM_NM, "-D", "--defined-only", BRIM_LV2_BINARY});
  ASSERT_EQ(symbols.exitCode, 0) << symbols.err;
  // A line of nm reads "address T name", and the cut drops the address. The rest runs to the end
  // of the output, so a second exported symbol fails too. With no space at all, npos + 1 wraps to
  // 0 and the whole output is compared.
  EXPECT_EQ(symbols.out.substr(symbols.out.find(' ') + 1), "T lv2_descriptor\n");
  const RunResult headers = run({BRIM_OBJDUMP, "-p", BRIM_LV2_BINARY});
  ASSERT_EQ(headers.exitCode, 0) << headers.err;
  // The private headers list the shared libraries the module needs; the C++ runtime must not be
  // among them.
  EXPECT_EQ(headers.out.find("libstdc++"), std::string::npos) << headers.out;
  EXPECT_EQ(headers.out.find("libgcc_s"), std::string::npos) << headers.out;
}

struct HostCase {
  const char* host;
  int rate;
  float distance;
};

// GoogleTest finds this by argument type and prints a case as "ffmpeg_48000_0.5" instead of its
// raw bytes.
void PrintTo(const HostCase& c, std::ostream* os) {
  *os << c.host << "_" << c.rate << "_" << c.distance;
}

// Lv2Host is a plain fixture, so WithParamInterface adds GetParam() while LV2_PATH still comes
// from the base.
class HostRender : public Lv2Host, public testing::WithParamInterface<HostCase> {
 protected:
#ifdef BRIM_HOST_PRELOAD
  // A sanitized module needs its runtime loaded first in the host programs
  // too; their own leaks are not ours to report.
  void SetUp() override {
    // This override hides the base version, so LV2_PATH is set only because of this call.
    Lv2Host::SetUp();
    // The dynamic loader reads this when a program starts, so it affects the hosts launched later
    // and not this running process.
    setenv("LD_PRELOAD", BRIM_HOST_PRELOAD, 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  void TearDown() override { unsetenv("LD_PRELOAD"); }
#endif
};

std::vector<std::string> hostCommand(const HostCase& c, const std::string& in,
                                     const std::string& out) {
  // Six decimals, as in "0.500000". The values 0, 0.5 and 1 survive that exactly; a knob with more
  // digits would reach the host rounded while the reference used the full float.
  const std::string value = std::to_string(c.distance);
  if (std::string(c.host) == "lv2apply") {
    return {BRIM_LV2APPLY, "-i", in, "-o", out, "-c", brim::identity::kParameterSymbol,
            value,         kUri};
  }
  // The filter graph takes ':' as its separator; the URI's own are escaped.
  std::string uri;
  for (char ch : kUri) {
    // The literal is two backslashes. ffmpeg unescapes twice, for the graph and then for the
    // filter's options, so "a:b" has to go in as "a\\:b".
    if (ch == ':') uri += "\\\\";
    uri += ch;
  }
  const std::string filter =
      "lv2=p=" + uri + ":c=" + brim::identity::kParameterSymbol + "=" + value;
  // Float output keeps the rendered bits; an integer format would round them before the
  // comparison.
  return {BRIM_FFMPEG, "-nostdin", "-hide_banner", "-loglevel", "error",     "-i",
          in,          "-af",      filter,         "-c:a",      "pcm_f32le", out};
}

// Both hosts instantiate the plug-in before anything in their process draws
// from rand(), so its seeds are a fresh process's first two draws: exact from
// the first frame, with no lead-in.
TEST_P(HostRender, MatchesReference) {
  const HostCase& c = GetParam();
  ScratchDir dir;
  const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
  // Odd, so a host working in blocks of any even length has to finish with a partial one.
  const int64_t frames = 12007;
  rendertest::writeFile(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, c.rate,
                        rendertest::testSignal(2, frames, 3));
  const RunResult result = run(hostCommand(c, in, out));
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

  const rendertest::FileData rendered = rendertest::readFile(out);
  ASSERT_EQ(rendered.info.channels, 2);
  ASSERT_EQ(rendered.info.samplerate, c.rate);
  // The loops below index by this count and by two channels, so a wrong shape must stop the test
  // here.
  ASSERT_EQ(rendered.info.frames, frames);
  const rendertest::FileData source = rendertest::readFile(in);
  std::vector<float> inL, inR;
  for (int64_t i = 0; i < frames; ++i) {
    // Samples are interleaved: frame 3 has its left sample at 6 and its right at 7.
    inL.push_back(static_cast<float>(source.samples[2 * i]));
    inR.push_back(static_cast<float>(source.samples[2 * i + 1]));
  }
  const brimtest::Seeds seeds = brimtest::seedsFromDraws(rendertest::freshGlibcRand());
  // The engine is built with 44100 in every case; the case's own rate goes in through stereo32.
  reference::Engine<2> ref(44100.0);
  ref.ch[0].dither = seeds.left;
  ref.ch[1].dither = seeds.right;
  std::vector<float> outL(inL.size()), outR(inL.size());
  reference::stereo32(ref, static_cast<float>(c.rate), c.distance, inL.data(), inR.data(),
                      outL.data(), outR.data(), static_cast<int32_t>(frames));
  int64_t mismatches = 0, first = -1;
  for (int64_t i = 0; i < frames; ++i) {
    const float l = static_cast<float>(rendered.samples[2 * i]),
                r = static_cast<float>(rendered.samples[2 * i + 1]);
    // Bits are compared, not values: 0.0 and -0.0 count as different, and identical NaNs as equal.
    if (std::memcmp(&l, &outL[i], 4) != 0 || std::memcmp(&r, &outR[i], 4) != 0) {
      // Counts frames, not samples, and the old count of 0 marks the first one for the message.
      if (mismatches++ == 0) first = i;
    }
  }
  EXPECT_EQ(mismatches, 0) << "first at frame " << first;
}

// Each host runs at both rates with the knob at its minimum, middle and maximum.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostRender,
    testing::Values(HostCase{"lv2apply", 44100, 0.0f}, HostCase{"lv2apply", 44100, 0.5f},
                    HostCase{"lv2apply", 44100, 1.0f}, HostCase{"lv2apply", 48000, 0.0f},
                    HostCase{"lv2apply", 48000, 0.5f}, HostCase{"lv2apply", 48000, 1.0f},
                    HostCase{"ffmpeg", 44100, 0.0f}, HostCase{"ffmpeg", 44100, 0.5f},
                    HostCase{"ffmpeg", 44100, 1.0f}, HostCase{"ffmpeg", 48000, 0.0f},
                    HostCase{"ffmpeg", 48000, 0.5f}, HostCase{"ffmpeg", 48000, 1.0f}));

}  // namespace
}  // namespace lv2test
