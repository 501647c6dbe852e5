// The runs of brim-claphost-run (ClapRuns.h).

#include "ClapRuns.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "EventRun.h"
#include "ReportText.h"

namespace brimclaprun {

namespace {

using brimscenario::bits;
using brimscenario::hex;

using brimhost::ClapParamChange;
using brimhost::ClapPlugin;
using brimscenario::ScenarioError;

// Equals the largest block parseScenario accepts for process32 and process64 (2^24 frames), so one
// activation covers any block a scenario can ask for.
constexpr uint32_t kMaxFrames = 1u << 24;

// Turns scenario actions into CLAP calls. A parameter change waits in pending_ until the next
// block carries it as an event, or until settle() flushes it ahead of another request, so the
// plug-in sees changes in scenario order.
class ClapTarget final : public brimscenario::Target {
 public:
  // Leaves the plug-in active and processing, so a scenario may begin with a block and needs no
  // rate or resume line first.
  explicit ClapTarget(const Opener& open) : plugin_(open()) { activateAt(44100.0f); }
  // The waiting change is flushed before the old activation ends. CLAP wants processing stopped
  // before deactivate, and deactivate before a new activate. activateAt starts processing again,
  // even when the scenario had suspended.
  void setSampleRate(float rate) override {
    settle();
    if (plugin_->processing()) plugin_->stopProcessing();
    if (plugin_->active()) plugin_->deactivate();
    activateAt(rate);
  }
  // Nothing to pass on: the frame limit is fixed at activation.
  void setBlockSize(int32_t) override {}
  void resume() override {
    settle();
    if (!plugin_->processing() && !plugin_->startProcessing()) throw ScenarioError("start_processing failed");
  }
  void suspend() override {
    settle();
    if (plugin_->processing()) plugin_->stopProcessing();
  }
  // A newer value replaces one still waiting: param 0.2 followed by param 0.7 reaches the plug-in
  // as the single change 0.7 at frame 0.
  void setParameter(float value) override {
    pending_.clear();
    pending_.push_back({0, 0, value});
  }
  float getParameter() override {
    settle();
    double value = 0.0;
    if (!plugin_->paramValue(0, &value)) throw ScenarioError("params.get_value failed");
    return static_cast<float>(value);
  }
  // Flushing first keeps the chunk the later of the two; otherwise an older parameter change would
  // overwrite it at the next block. A refused chunk does not end the run.
  void setChunk(const uint8_t* data, int32_t size) override {
    settle();
    plugin_->loadState(std::vector<uint8_t>(data, data + size));
  }
  std::vector<uint8_t> getChunk() override {
    settle();
    std::vector<uint8_t> bytes;
    if (!plugin_->saveState(bytes)) throw ScenarioError("state.save failed");
    return bytes;
  }
  void processReplacing(float** in, float** out, int32_t n) override { block(in, out, n); }
  void processDoubleReplacing(double** in, double** out, int32_t n) override { block(in, out, n); }
  // The deprecated action has no counterpart here, so it leaves the plug-in and any waiting change
  // untouched.
  void process(float**, float**, int32_t) override {}

 private:
  void activateAt(float rate) {
    if (!plugin_->activate(rate, 1, kMaxFrames)) throw ScenarioError("activate refused the rate");
    if (!plugin_->startProcessing()) throw ScenarioError("start_processing failed");
  }
  // A change still waiting for a block reaches the plug-in through flush.
  void settle() {
    if (pending_.empty()) return;
    // Cleared after the flush, so the next block does not send the same change again.
    plugin_->flush(pending_);
    pending_.clear();
  }
  template <typename Sample>
  void block(Sample** in, Sample** out, int32_t n) {
    // A block after a suspend starts processing by itself, without a resume action.
    if (!plugin_->processing() && !plugin_->startProcessing()) throw ScenarioError("start_processing failed");
    // Scenarios may hold negative frame counts; they become 0 before the unsigned conversion,
    // which would otherwise turn -1 into 4294967295.
    const uint32_t frames = n > 0 ? static_cast<uint32_t>(n) : 0;
    // The other CLAP statuses, sleep and tail among them, end the run just as an error does.
    if (plugin_->process(in, out, frames, pending_) != CLAP_PROCESS_CONTINUE) {
      throw ScenarioError("process failed");
    }
    pending_.clear();
  }

