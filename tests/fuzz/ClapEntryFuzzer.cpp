// The CLAP module as a careless host drives it through clap_entry: init and
// deinit out of order, factories asked by any name, plug-ins created for any
// host and id, every call with random arguments in any order, event lists
// with any header, parameter text of any shape and capacity, and state
// streams that read short, fail, or claim more bytes than were asked for.
// Oracles: no access past any buffer (ASan), the factory only while init
// holds, text within its capacity, typed values within 0..1, outputs finite
// for finite input and knob since the filter was cleared, a state loads only when exactly four bytes come, and
// what was saved loads back to the same value.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "BrimvolerantIdentity.h"
#include "ClapExtensions.h"
#include "FuzzOracle.h"

// Resolved by the linker, so the module is part of this program and no library has to be loaded.
extern "C" const clap_plugin_entry_t clap_entry;

namespace {

// The host's callbacks are all null, so a plug-in that calls one without checking crashes the run.
const clap_host_t kHost = {CLAP_VERSION, nullptr, "fuzz", "", "", "1", nullptr, nullptr, nullptr, nullptr};
const char* const kPluginId = brim::identity::kClapId;

// Knob values the engine's gain stays finite for; beyond them it overflows,
// as in the VST build, and the filter may keep that until it is cleared.
bool tame(double v) { return std::isnan(v) || (v >= 0.0 && v <= 1.0); }

// The bytes a state stream hands out, and how: each read gives what is
// asked, fewer, an error, or (a broken host) more than asked.
struct Stream {
  // Points at the session's provider, so the stream's behaviour is drawn from the same fuzz input
  // and the session must outlive the stream.
  FuzzedDataProvider* in;
  // Holds what reads hand out, or collects what writes deliver.
  std::vector<uint8_t> bytes;
  size_t at = 0;
  // An honest stream draws nothing: it reads as much as is asked and left, and takes every write
  // whole.
  bool honest = true;

  static int64_t CLAP_ABI read(const clap_istream_t* stream, void* buffer, uint64_t size) {
    auto& self = *static_cast<Stream*>(stream->ctx);
    // The position never passes the end, because each branch advances it by no more than what is
    // left; the subtraction cannot wrap.
    const uint64_t left = self.bytes.size() - self.at;
    const uint64_t give = size < left ? size : left;
    switch (self.honest ? 0 : self.in->ConsumeIntegralInRange(0, 5)) {
      case 1: self.honest = false; return -1;
      case 2:
        // More than asked: the plug-in must not take it.
        return static_cast<int64_t>(size + 1 + self.in->ConsumeIntegralInRange(0, 8));
      case 3: {
        // The provider's range must not be empty, so the end of the data is handled apart and
        // reads as 0 bytes.
        const uint64_t part = give == 0 ? 0 : self.in->ConsumeIntegralInRange<uint64_t>(1, give);
        if (part > 0) std::memcpy(buffer, self.bytes.data() + self.at, part);
        self.at += part;
        return static_cast<int64_t>(part);
      }
      default:
        if (give > 0) std::memcpy(buffer, self.bytes.data() + self.at, give);
        self.at += give;
        return static_cast<int64_t>(give);
    }
  }

  static int64_t CLAP_ABI write(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
    auto& self = *static_cast<Stream*>(stream->ctx);
    // This limits each single write; save() checks the total once the plug-in reports success.
    check(size > 0 && size <= 4, "a save writes within its four bytes");
    uint64_t take = size;
    if (!self.honest) {
      switch (self.in->ConsumeIntegralInRange(0, 4)) {
        case 1: return -1;
        case 2: return 0;
        // Claims one byte more than was offered and keeps none of them.
        case 3: return static_cast<int64_t>(size + 1);
        // A short write: the plug-in has to offer the rest again, for example 3 bytes after 1 of 4
        // was taken.
        case 4: take = self.in->ConsumeIntegralInRange<uint64_t>(1, size); break;
        default: break;
      }
    }
    const auto* b = static_cast<const uint8_t*>(buffer);
    self.bytes.insert(self.bytes.end(), b, b + take);
    return static_cast<int64_t>(take);
  }
};

// An event list of any headers, each in storage as large as it claims (or
// smaller, for a lying host whose size field says less than the record).
struct Events {
  // Owns the records. Growing the vector moves only the owning pointers, so the addresses in list
  // stay valid.
  std::vector<std::unique_ptr<uint8_t[]>> storage;
  std::vector<const clap_event_header_t*> list;
  // A value outside 0..1 (NaN aside) among them.
  bool wild = false;

