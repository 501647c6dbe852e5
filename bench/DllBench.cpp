// The Windows plug-ins as a host runs them (under Wine here): nanoseconds per
// frame of processReplacing and processDoubleReplacing through each library
// given, stereo, distance 1.0, 44100 Hz, blocks of 512, beside the direct
// transcription and the chain of 52 dependent additions built into this same
// program, so every ratio comes from one run on one architecture. Google
// Benchmark has no Windows build here, so this times with the steady clock and
// keeps the fastest of several rounds.
//
// brim_dllbench LIBRARY...

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "CascadePath.h"
#include "ReferenceEngine.h"
#include "VstHost.h"

namespace {

// Every buffer holds this many frames and nsPerFrame divides by it, so a callable passed there
// must process exactly one block of kFrames.
constexpr int kFrames = 512;
constexpr int kRounds = 7;
// A round lasts at least this long, so one measurement takes at least 7 x 0.1 s and each library,
// timed at two precisions, at least 1.4 s.
constexpr double kRoundSeconds = 0.1;
constexpr float kRate = 44100.0f;
constexpr float kDistance = 1.0f;
constexpr int kChainLength = 52;

// The fastest round's nanoseconds per frame; what noise adds is never less.
double nsPerFrame(const std::function<void()>& block) {
  using Clock = std::chrono::steady_clock;
  double best = 0.0;
  for (int round = 0; round < kRounds; ++round) {
    int64_t blocks = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point now = start;
    // The clock is read once per 16 blocks, which spreads its cost over 16 x 512 = 8192 frames.
    do {
      for (int i = 0; i < 16; ++i) block();
      blocks += 16;
      now = Clock::now();
    } while (std::chrono::duration<double>(now - start).count() < kRoundSeconds);
    // For example, 1600 blocks in 0.1 s are 819200 frames, so 1e8 ns / 819200 gives about 122.07
    // ns per frame.
    const double ns = std::chrono::duration<double, std::nano>(now - start).count() /
                      static_cast<double>(blocks * kFrames);
    // The first round must seed best, since no time could be below its initial 0.0.
    if (round == 0 || ns < best) best = ns;
  }
  return best;
}

// The draws are made in double and then cast, so one seed gives the float and the double buffers
// the same signal apart from rounding.
template <typename T>
std::vector<T> noise(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<T> samples(kFrames);
  for (auto& x : samples) x = static_cast<T>(unit(rng));
  return samples;
}

volatile double gSink;

// The addends are far too small to move x from 0.25, so the sum never drifts, yet each addition
// has to wait for the one before it.
double boundNsPerFrame() {
  double addends[kChainLength];
  for (int k = 0; k < kChainLength; ++k) addends[k] = 1e-300 * (k + 1);
  // Reading the addends back through a volatile pointer hides their values from the compiler,
  // which could otherwise fold the chain.
  volatile double* opaque = addends;
  for (int k = 0; k < kChainLength; ++k) addends[k] = opaque[k];
  double x = 0.25;
  const double ns = nsPerFrame([&] {
    for (int f = 0; f < kFrames; ++f) {
      for (int k = 0; k < kChainLength; ++k) x = x + addends[k];
    }
    // The volatile store makes x observable once per block; without it the whole loop could be
    // dropped.
    gSink = x;
  });
  return ns;
}

// The first row pushed must be the direct transcription, because the table divides rows[0] by
// every row.
struct Row {
  std::string what;
  double ns32;
  double ns64;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<float> inL = noise<float>(1), inR = noise<float>(2);
  const std::vector<double> dInL = noise<double>(1), dInR = noise<double>(2);
  std::vector<float> outL(kFrames), outR(kFrames);
  std::vector<double> dOutL(kFrames), dOutR(kFrames);

  std::vector<Row> rows;
  {
    reference::Engine<2> ref(44100.0);
    ref.ch[0].dither = 0x9E3779B9u;
    ref.ch[1].dither = 0x7F4A7C15u;
    const double ns32 = nsPerFrame([&] {
      reference::stereo32(ref, kRate, kDistance, inL.data(), inR.data(), outL.data(), outR.data(),
                          kFrames);
    });
    const double ns64 = nsPerFrame([&] {
      reference::stereo64(ref, kRate, kDistance, dInL.data(), dInR.data(), dOutL.data(),
                          dOutR.data(), kFrames);
    });
    rows.push_back({"direct transcription", ns32, ns64});
  }
  for (int i = 1; i < argc; ++i) {
    try {
      auto plugin = brimhost::VstPlugin::load(argv[i]);
      // Rate, block size and distance are set before resume, and resume comes before the first
      // timed block.
      plugin->setSampleRate(kRate);
      plugin->setBlockSize(kFrames);
      plugin->setParameter(0, kDistance);
      plugin->resume();
      float* in32[2] = {const_cast<float*>(inL.data()), const_cast<float*>(inR.data())};
      float* out32[2] = {outL.data(), outR.data()};
      double* in64[2] = {const_cast<double*>(dInL.data()), const_cast<double*>(dInR.data())};
      double* out64[2] = {dOutL.data(), dOutR.data()};
      const double ns32 = nsPerFrame([&] { plugin->processReplacing(in32, out32, kFrames); });
      const double ns64 = nsPerFrame([&] { plugin->processDoubleReplacing(in64, out64, kFrames); });
      std::string name = argv[i];
      // With no separator find_last_of returns npos, and npos + 1 wraps to 0, which keeps the
      // whole name.
      name = name.substr(name.find_last_of("/\\") + 1);
      rows.push_back({name, ns32, ns64});
    } catch (const brimhost::VstHostError& error) {
      // One library that fails ends the run before the table, so rows already measured are not
      // printed.
      std::fprintf(stderr, "brim_dllbench: %s: %s\n", argv[i], error.what());
      return 1;
    }
  }
  const double bound = boundNsPerFrame();

  const brimvolerant::ProcessorFeatures f = brimvolerant::processorFeatures();
  std::printf("%d-bit build; processor: %s; features:%s%s%s%s%s\n",
              static_cast<int>(sizeof(void*) * 8), f.name[0] ? f.name : "(unnamed)",
              f.sse2 ? " sse2" : "", f.avx ? " avx" : "", f.avx2 ? " avx2" : "",
              f.fma ? " fma" : "", f.ymmSaved ? " ymm-saved" : "");
  std::printf("stereo, distance 1.0, 44100 Hz, block %d; bound: %d dependent additions = %.2f ns/frame\n\n",
              kFrames, kChainLength, bound);
  std::printf("%-26s %10s %10s %13s %13s %10s %10s\n", "library", "32-bit ns", "64-bit ns",
              "direct/32bit", "direct/64bit", "32/bound", "64/bound");
  // With direct at 200 ns, a library at 50 and the bound at 40, the row shows 4.00 and 1.25; above
  // 1 in the direct columns means faster than the transcription.
  for (const Row& row : rows) {
    std::printf("%-26s %10.2f %10.2f %13.2f %13.2f %10.2f %10.2f\n", row.what.c_str(), row.ns32,
                row.ns64, rows[0].ns32 / row.ns32, rows[0].ns64 / row.ns64, row.ns32 / bound,
                row.ns64 / bound);
  }
  return 0;
}