  std::unique_ptr<ClapPlugin> plugin_;
  // Holds at most one change, since setParameter clears it before adding.
  std::vector<ClapParamChange> pending_;
};

}  // namespace

// Works on an instance it does not activate, so parameter changes go through flush. Yes-or-no
// answers print as 1 or 0.
void describe(const Opener& open, std::ostream& out) {
  auto plugin = open();
  const clap_plugin_entry_t& entry = plugin->entry();
  out << "entry version " << entry.clap_version.major << "." << entry.clap_version.minor << "."
      << entry.clap_version.revision << "\n";
  out << "factory null for unknown id: " << (entry.get_factory("no.such.factory") == nullptr) << "\n";
  out << "plugins " << plugin->factory().get_plugin_count(&plugin->factory()) << "\n";
  // Index 1 is the first one past the end when the module holds a single plug-in.
  out << "descriptor beyond the count: " << (plugin->factory().get_plugin_descriptor(&plugin->factory(), 1) == nullptr)
      << "\n";
  const clap_plugin_descriptor_t& d = plugin->descriptor();
  // Keeps a null pointer (null) apart from an empty string (a pair of quotes).
  auto text = [](const char* s) { return s ? std::string("\"") + s + "\"" : std::string("null"); };
  out << "id " << text(d.id) << "\nname " << text(d.name) << "\nvendor " << text(d.vendor) << "\nurl " << text(d.url)
      << "\nmanual_url " << text(d.manual_url) << "\nsupport_url " << text(d.support_url) << "\nversion "
      << text(d.version) << "\ndescription " << text(d.description) << "\nfeatures";
  for (const char* const* f = d.features; f && *f; ++f) out << " " << *f;
  out << "\nunknown extension null: " << (plugin->extension("no.such.extension") == nullptr) << "\n";

  const clap_plugin_audio_ports_t* ports = plugin->audioPorts();
  for (bool input : {true, false}) {
    const uint32_t count = ports ? ports->count(plugin->plugin(), input) : 0;
    out << (input ? "inputs " : "outputs ") << count << "\n";
    // Runs one index past the last port: with a count of 1 it asks for 0 and 1, so the report also
    // records the answer to an index out of range.
    for (uint32_t i = 0; i <= count; ++i) {
      clap_audio_port_info_t info{};
      if (!ports->get(plugin->plugin(), i, input, &info)) {
        out << "  port " << i << " refused\n";
        continue;
      }
      out << "  port " << i << " id " << info.id << " name \"" << info.name << "\" flags " << info.flags
          << " channels " << info.channel_count << " type " << text(info.port_type) << " in_place_pair "
          << info.in_place_pair << "\n";
    }
  }
  const clap_plugin_params_t* params = plugin->params();
  const uint32_t count = params ? params->count(plugin->plugin()) : 0;
  out << "params " << count << "\n";
  for (uint32_t i = 0; i <= count; ++i) {
    clap_param_info_t info{};
    if (!params->get_info(plugin->plugin(), i, &info)) {
      out << "  param " << i << " refused\n";
      continue;
    }
    out << "  param " << i << " id " << info.id << " flags " << info.flags << " cookie "
        << (info.cookie ? "set" : "null") << " name \"" << info.name << "\" module \"" << info.module << "\" min "
        << bits(info.min_value) << " max " << bits(info.max_value) << " default " << bits(info.default_value) << "\n";
  }
  double value = -1.0;
  // C++17 evaluates a chain of << from left to right, so bits(value) prints what the first call
  // stored before the call for id 1 can touch it.
  out << "value " << plugin->paramValue(0, &value) << " " << bits(value) << "; id 1: " << plugin->paramValue(1, &value)
      << "\n";
  for (double v : {0.0, 0.25, 0.7, 0.9, 1.0, 1.5, 12.25, -0.25, 1234567.0, 1e9, static_cast<double>(NAN)}) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof(buffer));
    const bool ok = plugin->valueToText(0, v, buffer, sizeof(buffer));
    out << "to text " << bits(v) << ": " << ok << " \"" << (ok ? buffer : "") << "\"";
    char small[4];
    std::memset(small, 'x', sizeof(small));
    // The plug-in is told of 3 bytes while the array has 4. The tail must still print x; anything
    // else means a write past the stated capacity. strnlen stops at 3 in case no terminator was
    // written.
    const bool cut = plugin->valueToText(0, v, small, sizeof(small) - 1);
    out << " cut to 3: " << cut << " \"" << std::string(small, strnlen(small, 3)) << "\" tail " << small[3] << "\n";
  }
  for (const char* t : {"0.5", "0.699999", " 1.000000 ", "1.5", "-3", "0", "1e-3", "", "abc", "0.5x", "nan", "inf",
                        "+0.5", ".5", "1e", "0x0.8p0", "1e-400", "1e-310", "2.5E-1"}) {
    // A success printed with -7 would mean the plug-in reported a value without storing one.
    double parsed = -7.0;
    const bool ok = plugin->textToValue(0, t, &parsed);
    out << "from text \"" << t << "\": " << ok << " " << (ok ? bits(parsed) : "-") << "\n";
  }
  double parsed = 0.0;
  out << "from text for id 1: " << plugin->textToValue(1, "0.5", &parsed) << "\n";

  std::vector<uint8_t> bytes;
  // The result flag, then the bytes in hex, which show a partial write too when the save fails.
  auto saved = [&](brimhost::ClapStreamPlan plan) {
    const bool ok = plugin->saveState(bytes, plan);
    return std::to_string(ok) + " " + hex(bytes);
  };
  out << "save " << saved({}) << "\n";
  // The change for id 1 follows the one for id 0, so the next save shows whether it disturbed the
  // 0.3.
  plugin->flush({{0, 0, 0.3}, {0, 1, 0.9}});
  // The plans in turn: one byte per call, one byte per call with an error once 2 have moved, and a
  // stream that takes 0 bytes per call.
  out << "after flush of 0.3 (and id 1): " << saved({}) << "; bytes one at a time " << saved({1, -1})
      << "; write error after 2 " << saved({1, 2}) << "; no room " << saved({0, -1}) << "\n";
  struct LoadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    brimhost::ClapStreamPlan plan;
  };
  const float two = 2.0f;
  const float quarterBelow = -0.25f;
  const float seven = 0.7f;
  auto floatBytes = [](float f) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
  };
  // The nan bytes are the float 0x7fc00000, low byte first. The last case hands over all 4 bytes
  // and then fails at the point where the end of the stream would be.
  for (const LoadCase& c : {LoadCase{"0.7", floatBytes(seven), {}}, LoadCase{"2.0", floatBytes(two), {}},
                            LoadCase{"-0.25", floatBytes(quarterBelow), {}},
                            LoadCase{"nan", {0x00, 0x00, 0xc0, 0x7f}, {}}, LoadCase{"0.7 by single bytes", floatBytes(seven), {1, -1}},
                            LoadCase{"empty", {}, {}}, LoadCase{"3 bytes", {0, 0, 0}, {}},
                            LoadCase{"5 bytes", {0, 0, 0, 0x3f, 0}, {}}, LoadCase{"read error after 2", floatBytes(two), {1, 2}},
                            LoadCase{"read error at the end", floatBytes(two), {UINT64_MAX, 4}}}) {
    // Back to 0.5 before each load, so a refused load shows as 0.5 and no case inherits the value
    // of the one before.
    plugin->flush({{0, 0, 0.5}});
    const bool ok = plugin->loadState(c.bytes, c.plan);
    out << "load " << c.name << ": " << ok << " then " << saved({}) << "\n";
  }
  out << "host calls " << plugin->hostCalls() << "\n";
}

std::string eventRun(const Opener& open) {
  auto plugin = open();
  // 4096 is the largest block in eventBlocks(). One instance runs through all the blocks, so its
  // state carries from one to the next.
  if (!plugin->activate(brimscenario::kEventRate, 1, 4096) || !plugin->startProcessing()) throw ScenarioError("cannot start");
  return brimscenario::runEventBlocks(
      [&](auto** in, auto** outs, uint32_t n, const std::vector<brimscenario::ParamEvent>& events) {
        std::vector<ClapParamChange> changes;
        for (const brimscenario::ParamEvent& e : events) changes.push_back({e.time, e.id, e.value});
        if (plugin->process(in, outs, n, changes) != CLAP_PROCESS_CONTINUE) throw ScenarioError("process failed");
      });
}

std::vector<uint8_t> scenarioRun(const brimscenario::Scenario& scenario, const Opener& open) {
  // Checked before the target opens the plug-in, so a refused scenario loads nothing.
  if (scenario.misalign != 0) throw ScenarioError("misalign is for the VST host");
  ClapTarget target(open);
  return brimscenario::runScenario(scenario, target);
}

}  // namespace brimclaprun