  static uint32_t CLAP_ABI size(const clap_input_events_t* events) {
    return static_cast<uint32_t>(static_cast<Events*>(events->ctx)->list.size());
  }
  static const clap_event_header_t* CLAP_ABI get(const clap_input_events_t* events, uint32_t index) {
    const auto& self = *static_cast<Events*>(events->ctx);
    return index < self.list.size() ? self.list[index] : nullptr;
  }

  // Builds up to 12 entries, mostly plausible parameter events for parameter 0, with odd types,
  // spaces, ids, times and values mixed in. About one entry in sixteen is null, as a broken host
  // might return from get.
  void fill(FuzzedDataProvider& in, uint32_t frames) {
    const size_t count = in.ConsumeIntegralInRange<size_t>(0, 12);
    for (size_t i = 0; i < count; ++i) {
      if (in.ConsumeIntegralInRange(0, 15) == 0) {
        list.push_back(nullptr);
        continue;
      }
      clap_event_param_value_t event{};
      event.header.type =
          in.ConsumeIntegralInRange(0, 3) != 0 ? CLAP_EVENT_PARAM_VALUE : in.ConsumeIntegral<uint16_t>();
      event.header.space_id =
          in.ConsumeIntegralInRange(0, 7) != 0 ? CLAP_CORE_EVENT_SPACE_ID : in.ConsumeIntegral<uint16_t>();
      // Half of the times lie between 0 and frames + 1, so some fall just past the end of the
      // block; the others can be any 32-bit number.
      event.header.time =
          in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, frames + 1) : in.ConsumeIntegral<uint32_t>();
      event.header.flags = in.ConsumeIntegral<uint32_t>();
      event.param_id = in.ConsumeIntegralInRange(0, 7) != 0 ? 0 : in.ConsumeIntegral<uint32_t>();
      event.value = hostileValue<double>(in);
      // Every value counts here, even in an event the plug-in should ignore. That can only skip a
      // finiteness check, never cause a false alarm.
      wild = wild || !tame(event.value);
      // A header alone, or a record of the size the host claims.
      const bool headerOnly = in.ConsumeIntegralInRange(0, 7) == 0;
      const size_t bytes = headerOnly ? sizeof(clap_event_header_t) : sizeof(event);
      // The claimed size may be too small but never exceeds the allocation, so a plug-in that
      // honours it has no reason to read outside the record.
      event.header.size = headerOnly ? in.ConsumeIntegralInRange<uint32_t>(0, sizeof(clap_event_header_t))
                          : in.ConsumeIntegralInRange(0, 7) != 0 ? static_cast<uint32_t>(sizeof(event))
                                                                 : in.ConsumeIntegral<uint32_t>() % (sizeof(event) + 1);
      // Allocated at exactly this size, so that ASan catches a read of the value behind a lone
      // header.
      storage.emplace_back(new uint8_t[bytes]);
      std::memcpy(storage.back().get(), &event, bytes);
      list.push_back(reinterpret_cast<const clap_event_header_t*>(storage.back().get()));
    }
  }
};

// Acts as the host for one run and keeps its own model of the module: how often it was
// initialised, which plug-in lives and whether it is active. Return values are checked against
// that model, so every call that changes the module must update it too.
struct Session {
  explicit Session(const uint8_t* data, size_t size) : in(data, size) {}

