// The LV2 plug-in as the rules let a host drive it from several threads:
// two instances run at once on audio threads of their own, each writing its
// control port between its runs, while a third thread instantiates,
// activates, runs, deactivates and cleans up further instances.

#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "ThreadTest.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

using threadtest::check;

const LV2_Feature* const kNoFeatures[] = {nullptr};

// One instance with its buffers; its calls all come from one thread at a time.
struct Voice {
  const LV2_Descriptor* d;
  LV2_Handle handle;
  std::vector<float> inL = std::vector<float>(256, 0.3f), inR = std::vector<float>(256, -0.2f);
  std::vector<float> outL = std::vector<float>(256), outR = std::vector<float>(256);
  float control = 0.5f;

  Voice(const LV2_Descriptor* descriptor, double rate)
      : d(descriptor), handle(descriptor->instantiate(descriptor, rate, "", kNoFeatures)) {
    check(handle != nullptr, "an instance");
    d->activate(handle);
  }
  ~Voice() {
    d->deactivate(handle);
    d->cleanup(handle);
  }
  void run(long block, uint32_t frames) {
    control = static_cast<float>(block % 11) / 10.0f;
    d->connect_port(handle, 0, inL.data());
    d->connect_port(handle, 1, inR.data());
    d->connect_port(handle, 2, block % 2 == 0 ? inL.data() : outL.data());
    d->connect_port(handle, 3, block % 2 == 0 ? inR.data() : outR.data());
    d->connect_port(handle, 4, &control);
    d->run(handle, frames);
  }
  void checkFinite() const {
    for (size_t k = 0; k < outL.size(); ++k) {
      check(std::isfinite(inL[k]) && std::isfinite(outL[k]) && std::isfinite(outR[k]), "finite output");
    }
  }
};

}  // namespace

int main() {
  // Discovery first: it may not overlap anything else in the module.
  const LV2_Descriptor* d = lv2_descriptor(0);
  check(d != nullptr && lv2_descriptor(1) == nullptr, "one descriptor");
  Voice a(d, 48000.0), b(d, 44100.0);
  long blockA = 0;
  auto renderA = [&] { a.run(++blockA, 256); };
  auto audioB = [&](int i) { b.run(i, static_cast<uint32_t>(1 + i % 256)); };
  auto lifecycle = [&](int i) {
    Voice c(d, i % 3 == 0 ? 96000.0 : 22050.0);
    c.run(i, 64);
    d->deactivate(c.handle);
    d->activate(c.handle);
    c.run(i + 1, 64);
  };
  const long renders = threadtest::runConcurrently(renderA, {audioB, lifecycle}, 5000);
  a.checkFinite();
  b.checkFinite();
  std::printf("lv2: %ld blocks rendered during 2 x 5000 requests on two other threads\n", renders);
  return 0;
}
