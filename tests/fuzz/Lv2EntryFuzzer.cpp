// The LV2 module as a careless host drives it through lv2_descriptor: any
// index, instances at any rate (zero, negative, NaN, beyond a float), ports
// connected by any index, to nothing or to buffers exactly one run long,
// runs of any length with any control value, and activate, deactivate and
// cleanup in any order over up to three instances. Oracles: no access past
// any buffer (ASan), outputs finite for finite input and knob (0..1 or NaN)
// since activate, and silence after activate stays at the generators' level
// whatever came before.

#include <fuzzer/FuzzedDataProvider.h>
#include <lv2/core/lv2.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "BrimvolerantIdentity.h"
#include "FuzzOracle.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

constexpr uint32_t kPorts = 5;

struct Instance {
  LV2_Handle handle = nullptr;
  // The buffers its ports point at, each as long as the next run.
  std::array<std::vector<float>, kPorts> buffers;
  std::array<bool, kPorts> connected{};
  float control = 0.5f;
  bool active = false;
  // Silence is all it has heard since activate.
  bool quietSinceActivate = false;
  // Input beyond 1e30 or a knob outside 0..1 since activate: the engine's
  // gain then overflows (the VST build's too), and its state may keep that.
  bool wild = true;
};

struct Session {
  explicit Session(const uint8_t* data, size_t size) : in(data, size) {}

  FuzzedDataProvider in;
  const LV2_Descriptor* descriptor = lv2_descriptor(0);
  std::array<Instance, 3> instances;
  // What a port connected by a wrong index points at; the plug-in must not touch it.
  float stray[1] = {0.0f};

  double rate() {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: return in.PickValueInArray({44100.0, 48000.0, 96000.0, 192000.0, 22050.0, 8000.0, 1.0});
      case 1:
        return in.PickValueInArray({0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(), 1e300, 3.5e38, 1e-300,
                                    std::numeric_limits<double>::denorm_min()});
      default: return in.ConsumeFloatingPoint<double>();
    }
  }

  void connectFor(Instance& i, uint32_t frames, bool& quiet, bool& finite) {
    quiet = true, finite = true;
    for (uint32_t port = 0; port < kPorts; ++port) {
      if (port == 4) {
        i.control = in.ConsumeBool() ? in.ConsumeFloatingPointInRange<float>(0.0f, 1.0f) : hostileValue<float>(in);
        i.connected[port] = in.ConsumeIntegralInRange(0, 31) != 0;
        descriptor->connect_port(i.handle, port, i.connected[port] ? &i.control : nullptr);
        continue;
      }
      auto& b = i.buffers[port];
      b.assign(frames, 0.0f);
      if (port < 2 && in.ConsumeBool()) {
        quiet = false;
        for (uint32_t k = 0; k < frames; ++k) {
          b[k] = in.ConsumeIntegralInRange(0, 63) == 0 ? hostileValue<float>(in)
                                                       : 0.9f * std::sin(0.02f * static_cast<float>(k));
          finite = finite && std::isfinite(b[k]) && std::fabs(b[k]) < 1e30f;
        }
      }
      i.connected[port] = in.ConsumeIntegralInRange(0, 31) != 0;
      descriptor->connect_port(i.handle, port, i.connected[port] && frames > 0 ? b.data() : nullptr);
    }
  }

  void run(Instance& i) {
    const uint32_t frames =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 5000) : in.ConsumeIntegralInRange(0, 3);
    bool quiet = true, finite = true;
    connectFor(i, frames, quiet, finite);
    // In place at times: the outputs over the inputs.
    const bool inPlace = in.ConsumeIntegralInRange(0, 3) == 0 && frames > 0;
    if (inPlace) {
      descriptor->connect_port(i.handle, 2, i.connected[0] ? i.buffers[0].data() : nullptr);
      descriptor->connect_port(i.handle, 3, i.connected[1] ? i.buffers[1].data() : nullptr);
      i.connected[2] = i.connected[0];
      i.connected[3] = i.connected[1];
    }
    descriptor->run(i.handle, frames);
    bool all = true;
    for (bool c : i.connected) all = all && c;
    if (!all || frames == 0) return;
    const bool inRange = i.control >= 0.0f && i.control <= 1.0f;
    i.quietSinceActivate = i.quietSinceActivate && quiet;
    i.wild = i.wild || !finite || !(inRange || std::isnan(i.control));
    const std::vector<float>& left = i.buffers[inPlace ? 0 : 2];
    const std::vector<float>& right = i.buffers[inPlace ? 1 : 3];
    for (uint32_t k = 0; k < frames; ++k) {
      if (!i.wild) check(std::isfinite(left[k]) && std::isfinite(right[k]), "finite output for finite input");
      if (i.quietSinceActivate && inRange) {
        check(std::fabs(left[k]) < 1e-6f && std::fabs(right[k]) < 1e-6f, "silence after activate");
      }
    }
  }

  void step() {
    Instance& i = instances[in.ConsumeIntegralInRange<size_t>(0, instances.size() - 1)];
    if (!i.handle) {
      const bool noFeatures = in.ConsumeBool();
      const LV2_Feature unknown{"urn:fuzz:unknown", nullptr};
      const LV2_Feature* const features[] = {&unknown, nullptr};
      i.handle = descriptor->instantiate(descriptor, rate(), in.ConsumeBool() ? "/nowhere/" : "",
                                         noFeatures ? nullptr : features);
      check(i.handle != nullptr, "an instance");
      i.active = false;
      i.quietSinceActivate = false;
      return;
    }
    switch (in.ConsumeIntegralInRange(0, 7)) {
      case 0:
        // A host activates only an inactive instance.
        if (!i.active) {
          descriptor->activate(i.handle);
          i.active = true;
          i.quietSinceActivate = true;
          i.wild = false;
        }
        break;
      case 1:
        if (i.active) descriptor->deactivate(i.handle);
        i.active = false;
        break;
      case 2: {
        // Ports past the last, connected to a stray float or to nothing.
        const uint32_t port = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(kPorts, kPorts + 3)
                                               : in.ConsumeIntegralInRange<uint32_t>(kPorts, UINT32_MAX);
        descriptor->connect_port(i.handle, port, in.ConsumeBool() ? stray : nullptr);
        break;
      }
      case 3:
        if (i.active) descriptor->deactivate(i.handle);
        descriptor->cleanup(i.handle);
        i = Instance{};
        break;
      case 4: {
        const uint32_t index = in.ConsumeBool() ? 0 : in.ConsumeIntegral<uint32_t>();
        check((lv2_descriptor(index) != nullptr) == (index == 0), "one descriptor");
        check(descriptor->extension_data(in.ConsumeRandomLengthString(40).c_str()) == nullptr, "no extensions");
        break;
      }
      default:
        // Run is only for an active instance.
        if (i.active) run(i);
        break;
    }
    check(stray[0] == 0.0f, "a port past the last is never written");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Session session(data, size);
  check(session.descriptor != nullptr && std::strcmp(session.descriptor->URI, brim::identity::kLv2Uri) == 0,
        "the descriptor");
  for (int steps = 0; session.in.remaining_bytes() > 0 && steps < 200; ++steps) session.step();
  for (Instance& i : session.instances) {
    if (!i.handle) continue;
    if (i.active) session.descriptor->deactivate(i.handle);
    session.descriptor->cleanup(i.handle);
  }
  return 0;
}
