// brim-vst3host-run PLUGIN SCENARIO OUTPUT: runs a host scenario (the format
// of host/vst/VstScenario.h) against one instance of a VST3 plug-in (a
// bundle or its binary) and writes every processed sample, raw, to OUTPUT.
// brim-vst3host-run --describe PLUGIN OUTPUT: writes, as text, what a host
// learns of the plug-in before it lists it, and its answers to text, state,
// bus and life-cycle requests.
// brim-vst3host-run --events PLUGIN OUTPUT: the fixed run of blocks of both
// widths and every layout with parameter points at offsets inside them (the
// CLAP runner's), and writes every processed sample, raw.
//
// As a VST3 host does it: a rate is a new setup between setActive(0) and
// setActive(1); resume and suspend switch processing; a parameter goes in
// as a point at offset 0 of the next block, and through setParamNormalized
// before any other request; the state goes to the component and, the same
// bytes, to the controller.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "Vst3Host.h"
#include "Vst3Report.h"
#include "Scenario.h"

namespace {

using brimhost::Vst3ParamChange;
using brimhost::Vst3Plugin;
using brimscenario::ScenarioError;
using namespace vst3;

constexpr int32_t kMaxFrames = 1 << 24;

class Vst3Target final : public brimscenario::Target {
 public:
  explicit Vst3Target(const std::string& path) : plugin_(Vst3Plugin::load(path)) { activateAt(44100.0f); }
  void setSampleRate(float rate) override {
    settle();
    plugin_->setActive(false);
    activateAt(rate);
  }
  void setBlockSize(int32_t) override {}
  void resume() override {
    settle();
    if (plugin_->setProcessing(true) != kResultOk) throw ScenarioError("setProcessing failed");
  }
  void suspend() override {
    settle();
    plugin_->setProcessing(false);
  }
  void setParameter(float value) override {
    pending_.clear();
    pending_.push_back({0, 0, value});
  }
  float getParameter() override {
    settle();
    return static_cast<float>(plugin_->normalized(0));
  }
  void setChunk(const uint8_t* data, int32_t size) override {
    settle();
    const std::vector<uint8_t> bytes(data, data + size);
    if (plugin_->setState(bytes) == kResultOk) plugin_->setComponentState(bytes);
  }
  std::vector<uint8_t> getChunk() override {
    settle();
    std::vector<uint8_t> bytes;
    if (plugin_->getState(bytes) != kResultOk) throw ScenarioError("getState failed");
    return bytes;
  }
  void processReplacing(float** in, float** out, int32_t n) override { block(in, out, n); }
  void processDoubleReplacing(double** in, double** out, int32_t n) override { block(in, out, n); }
  void process(float**, float**, int32_t) override {}

 private:
  void activateAt(float rate) {
    if (plugin_->setup(rate, kMaxFrames, kSample64) != kResultOk) throw ScenarioError("setupProcessing refused the rate");
    if (plugin_->setActive(true) != kResultOk || plugin_->setProcessing(true) != kResultOk) {
      throw ScenarioError("activation failed");
    }
  }
  // A change still waiting for a block reaches the plug-in through the controller.
  void settle() {
    for (const Vst3ParamChange& change : pending_) plugin_->setNormalized(change.id, change.value);
    pending_.clear();
  }
  template <typename Sample>
  void block(Sample** in, Sample** out, int32_t n) {
    if (plugin_->process(in, out, n > 0 ? n : 0, pending_) != kResultOk) throw ScenarioError("process failed");
    pending_.clear();
  }

  std::unique_ptr<Vst3Plugin> plugin_;
  std::vector<Vst3ParamChange> pending_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool describing = argc == 4 && std::strcmp(argv[1], "--describe") == 0;
  const bool events = argc == 4 && std::strcmp(argv[1], "--events") == 0;
  if (argc != 4) {
    std::cerr << "usage: brim-vst3host-run PLUGIN SCENARIO OUTPUT | --describe PLUGIN OUTPUT | --events PLUGIN OUTPUT\n";
    return 2;
  }
  try {
    std::string text;
    if (describing) {
      std::ostringstream report;
      brimhost::describeVst3(*Vst3Plugin::load(argv[2]), report);
      text = report.str();
    } else if (events) {
      text = brimhost::vst3EventRun(*Vst3Plugin::load(argv[2]));
    } else {
      const brimscenario::Scenario scenario = brimscenario::loadScenario(argv[2]);
      if (scenario.misalign != 0) throw ScenarioError("misalign is for the VST host");
      std::vector<uint8_t> output;
      {
        Vst3Target target(argv[1]);
        output = brimscenario::runScenario(scenario, target);
      }
      text.assign(output.begin(), output.end());
    }
    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) {
      std::cerr << "brim-vst3host-run: cannot write " << argv[3] << "\n";
      return 1;
    }
  } catch (const std::exception& error) {
    std::cerr << "brim-vst3host-run: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
