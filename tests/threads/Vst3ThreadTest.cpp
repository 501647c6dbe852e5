// The VST3 plug-in with audio running on one thread (blocks of both widths,
// with points of the knob's queue) while the host's UI thread sets the
// parameter, reads its text, saves and restores the state into both the
// component and the controller, and a second thread saves at the same time.

#include <cmath>
#include <cstdio>
#include <vector>

#include "ThreadTest.h"
#include "Vst3Host.h"
#include "Vst3Module.h"

int main() {
  brimhost::Vst3ModuleEntry entry;
  entry.getFactory = &GetPluginFactory;
  entry.enter = &ModuleEntry;
  entry.leave = &ModuleExit;
  auto plugin = brimhost::Vst3Plugin::open(entry, brimhost::PluginChecks::None);
  threadtest::check(plugin->setup(48000.0, 256, vst3::kSample64) == vst3::kResultOk, "set up");
  threadtest::check(plugin->setActive(true) == vst3::kResultOk, "active");
  threadtest::check(plugin->setProcessing(true) == vst3::kResultOk, "processing");
  std::vector<float> l(256, 0.3f), r(256, -0.2f);
  std::vector<double> l64(256, 0.1), r64(256, 0.4);
  float* io[2] = {l.data(), r.data()};
  double* io64[2] = {l64.data(), r64.data()};
  long block = 0;
  auto render = [&] {
    ++block;
    const std::vector<brimhost::Vst3ParamChange> points = {{static_cast<int32_t>(block % 256), 0, (block % 7) / 6.0}};
    const vst3::tresult result = block % 2 == 0 ? plugin->process(io, io, 256, block % 3 ? points : decltype(points){})
                                                : plugin->process(io64, io64, 256, points);
    threadtest::check(result == vst3::kResultOk, "a block");
  };
  auto ui = [&](int i) {
    plugin->setNormalized(0, static_cast<double>(i % 11) / 10.0);
    threadtest::check(!plugin->valueText(0, plugin->normalized(0)).empty(), "a display text");
    std::vector<uint8_t> state;
    threadtest::check(plugin->getState(state) == vst3::kResultOk && state.size() == 4, "a state of four bytes");
    threadtest::check(plugin->setState(state) == vst3::kResultOk, "the state restored");
    threadtest::check(plugin->setComponentState(state) == vst3::kResultOk, "the controller told");
    const double value = plugin->normalized(0);
    threadtest::check(value >= 0.0 && value <= 1.0, "a parameter within 0 to 1");
  };
  auto saver = [&](int) {
    std::vector<uint8_t> state;
    plugin->getState(state);
  };
  const long renders = threadtest::runConcurrently(render, {ui, saver}, 20000);
  for (float s : l) threadtest::check(std::isfinite(s), "finite output");
  std::printf("vst3: %ld blocks rendered during 2 x 20000 host requests\n", renders);
  return 0;
}
