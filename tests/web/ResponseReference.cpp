// The renderer's own response measurement over the native engine, for the
// browser tests to hold the page's chart against: one "HZ DB" line per point.
//   brim-web-response RATE DISTANCE

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "BlockProcessing.h"
#include "DistanceEngine.h"
#include "Response.h"
#include "StereoProcessor.h"

namespace {

class EngineProcessor : public brimrender::StereoProcessor {
 public:
  void start(float sampleRate, int32_t, float distance) override {
    // Each start builds a new engine from the same fixed seeds, so nothing carries over from an
    // earlier measurement and the output is repeatable. Both process methods dereference engine_,
    // so start must come before them.
    engine_.emplace(brimvolerant::kBaseRate44k1, brimvolerant::StereoEngine::Seeds{4294967255u, 4294948829u});
    rate_ = sampleRate;
    distance_ = distance;
  }
  void process(float** in, float** out, int32_t frames) override {
    brimvolerant::processStereo32(*engine_, rate_, distance_, in[0], in[1], out[0], out[1], frames);
  }
  void process(double** in, double** out, int32_t frames) override {
    brimvolerant::processStereo64(*engine_, rate_, distance_, in[0], in[1], out[0], out[1], frames);
  }
  void stop() override {}

 private:
  std::optional<brimvolerant::StereoEngine> engine_;
  float rate_ = 44100.0f;
  float distance_ = 0.0f;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: brim-web-response RATE DISTANCE\n");
    return 2;
  }
  const double rate = std::atof(argv[1]);
  // The tick period is measured on a processor of its own, and the response on another that has
  // not yet run.
  EngineProcessor clock;
  const int tickPeriod = brimrender::measureTickPeriod(clock, rate);
  EngineProcessor processor;
  const auto curve = brimrender::measureResponse(processor, rate, static_cast<float>(std::atof(argv[2])), tickPeriod);
  // Seventeen significant digits let a reader get back exactly the same double.
  for (size_t i = 0; i < curve.frequencies.size(); ++i) {
    std::printf("%.17g %.17g\n", curve.frequencies[i], curve.levels[i]);
  }
  return 0;
}