  // Every decision is drawn from here in order, so adding, removing or moving a draw changes what
  // existing inputs do.
  FuzzedDataProvider in;
  // Successful init calls not yet matched by a deinit.
  int inits = 0;
  const clap_plugin_factory_t* factory = nullptr;
  const clap_plugin_t* plugin = nullptr;
  // The three extension pointers belong to the current plug-in. They are not cleared when it is
  // destroyed, so they may be used only while plugin is set, which pluginCall() checks first.
  const clap_plugin_params_t* params = nullptr;
  const clap_plugin_state_t* state = nullptr;
  const clap_plugin_audio_ports_t* ports = nullptr;
  bool active = false;
  // Input beyond 1e30 or a wild knob since the filter was last cleared.
  bool wild = true;

  // Gives the right name about three times in four. A random string could equal it as well, so
  // callers compare the text instead of relying on the choice made here.
  std::string name(const char* good) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: return in.ConsumeRandomLengthString(40);
      default: return good;
    }
  }

  // Makes one call on the module's entry: init, deinit or a request for a factory.
  void entryCall() {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
        check(clap_entry.init(in.ConsumeBool() ? nullptr : "/nowhere/Brimvolerant.clap"), "init succeeds");
        ++inits;
        break;
      case 1:
        // Only while no plug-in lives: a host may not deinit under one.
        if (plugin == nullptr) {
          clap_entry.deinit();
          // deinit may also come without an init before it; the model then stays at zero, as the
          // module's own count is expected to.
          if (inits > 0) --inits;
          // The factory counts only while the module is initialised, so the pointer is dropped
          // with the last deinit.
          if (inits == 0) factory = nullptr;
        }
        break;
      default: {
        const bool none = in.ConsumeIntegralInRange(0, 7) == 0;
        const std::string id = name(CLAP_PLUGIN_FACTORY_ID);
        const void* got = clap_entry.get_factory(none ? nullptr : id.c_str());
        // Checks both directions: the factory must come when all three conditions hold and must
        // not come when one fails.
        check((got != nullptr) == (inits > 0 && !none && std::strcmp(id.c_str(), CLAP_PLUGIN_FACTORY_ID) == 0),
              "the factory while init holds");
        if (got) factory = static_cast<const clap_plugin_factory_t*>(got);
      }
    }
  }

  // Queries the factory and, if no plug-in lives, tries to create one for a good or a broken host.
  void factoryCall() {
    if (!factory) return;
    check(factory->get_plugin_count(factory) == 1, "one plug-in");
    const uint32_t index = in.ConsumeBool() ? 0 : in.ConsumeIntegral<uint32_t>();
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, index);
    check((d != nullptr) == (index == 0), "one descriptor");
    if (d) check(std::strcmp(d->id, kPluginId) == 0 && d->features != nullptr, "the descriptor");
    // The session holds one plug-in at a time; creating another would lose the pointer needed to
    // destroy the first.
    if (plugin) return;
    clap_host_t host = kHost;
    const int hostKind = in.ConsumeIntegralInRange(0, 7);
    // Major version 0 is the incompatible case; the next line tries any version, which counts as
    // valid from major 1 up.
    if (hostKind == 1) host.clap_version.major = 0;
    if (hostKind == 2) host.clap_version = {in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint32_t>(), 0};
    const bool none = in.ConsumeIntegralInRange(0, 7) == 0;
    const std::string id = name(kPluginId);
    plugin = factory->create_plugin(factory, hostKind == 3 ? nullptr : &host, none ? nullptr : id.c_str());
    const bool valid =
        hostKind != 3 && host.clap_version.major >= 1 && !none && std::strcmp(id.c_str(), kPluginId) == 0;
    check((plugin != nullptr) == valid, "a plug-in for a compatible host and its id");
    if (!plugin) return;
    // Half of the plug-ins never get init, and the extensions must be available all the same.
    if (in.ConsumeBool()) check(plugin->init(plugin), "init");
    params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    ports = static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    check(params && state && ports, "the three extensions");
    // A new plug-in is inactive, and its output is not held to be finite until an activation or a
    // reset has cleared the filter.
    active = false;
    wild = true;
  }

  double value() {
    // The start value lies outside the parameter's range, so it cannot pass for a real reading.
    double v = -1.0;
    check(params->get_value(plugin, 0, &v), "the value reads");
    return v;
  }

  // Sends one block with random size, width, channel count, pointers and events. The output is
  // checked only if the plug-in accepted the block and nothing since the last clearing could have
  // made the filter overflow.
  void process() {
    const uint32_t frames =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 2100) : in.ConsumeIntegralInRange(0, 3);
    const bool wide = in.ConsumeBool();
    const uint32_t channels = in.ConsumeIntegralInRange(0, 7) != 0 ? 2 : in.ConsumeIntegralInRange<uint32_t>(0, 4);
    // Inputs come first and outputs after them: with 2 channels, entries 0 and 1 are inputs, 2 and
    // 3 outputs.
    std::vector<std::vector<float>> f32(2 * channels, std::vector<float>(frames));
    std::vector<std::vector<double>> f64(2 * channels, std::vector<double>(frames));
    std::vector<float*> p32(2 * channels);
    std::vector<double*> p64(2 * channels);
    bool finite = true;
    for (uint32_t c = 0; c < 2 * channels; ++c) {
      // About one channel in 32 gets a null pointer while the channel count still includes it.
      const bool missing = in.ConsumeIntegralInRange(0, 31) == 0;
      p32[c] = missing || frames == 0 ? nullptr : f32[c].data();
      p64[c] = missing || frames == 0 ? nullptr : f64[c].data();
      if (c >= channels) continue;
      for (uint32_t k = 0; k < frames; ++k) {
        // Most samples are a sine of amplitude 0.5, shifted per channel; about one in 64 is a
        // hostile value.
        const double s =
            in.ConsumeIntegralInRange(0, 63) == 0 ? hostileValue<double>(in) : 0.5 * std::sin(0.01 * k + c);
        f32[c][k] = static_cast<float>(s);
        f64[c][k] = s;
        // The bound is far below the largest float, about 3.4e38, so an accepted sample stays
        // finite in either width.
        finite = finite && std::isfinite(s) && std::fabs(s) < 1e30;
      }
    }
    // Output in place over the input at times, as the ports allow.
    const bool inPlace = in.ConsumeBool();
    // The width is told by which of the two pointers is set; the other one stays null.
    clap_audio_buffer_t input{wide ? nullptr : p32.data(), wide ? p64.data() : nullptr, channels, 0, 0};
    clap_audio_buffer_t output{wide ? nullptr : (inPlace ? p32.data() : p32.data() + channels),
                               wide ? (inPlace ? p64.data() : p64.data() + channels) : nullptr, channels, 0, 0};
    if (in.ConsumeIntegralInRange(0, 15) == 0) input.data32 = nullptr, input.data64 = nullptr;
    Events events;
    events.fill(in, frames);
    const clap_input_events_t list{&events, &Events::size, &Events::get};
    clap_process_t p{};
    p.frames_count = frames;
    p.audio_inputs = in.ConsumeIntegralInRange(0, 15) != 0 ? &input : nullptr;
    p.audio_outputs = in.ConsumeIntegralInRange(0, 15) != 0 ? &output : nullptr;
    // The count varies independently of the buffer: a count of 2 still has only one buffer behind
    // it, and a count of 0 comes with a valid pointer.
    p.audio_inputs_count = in.ConsumeIntegralInRange(0, 7) != 0 ? 1 : in.ConsumeIntegralInRange<uint32_t>(0, 2);
    p.audio_outputs_count = in.ConsumeIntegralInRange(0, 7) != 0 ? 1 : in.ConsumeIntegralInRange<uint32_t>(0, 2);
    p.in_events = in.ConsumeIntegralInRange(0, 7) != 0 ? &list : nullptr;
    // The knob is read before the call, because the old value may apply until the first event; the
    // events' values are added for the rest of the block.
    const bool knobWild = !tame(value()) || (p.in_events && events.wild);
    const int32_t status = plugin->process(plugin, in.ConsumeIntegralInRange(0, 31) != 0 ? &p : nullptr);
    if (!active) check(status == CLAP_PROCESS_ERROR, "no processing while inactive");
    if (status != CLAP_PROCESS_CONTINUE || frames == 0) return;
    // Once set, this stays set over later blocks, since the filter can hold an overflow long after
    // its cause is gone.
    wild = wild || !finite || knobWild;
    if (wild) return;
    // In place the results overwrite the inputs, so they are found from entry 0 on.
    const uint32_t first = inPlace ? 0 : channels;
    for (uint32_t c = first; c < first + 2; ++c) {
      for (uint32_t k = 0; k < frames; ++k) {
        check(std::isfinite(wide ? f64[c][k] : f32[c][k]), "finite output for finite input");
      }
    }
  }

  // Either turns a value into text and back, or feeds random text to the parser.
  void text() {
    const clap_id id = in.ConsumeIntegralInRange(0, 7) != 0 ? 0 : in.ConsumeIntegral<uint32_t>();
    if (in.ConsumeBool()) {
      const uint32_t capacity = in.ConsumeIntegralInRange<uint32_t>(0, 40);
      // One byte more than the plug-in is told about serves as a guard. It also means the buffer
      // is never empty, even at capacity 0.
      std::vector<char> buffer(capacity + 1, '\x7f');
      const double v = hostileValue<double>(in);
      const bool ok = params->value_to_text(plugin, id, v, capacity ? buffer.data() : nullptr, capacity);
      check(buffer[capacity] == '\x7f', "text within its capacity");
      if (!ok) return;
      // Success is allowed only for parameter 0, and only with the terminating zero inside the
      // stated capacity.
      check(id == 0 && std::memchr(buffer.data(), '\0', capacity) != nullptr, "text ends within its capacity");
      // The display reads back, when it is a number in range.
      double back = -1.0;
      // Comparisons with NaN are false, so only real values from 0 to 1 come this far, and only
      // with room for at least ten characters.
      if (capacity > 9 && v >= 0.0 && v <= 1.0 && params->text_to_value(plugin, 0, buffer.data(), &back)) {
        check(std::fabs(back - v) < 1e-3, "the display reads back to near the value");
      }
      return;
    }
    const std::string typed = in.ConsumeRandomLengthString(32);
    // Starts outside 0..1, so a parser that reports success without writing a result fails the
    // check below.
    double v = -7.0;
    if (params->text_to_value(plugin, id, in.ConsumeIntegralInRange(0, 15) != 0 ? typed.c_str() : nullptr,
                              in.ConsumeIntegralInRange(0, 15) != 0 ? &v : nullptr)) {
      check(v >= 0.0 && v <= 1.0, "a typed value within 0..1");
    }
  }

  // Saves to an honest or a broken stream. If the plug-in reports success, exactly four bytes must
  // have arrived and must load back.
  void save() {
    Stream out{&in, {}, 0, in.ConsumeBool()};
    const clap_ostream_t stream{&out, in.ConsumeIntegralInRange(0, 15) != 0 ? &Stream::write : nullptr};
    const double before = value();
    const bool ok = state->save(plugin, in.ConsumeIntegralInRange(0, 15) != 0 ? &stream : nullptr);
    // With a broken stream or a null pointer the save may fail, and then there is nothing to load.
    if (!ok) return;
    check(out.bytes.size() == 4, "a save of four bytes");
    // Loads back to the same value, even after the value moved.
    Stream back{&in, out.bytes, 0, true};
    const clap_istream_t reader{&back, &Stream::read};
    // Half the time the value is first moved to 0.25 by a state made here, so the load below has
    // to change something.
    if (in.ConsumeBool()) {
      float moved = 0.25f;
      Stream other{&in, std::vector<uint8_t>(4), 0, true};
      std::memcpy(other.bytes.data(), &moved, 4);
      const clap_istream_t r{&other, &Stream::read};
      check(state->load(plugin, &r), "a good state loads");
    }
    check(state->load(plugin, &reader), "a saved state loads");
    // Loaded values are clamped; events may have set any value before.
    const double expected = std::isnan(before) || before < 0.0 ? 0.0 : before > 1.0 ? 1.0 : before;
    // Four bytes carry a float, so exact equality also requires that the value read earlier was
    // one a float can hold. A value of 1.7 set by an event comes back as 1, and NaN as 0.
    check(value() == expected, "a save loads back to its value");
  }

  // Loads 0 to 9 random bytes and checks the result in both directions, success and refusal.
  void load() {
    Stream source{&in, in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 9)), 0, in.ConsumeBool()};
    const clap_istream_t stream{&source, in.ConsumeIntegralInRange(0, 15) != 0 ? &Stream::read : nullptr};
    const bool given = in.ConsumeIntegralInRange(0, 15) != 0;
    const double before = value();
    // The only case in which the load must succeed. The real length is used because the provider
    // can return fewer bytes than asked when its data runs out.
    const bool honestFour = source.honest && source.bytes.size() == 4 && stream.read && given;
    const bool ok = state->load(plugin, given ? &stream : nullptr);
    if (ok) {
      // A broken stream may still succeed, for instance when four bytes come in several short
      // reads, but never with any other total.
      check(source.bytes.size() == 4, "only four bytes load");
      float f;
      std::memcpy(&f, source.bytes.data(), 4);
      const double expected = std::isnan(f) || f < 0.0f ? 0.0 : f > 1.0f ? 1.0 : f;
      check(value() == expected, "a loaded state is clamped to 0..1");
    } else {
      check(!honestFour, "four honest bytes load");
      const double now = value();
      // Compares bits, so an unchanged NaN counts as unchanged.
      check(std::memcmp(&before, &now, sizeof now) == 0, "a refused state changes nothing");
    }
  }

  // Picks one of the host's calls, in any order, and moves the model along with it.
  void pluginCall() {
    if (!plugin) return;
    switch (in.ConsumeIntegralInRange(0, 13)) {
      case 0: {
        const double rate = in.ConsumeBool() ? in.PickValueInArray({44100.0, 48000.0, 96000.0, 22050.0, 8000.0})
                                             : hostileValue<double>(in);
        const bool ok = plugin->activate(plugin, rate, in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint32_t>());
        // An active plug-in must refuse to be activated again until it is deactivated.
        if (active) check(!ok, "no second activation");
        if (ok) wild = false;
        // A refused second activation leaves the first in force, so the flag is never cleared
        // here.
        active = active || ok;
        break;
      }
      case 1:
        plugin->deactivate(plugin);
        active = false;
        break;
      case 2: check(plugin->start_processing(plugin) == active, "processing starts when active"); break;
      case 3: plugin->stop_processing(plugin); break;
      case 4:
        plugin->reset(plugin);
        // A reset counts as clearing the filter only while the plug-in is active.
        if (active) wild = false;
        break;
      // Two numbers lead to process(), which makes it twice as likely as any other single call.
      case 5:
      case 6: process(); break;
      case 7: text(); break;
      case 8: save(); break;
      case 9: load(); break;
      case 10: {
        clap_param_info_t info;
        const uint32_t index = in.ConsumeBool() ? 0 : in.ConsumeIntegral<uint32_t>();
        check(params->count(plugin) == 1 && ports->count(plugin, in.ConsumeBool()) == 1,
              "one parameter, one port each way");
        const bool ok = params->get_info(plugin, index, in.ConsumeIntegralInRange(0, 7) != 0 ? &info : nullptr);
        // The last byte of the name must be zero, so the name is terminated even when it fills its
        // field.
        if (ok) check(index == 0 && info.name[CLAP_NAME_SIZE - 1] == '\0', "the parameter's info");
        clap_audio_port_info_t port;
        if (ports->get(plugin, index, in.ConsumeBool(), &port)) check(port.channel_count == 2, "stereo ports");
        double v;
        // Any id except 0 must be refused.
        check(!params->get_value(plugin, in.ConsumeIntegralInRange<uint32_t>(1, UINT32_MAX), &v), "one parameter id");
        break;
      }
      case 11: {
        // Flushed on the main thread only while inactive, as the rules have it.
        if (active) break;
        Events events;
        // There is no block here, so the times within range are only 0 and 1.
        events.fill(in, 0);
        const clap_input_events_t list{&events, &Events::size, &Events::get};
        params->flush(plugin, in.ConsumeIntegralInRange(0, 7) != 0 ? &list : nullptr, nullptr);
        break;
      }
      case 12: {
        // The result is ignored: an unknown or null name only has to be survived.
        const std::string id = in.ConsumeRandomLengthString(24);
        plugin->get_extension(plugin, in.ConsumeBool() ? id.c_str() : nullptr);
        plugin->on_main_thread(plugin);
        break;
      }
      default:
        // CLAP requires a plug-in to be inactive when it is destroyed.
        if (active) plugin->deactivate(plugin);
        plugin->destroy(plugin);
        // With no plug-in left, factoryCall() may create another and entryCall() may call deinit
        // again.
        plugin = nullptr;
        active = false;
        break;
    }
  }
};

}  // namespace

