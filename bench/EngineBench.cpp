// Nanoseconds per frame of the shipped block functions on each cascade path
// this processor runs, of the direct transcription they must match, and of a
// chain of 52 dependent additions (the latency bound of any one-add-per-stage
// cascade on this machine). The table at the end names the processor and gives,
// per case, direct / path and path / bound beside the bound of the same run,
// which hold up better on a busy machine than the times themselves.

#include <benchmark/benchmark.h>
// GCC 12's 512-bit intrinsics start their "undefined" vectors from
// themselves, which its own warnings take for uninitialised use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "BlockProcessing.h"
#include "CascadePath.h"
#include "ReferenceEngine.h"

using namespace brimvolerant;

namespace {

// Results are keyed by the index into this table and the next, not by the float, so lookups are
// exact. The loops in main and printTable use the literal bounds 4 and 2 and must change along
// with the tables.
constexpr float kDistances[] = {0.0f, 0.25f, 0.5f, 1.0f};
constexpr float kRates[] = {44100.0f, 96000.0f};
constexpr int kBlocks[] = {1, 64, 512, 4096};
constexpr int kChainLength = 52;

enum class Path { Stereo32, Stereo64, Mono };
// The shipped block functions pinned to one cascade path each.
enum class Form { Direct, Sse2, Avx2, Avx512 };
// Must keep the order of the enum: main stores a form as its enum value, while printTable uses the
// same number as an index into this array. Direct has to stay first, because the ratios take ns[0]
// as the direct time.
constexpr Form kForms[] = {Form::Direct, Form::Sse2, Form::Avx2, Form::Avx512};
constexpr int kFormCount = 4;

// The default also takes in Direct, which has no cascade path; callers test for Direct before they
// use the result.
CascadePath pathOf(Form form) {
  switch (form) {
    case Form::Avx2:
      return CascadePath::Avx2;
    case Form::Avx512:
      return CascadePath::Avx512;
    default:
      return CascadePath::Sse2;
  }
}

const char* formName(Form form) { return form == Form::Direct ? "direct" : cascadePathName(pathOf(form)); }

const char* pathName(Path path) {
  switch (path) {
    case Path::Stereo32:
      return "stereo32";
    case Path::Stereo64:
      return "stereo64";
    case Path::Mono:
      return "mono";
  }
  return "";
}

template <typename T>
std::vector<T> noise(int frames, uint32_t seed) {
  // A fixed seed gives every form of a case the same input. Values are drawn as double and then
  // narrowed, so the float and double runs work on the same sequence apart from rounding.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<T> samples(static_cast<size_t>(frames));
  for (auto& x : samples) x = static_cast<T>(unit(rng));
  return samples;
}

void finish(benchmark::State& state, int frames) {
  state.SetItemsProcessed(state.iterations() * frames);
  // The Collector divides the time of an iteration by this counter and ignores a run without it,
  // so each benchmark measured per frame must end in finish().
  state.counters["frames"] = frames;
}

template <typename T, typename Process>
void runStereo(benchmark::State& state, int frames, Process process) {
  // Inputs and outputs are made outside the timed loop, and each iteration processes the same
  // block again. The two seeds keep the channels different.
  const auto inL = noise<T>(frames, 1);
  const auto inR = noise<T>(frames, 2);
  std::vector<T> outL(inL.size()), outR(inR.size());
  for (auto _ : state) {
    process(inL.data(), inR.data(), outL.data(), outR.data(), frames);
    // Handing over the pointers and then clobbering memory makes the compiler assume the output is
    // read, so it cannot drop the stores or the work behind them.
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
    benchmark::ClobberMemory();
  }
  finish(state, frames);
}

void benchCase(benchmark::State& state, Path path, Form form, float distance, float rate,
               int frames) {
  // The shipped engine and the reference start from the same values, so both forms of a case do
  // the same work.
  constexpr uint32_t kLeft = 0x9E3779B9u;
  constexpr uint32_t kRight = 0x7F4A7C15u;
  // Direct needs no cascade path and runs on any processor. For the others a refused path marks
  // the run as an error, which the Collector skips, and the table then shows a dash.
  if (form != Form::Direct && !forceCascadePath(pathOf(form))) {
    state.SkipWithError("this processor cannot run the path");
    return;
  }
  const bool shipped = form != Form::Direct;
  switch (path) {
    case Path::Stereo32:
    case Path::Stereo64: {
      // The engines are built anew each time the library calls this function, but outside the
      // timed loop. Within a run their state carries on from block to block, as in continuous
      // playback.
      StereoEngine engine(kBaseRate44k1, {kLeft, kRight});
      reference::Engine<2> ref(kBaseRate44k1);
      ref.ch[0].dither = kLeft;
      ref.ch[1].dither = kRight;
      if (path == Path::Stereo32) {
        runStereo<float>(state, frames,
                         [&](const float* l, const float* r, float* ol, float* orr, int n) {
                           // This test runs once per block and is the same for both forms, so it
                           // weighs noticeably only on the smallest blocks.
                           if (shipped) {
                             processStereo32(engine, rate, distance, l, r, ol, orr, n);
                           } else {
                             reference::stereo32(ref, rate, distance, l, r, ol, orr, n);
                           }
                         });
      } else {
        runStereo<double>(state, frames,
                          [&](const double* l, const double* r, double* ol, double* orr, int n) {
                            if (shipped) {
                              processStereo64(engine, rate, distance, l, r, ol, orr, n);
                            } else {
                              reference::stereo64(ref, rate, distance, l, r, ol, orr, n);
                            }
                          });
      }
      break;
    }
    case Path::Mono: {
      MonoEngine engine(kBaseRate48k, {kLeft});
      reference::Engine<1> ref(kBaseRate48k);
      ref.ch[0].dither = kLeft;
      const auto in = noise<float>(frames, 3);
      std::vector<float> out(in.size());
      const auto n = static_cast<uint32_t>(frames);
      for (auto _ : state) {
        if (shipped) {
          processMono(engine, static_cast<double>(rate), distance, in.data(), out.data(), n, 1);
        } else {
          reference::mono(ref, static_cast<double>(rate), distance, in.data(), out.data(), n, 1);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      }
      finish(state, frames);
      break;
    }
  }
}

// 52 dependent double additions per frame; the addends come from memory so
// nothing folds, and without reassociation nothing overlaps.
void benchBound(benchmark::State& state) {
  const int frames = 4096;
  double addends[kChainLength];
  // The addends are normal numbers but far below the rounding step of 0.25, so x stays 0.25
  // however long the run lasts and never meets a denormal or an overflow.
  for (int k = 0; k < kChainLength; ++k) addends[k] = 1e-300 * (k + 1);
  benchmark::DoNotOptimize(addends);
  double x = 0.25;
  for (auto _ : state) {
    for (int f = 0; f < frames; ++f) {
      // Each addition needs the result of the one before, so the loop measures latency, not
      // throughput. An iteration makes 4096 * 52 = 212992 of them; if one took 4 cycles, a frame
      // could not cost less than 208.
      for (int k = 0; k < kChainLength; ++k) x = x + addends[k];
    }
    benchmark::DoNotOptimize(x);
  }
  finish(state, frames);
}

// What bounds the cascade once its additions overlap: every stage state is
// rounded to single precision and widened again on every tick. These time that
// round trip alone, 12 independent vectors at a time, in ns per value, for the
// 128-bit and the 256-bit conversions.
constexpr int kRoundTrips = 1024;
// Each vector depends only on its own previous value, so while one conversion is pending the
// others can proceed. Twelve also fit in the 16 vector registers that x86-64 has without AVX-512.
constexpr int kVectors = 12;

void benchRoundTrip128(benchmark::State& state) {
  __m128d v[kVectors];
  // The values 1 to 12 are exact in single precision, so the round trip gives them back unchanged
  // and every pass does the same work.
  for (int i = 0; i < kVectors; ++i) v[i] = _mm_set1_pd(1.0 + i);
  for (auto _ : state) {
    for (int n = 0; n < kRoundTrips; ++n) {
      for (int i = 0; i < kVectors; ++i) v[i] = _mm_cvtps_pd(_mm_cvtpd_ps(v[i]));
    }
    for (int i = 0; i < kVectors; ++i) benchmark::DoNotOptimize(v[i]);
  }
  // Values converted per iteration, with two doubles to a vector: 1024 * 12 * 2 = 24576. The wider
  // versions count 4 and 8 to a vector in the same way.
  state.counters["values"] = kRoundTrips * kVectors * 2;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The attribute allows AVX2 instructions in this function alone, so the rest of the program still
// starts on processors without them. Call it only after cascadePathAvailable has confirmed the
// path.
__attribute__((target("avx2"))) void roundTrips256(benchmark::State& state) {
  __m256d v[kVectors];
  for (int i = 0; i < kVectors; ++i) v[i] = _mm256_set1_pd(1.0 + i);
  for (auto _ : state) {
    for (int n = 0; n < kRoundTrips; ++n) {
      for (int i = 0; i < kVectors; ++i) v[i] = _mm256_cvtps_pd(_mm256_cvtpd_ps(v[i]));
    }
    for (int i = 0; i < kVectors; ++i) benchmark::DoNotOptimize(v[i]);
  }
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx512f"))) void roundTrips512(benchmark::State& state) {
  __m512d v[kVectors];
  for (int i = 0; i < kVectors; ++i) v[i] = _mm512_set1_pd(1.0 + i);
  for (auto _ : state) {
    for (int n = 0; n < kRoundTrips; ++n) {
      for (int i = 0; i < kVectors; ++i) v[i] = _mm512_cvtps_pd(_mm512_cvtpd_ps(v[i]));
    }
    for (int i = 0; i < kVectors; ++i) benchmark::DoNotOptimize(v[i]);
  }
}
#endif

#pragma GCC diagnostic pop

void benchRoundTrip512(benchmark::State& state) {
#if defined(__GNUC__) && defined(__x86_64__)
  // Has to come before the call, since executing a 512-bit instruction on a processor without it
  // ends the program. A skipped run leaves its result at 0.
  if (!cascadePathAvailable(CascadePath::Avx512)) {
    state.SkipWithError("this processor cannot run 512-bit conversions");
    return;
  }
  roundTrips512(state);
  state.counters["values"] = kRoundTrips * kVectors * 8;
#else
  state.SkipWithError("no 512-bit conversions in this build");
#endif
}

void benchRoundTrip256(benchmark::State& state) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  if (!cascadePathAvailable(CascadePath::Avx2)) {
    state.SkipWithError("this processor cannot run 256-bit conversions");
    return;
  }
  roundTrips256(state);
  state.counters["values"] = kRoundTrips * kVectors * 4;
#else
  state.SkipWithError("no 256-bit conversions in this build");
#endif
}

using Key = std::tuple<int, int, int, int>;  // path, distance index, rate index, block

// Zero means "not measured" throughout: the Collector takes it as an empty slot, and cell() prints
// it as a dash.
struct Results {
  std::map<std::pair<Key, int>, double> nsPerFrame;  // (case, form)
  double bound = 0.0;
  double roundTrip[3] = {};  // ns per value: 128-bit, 256-bit, 512-bit
};

// Shared by the Collector, which fills it while the benchmarks run, and printTable, which reads it
// after they have finished.
Results gResults;

// The Collector finds a case by this exact text, so it must be unique per case and contain no part
// that registeredName strips. to_string gives 0.25f as "0.250000", of which four characters are
// kept: "stereo32/direct/distance:0.25/rate:44100/block:64".
std::string caseName(Path path, Form form, int d, int r, int frames) {
  return std::string(pathName(path)) + "/" + formName(form) +
         "/distance:" + std::to_string(kDistances[d]).substr(0, 4) +
         "/rate:" + std::to_string(static_cast<int>(kRates[r])) +
         "/block:" + std::to_string(frames);
}

// A run's name as registered: some builds of the library append the options
// of the run (/min_time:0.050, /repeats:3, ...) to it.
std::string registeredName(const std::string& name) {
  static const char* const kOptions[] = {"min_time:", "min_warmup_time:", "repeats:",
                                         "iterations:", "threads:", "real_time", "manual_time"};
  std::string result;
  size_t start = 0;
  // The last part ends at name.size(), which moves start one past it and stops the loop. The
  // equality lets an empty part after a trailing slash be visited too.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    bool option = false;
    // Matches only at the beginning of a part:
    // "mono/direct/distance:0.25/rate:44100/block:64/min_time:0.050" loses its last part and keeps
    // "rate:" and "block:".
    for (const char* prefix : kOptions) option = option || part.rfind(prefix, 0) == 0;
    if (!option) result += (result.empty() ? "" : "/") + part;
    start = end + 1;
  }
  return result;
}

// Catches every run's time per frame on the way to the console.
class Collector : public benchmark::ConsoleReporter {
 public:
  explicit Collector(std::map<std::string, std::pair<Key, int>> names) : names_(std::move(names)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Leaves out skipped runs and also the mean, median and deviation rows that repetitions add,
      // which are not measurements of their own.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string function = registeredName(run.run_name.function_name);
      if (function.rfind("roundtrip/", 0) == 0) {
        const auto values = run.counters.find("values");
        if (values == run.counters.end()) continue;
        // The time is per iteration in the run's own unit, and the multipliers turn it into
        // nanoseconds: 12.288 us becomes 12.288 * 1e9 / 1e6 = 12288 ns, which over 24576 values is
        // 0.5 ns each.
        const double perValue =
            run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
            benchmark::GetTimeUnitMultiplier(run.time_unit) / values->second.value;
        // The index follows the order of Results::roundTrip; a name with neither 512 nor 256 in it
        // counts as the 128-bit run.
        const int width = function.find("512") != std::string::npos   ? 2
                          : function.find("256") != std::string::npos ? 1
                                                                      : 0;
        double& slot = gResults.roundTrip[width];
        if (slot == 0.0 || perValue < slot) slot = perValue;
        continue;
      }
      const auto frames = run.counters.find("frames");
      if (frames == run.counters.end()) continue;
      // Real time in nanoseconds per iteration, divided by the frames in it.
      const double perFrame =
          run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
          benchmark::GetTimeUnitMultiplier(run.time_unit) / frames->second.value;
      const std::string& name = function;
      // With repetitions the fastest run counts: what noise adds is never less.
      if (name.rfind("bound", 0) == 0) {
        if (gResults.bound == 0.0 || perFrame < gResults.bound) gResults.bound = perFrame;
      } else if (const auto it = names_.find(name); it != names_.end()) {
        // try_emplace stores the time only if the case is new; otherwise it returns the existing
        // entry, which is then lowered if this repetition was faster.
        const auto [slot, fresh] = gResults.nsPerFrame.try_emplace(it->second, perFrame);
        if (!fresh && perFrame < slot->second) slot->second = perFrame;
      }
    }
    // Passes all runs on, including those skipped above, so the usual console report stays
    // complete.
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::map<std::string, std::pair<Key, int>> names_;
};

void printProcessor() {
  const ProcessorFeatures f = processorFeatures();
  std::printf(
      "\nprocessor: %s, family 0x%X model 0x%X; features:%s%s%s%s%s%s%s%s%s; automatic path: %s\n",
      f.name[0] ? f.name : "(unnamed)", f.family, f.model, f.sse2 ? " sse2" : "",
      f.avx ? " avx" : "", f.avx2 ? " avx2" : "", f.fma ? " fma" : "",
      f.ymmSaved ? " ymm-saved" : "", f.avx512f ? " avx512f" : "", f.avx512dq ? " avx512dq" : "",
      f.avx512vl ? " avx512vl" : "", f.zmmSaved ? " zmm-saved" : "",
      cascadePathName(detectedCascadePath()));
}

std::string cell(double value) {
  char text[16];
  if (value > 0.0) {
    std::snprintf(text, sizeof text, "%.2f", value);
  } else {
    std::snprintf(text, sizeof text, "-");
  }
  return text;
}

// A missing operand gives 0, which cell() shows as a dash, so nothing is divided by zero. Direct
// at 12 ns over a path at 4 ns gives 3.00, the speed-up.
double ratio(double a, double b) { return a > 0.0 && b > 0.0 ? a / b : 0.0; }

void printTable() {
  printProcessor();
  std::printf("bound: %d dependent additions per frame = %.2f ns/frame (this run)\n", kChainLength,
              gResults.bound);
  std::printf(
      "round trip double -> float -> double: %.3f ns per value in 128-bit vectors, %.3f in "
      "256-bit, %.3f in 512-bit\n\n",
      gResults.roundTrip[0], gResults.roundTrip[1], gResults.roundTrip[2]);
  // ns per frame of each form, direct / path, path / bound, the bound itself,
  // and the gain of each wider path over the one before.
  std::printf("%-9s %8s %6s %6s", "path", "distance", "rate", "block");
  for (Form form : kForms) std::printf(" %8s", formName(form));
  // Starts at 1 to leave out Direct. The header widths here and below must match those of the
  // rows, column by column.
  for (int f = 1; f < kFormCount; ++f) std::printf(" %13s", ("direct/" + std::string(formName(kForms[f]))).c_str());
  for (int f = 1; f < kFormCount; ++f) std::printf(" %12s", (std::string(formName(kForms[f])) + "/bound").c_str());
  std::printf(" %7s", "bound");
  // Starts at 2 because each column compares a path with the one before it, and the first path has
  // none.
  for (int f = 2; f < kFormCount; ++f) {
    std::printf(" %12s",
                (std::string(formName(kForms[f - 1])) + "/" + formName(kForms[f])).c_str());
  }
  std::printf("\n");
  for (Path path : {Path::Stereo32, Path::Stereo64, Path::Mono}) {
    for (int d = 0; d < 4; ++d) {
      for (int r = 0; r < 2; ++r) {
        for (int frames : kBlocks) {
          const Key key{static_cast<int>(path), d, r, frames};
          double ns[kFormCount] = {};
          bool any = false;
          for (int f = 0; f < kFormCount; ++f) {
            const auto it = gResults.nsPerFrame.find({key, f});
            if (it != gResults.nsPerFrame.end()) ns[f] = it->second;
            // Only shipped forms count, so a row with nothing but a direct time is left out; this
            // happens when a filter on the command line selects few cases.
            any = any || (f > 0 && ns[f] > 0.0);
          }
          if (!any) continue;
          std::printf("%-9s %8.2f %6d %6d", pathName(path), kDistances[d],
                      static_cast<int>(kRates[r]), frames);
          for (int f = 0; f < kFormCount; ++f) std::printf(" %8s", cell(ns[f]).c_str());
          for (int f = 1; f < kFormCount; ++f) std::printf(" %13s", cell(ratio(ns[0], ns[f])).c_str());
          // A quotient below 1 means the path beats a chain that waits for every addition: 4 ns
          // against a bound of 40 ns prints 0.10.
          for (int f = 1; f < kFormCount; ++f) {
            std::printf(" %12s", cell(ratio(ns[f], gResults.bound)).c_str());
          }
          std::printf(" %7s", cell(gResults.bound).c_str());
          for (int f = 2; f < kFormCount; ++f) std::printf(" %12s", cell(ratio(ns[f - 1], ns[f])).c_str());
          std::printf("\n");
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::pair<Key, int>> names;
  // The Collector recognises these four by the prefixes "bound" and "roundtrip/", so they need no
  // entry in `names`; a new name must keep its prefix to be counted.
  benchmark::RegisterBenchmark("bound/chain:52", benchBound)->MinTime(0.1);
  benchmark::RegisterBenchmark("roundtrip/128", benchRoundTrip128)->MinTime(0.05);
  benchmark::RegisterBenchmark("roundtrip/256", benchRoundTrip256)->MinTime(0.05);
  benchmark::RegisterBenchmark("roundtrip/512", benchRoundTrip512)->MinTime(0.05);
  // Registers 3 paths * 4 distances * 2 rates * 4 blocks * 4 forms = 384 benchmarks. Nothing runs
  // yet.
  for (Path path : {Path::Stereo32, Path::Stereo64, Path::Mono}) {
    for (int d = 0; d < 4; ++d) {
      for (int r = 0; r < 2; ++r) {
        for (int frames : kBlocks) {
          for (Form form : kForms) {
            const std::string name = caseName(path, form, d, r, frames);
            names[name] = {Key{static_cast<int>(path), d, r, frames}, static_cast<int>(form)};
            const float distance = kDistances[d];
            const float rate = kRates[r];
            // Captures by copy because the benchmark runs only after these loops have ended and
            // their variables are gone.
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
              benchCase(state, path, form, distance, rate, frames);
            })->MinTime(0.05);
          }
        }
      }
    }
  }
  // Initialize takes the library's own flags out of argv, so whatever the next call still finds
  // there is a mistake and stops the program before anything runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The map is moved away here, so every case has to be registered before this point.
  Collector reporter(std::move(names));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printTable();
  return 0;
}
