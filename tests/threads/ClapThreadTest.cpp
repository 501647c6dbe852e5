// The CLAP plug-in with audio running on its audio thread (blocks of both
// sample sizes, parameter events inside them, resets) while the main thread
// does what the rules let it do meanwhile: read and type the parameter's
// value and text, save and load the state, ask for extensions, ports and
// parameter info, and create, activate and destroy a second instance.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BrimvolerantIdentity.h"
#include "ClapExtensions.h"
#include "ThreadTest.h"

extern "C" const clap_plugin_entry_t clap_entry;

namespace {

using threadtest::check;

// The last four null pointers are the host's callbacks (extension lookup, restart, process and
// main-thread requests), so the plug-in must get through this test without calling one.
const clap_host_t kHost = {CLAP_VERSION, nullptr, "thread test", "", "", "1", nullptr, nullptr, nullptr, nullptr};

// A state stream in memory for both directions: write appends at the end, read goes on from `at`.
// Saving and then loading through one object therefore replays the saved bytes from the first.
struct Bytes {
  std::vector<unsigned char> bytes;
  size_t at = 0;
  static int64_t CLAP_ABI write(const clap_ostream_t* s, const void* buffer, uint64_t size) {
    auto& self = *static_cast<Bytes*>(s->ctx);
    const auto* b = static_cast<const unsigned char*>(buffer);
    self.bytes.insert(self.bytes.end(), b, b + size);
    return static_cast<int64_t>(size);
  }
  static int64_t CLAP_ABI read(const clap_istream_t* s, void* buffer, uint64_t size) {
    auto& self = *static_cast<Bytes*>(s->ctx);
    // Gives the smaller of what is asked and what is left. With 4 bytes held and all of them read,
    // the next call returns 0, which CLAP defines as the end of the stream.
    const uint64_t give = size < self.bytes.size() - self.at ? size : self.bytes.size() - self.at;
    if (give > 0) std::memcpy(buffer, self.bytes.data() + self.at, give);
    self.at += give;
    return static_cast<int64_t>(give);
  }
};

// An event list of exactly one entry, so get can ignore its index. The list's ctx points at this
// object, which must outlive the process calls that use it.
struct OneEvent {
  clap_event_param_value_t event{};
  static uint32_t CLAP_ABI size(const clap_input_events_t*) { return 1; }
  static const clap_event_header_t* CLAP_ABI get(const clap_input_events_t* list, uint32_t) {
    return &static_cast<OneEvent*>(list->ctx)->event.header;
  }
};

template <typename T>
const T* extension(const clap_plugin_t* plugin, const char* id) {
  const auto* ext = static_cast<const T*>(plugin->get_extension(plugin, id));
  check(ext != nullptr, "an extension");
  return ext;
}

}  // namespace

int main() {
  check(clap_entry.init("Brimvolerant.clap"), "init");
  const auto* factory = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
  check(factory != nullptr, "the factory");
  const clap_plugin_t* plugin = factory->create_plugin(factory, &kHost, brim::identity::kClapId);
  check(plugin && plugin->init(plugin), "a plug-in");
  const auto* params = extension<clap_plugin_params_t>(plugin, CLAP_EXT_PARAMS);
  const auto* state = extension<clap_plugin_state_t>(plugin, CLAP_EXT_STATE);
  const auto* ports = extension<clap_plugin_audio_ports_t>(plugin, CLAP_EXT_AUDIO_PORTS);
  // Activation allows 1 to 256 frames a block; render always asks for the upper limit.
  check(plugin->activate(plugin, 48000.0, 1, 256) && plugin->start_processing(plugin), "active");

  std::vector<float> l(256, 0.3f), r(256, -0.2f);
  std::vector<double> l64(256, 0.1), r64(256, 0.4);
  float* io32[2] = {l.data(), r.data()};
  double* io64[2] = {l64.data(), r64.data()};
  OneEvent change;
  // Time 100 falls inside the 256-frame block, so the change arrives midway. The parameter id
  // stays 0 from the value initialization of the event.
  change.event.header = {sizeof(clap_event_param_value_t), 100, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  const clap_input_events_t events{&change, &OneEvent::size, &OneEvent::get};
  long block = 0;
  auto render = [&] {
    ++block;
    const bool wide = block % 2 == 0;
    // Exactly one of the two data pointers is set, which tells the plug-in the sample width. The
    // same buffer is input and output, so each block processes what an earlier block of its width
    // left there.
    clap_audio_buffer_t buffer{wide ? nullptr : io32, wide ? io64 : nullptr, 2, 0, 0};
    // Runs through 0.0 to 1.0 in tenths: block 10 gives 1.0, block 11 gives 0.0 again.
    change.event.value = static_cast<double>(block % 11) / 10.0;
    clap_process_t p{};
    p.frames_count = 256;
    p.audio_inputs = &buffer;
    p.audio_outputs = &buffer;
    p.audio_inputs_count = p.audio_outputs_count = 1;
    p.in_events = &events;
    check(plugin->process(plugin, &p) == CLAP_PROCESS_CONTINUE, "a block");
    if (block % 97 == 0) plugin->reset(plugin);
  };
  auto mainThread = [&](int i) {
    double value = -1.0;
    // The audio thread changes the parameter meanwhile, so only its range can be checked here, not
    // an exact value.
    check(params->get_value(plugin, 0, &value) && value >= 0.0 && value <= 1.0, "a value");
    char text[64];
    check(params->value_to_text(plugin, 0, value, text, sizeof text), "its text");
    double typed = -1.0;
    check(params->text_to_value(plugin, 0, text, &typed) && typed >= 0.0 && typed <= 1.0, "the text typed");
    Bytes saved;
    const clap_ostream_t out{&saved, &Bytes::write};
    check(state->save(plugin, &out) && saved.bytes.size() == 4, "a save");
    // `saved.at` is still 0 after the save, so the load reads the four bytes just written.
    const clap_istream_t in{&saved, &Bytes::read};
    check(state->load(plugin, &in), "a load");
    clap_param_info_t info;
    check(params->count(plugin) == 1 && params->get_info(plugin, 0, &info), "parameter info");
    clap_audio_port_info_t port;
    check(ports->count(plugin, true) == 1 && ports->get(plugin, 0, i % 2 == 0, &port), "port info");
    plugin->on_main_thread(plugin);
    // Rounds 0, 50, 100 and so on: 400 instances in 20000 rounds, at 44100 on multiples of 100 and
    // at 96000 on the others.
    if (i % 50 == 0) {
      // Another instance comes and goes meanwhile.
      const clap_plugin_t* other = factory->create_plugin(factory, &kHost, brim::identity::kClapId);
      check(other && other->init(other) && other->activate(other, i % 100 == 0 ? 44100.0 : 96000.0, 1, 512),
            "another instance");
      other->deactivate(other);
      other->destroy(other);
    }
  };
  const long renders = threadtest::runConcurrently(render, {mainThread}, 20000);
  // The threads are joined by now, so the buffers can be read without a race. Since blocks ran in
  // place, a NaN in an early block would likely still be here.
  for (float s : l) check(std::isfinite(s), "finite output");
  for (double s : l64) check(std::isfinite(s), "finite output");
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
  clap_entry.deinit();
  std::printf("clap: %ld blocks rendered during 20000 main-thread requests\n", renders);
  return 0;
}