// Runs one input as a session of at most 200 steps. Half of the inputs start with a plug-in that
// is already active, so that short inputs reach processing; the others have to find init, the
// factory and creation on their own. Cleaning up in order matters because many inputs run in one
// process: the plug-in is deactivated and destroyed before the last deinit, and no init is left
// over for the next input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Session session(data, size);
  // Most runs start from a plug-in a host has made ready.
  if (session.in.ConsumeBool()) {
    check(clap_entry.init("/nowhere/Brimvolerant.clap"), "init");
    ++session.inits;
    session.factory = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    check(session.factory != nullptr, "the factory");
    session.plugin = session.factory->create_plugin(session.factory, &kHost, kPluginId);
    check(session.plugin && session.plugin->init(session.plugin), "a plug-in");
    session.params =
        static_cast<const clap_plugin_params_t*>(session.plugin->get_extension(session.plugin, CLAP_EXT_PARAMS));
    session.state =
        static_cast<const clap_plugin_state_t*>(session.plugin->get_extension(session.plugin, CLAP_EXT_STATE));
    session.ports = static_cast<const clap_plugin_audio_ports_t*>(
        session.plugin->get_extension(session.plugin, CLAP_EXT_AUDIO_PORTS));
    session.active = session.plugin->activate(session.plugin, 48000.0, 1, 4096);
    // A successful activation starts with a cleared filter, so finite output can be demanded from
    // the first block.
    session.wild = !session.active;
  }
  for (int steps = 0; session.in.remaining_bytes() > 0 && steps < 200; ++steps) {
    // About eight steps in ten go to the plug-in, one to the entry and one to the factory.
    switch (session.in.ConsumeIntegralInRange(0, 9)) {
      case 0: session.entryCall(); break;
      case 1: session.factoryCall(); break;
      default: session.pluginCall(); break;
    }
  }
  if (session.plugin) {
    if (session.active) session.plugin->deactivate(session.plugin);
    session.plugin->destroy(session.plugin);
  }
  // The module's init count goes back to where the run found it.
  for (; session.inits > 0; --session.inits) clap_entry.deinit();
  return 0;
}
