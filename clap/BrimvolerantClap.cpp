/*
 * Carries a CLAP host's calls to one BrimvolerantClap object and runs its stereo audio through the
 * engine. The host holds a table of C callbacks whose plugin_data leads back to the object; the
 * params, state and audio port tables are handed out by name and take the same way back. distance_
 * is the state they share: parameter events and load write it, while process, getValue and save
 * read it. process refuses to run until activate has stored a rate and cleared the filter. Within
 * a block it alternates between filtering a slice and applying the event that ends it.
 */
#include "BrimvolerantClap.h"

#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "BlockProcessing.h"
#include "BrimvolerantIdentity.h"
#include "FormatRuns.h"
#include "Knob.h"
#include "KnobText.h"
#include "StateCodec.h"

namespace brimclap {

namespace {

namespace id = brim::identity;
namespace core = brim::core;

constexpr clap_id kDistanceId = 0;
// Held as uint64_t, the type CLAP streams use for sizes, so the arithmetic in save and load stays
// in one unsigned type.
constexpr uint64_t kStateSize = core::kStateSize;

// The closing nullptr marks the end of the list, as no count goes with it.
const char* const kFeatures[] = {"audio-effect", "filter", "stereo", nullptr};

// Needs static storage: plugin_ and the factory both hand out its address.
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, id::kClapId, id::kProductName, id::kVendor, "", "", "", id::kVersionString,
    "Smooths a signal by a cascade of half-sum stages on a fixed internal clock", kFeatures};

// Yields null for a null plugin, which is why the callbacks below test the result before using it.
BrimvolerantClap* self(const clap_plugin_t* plugin) { return BrimvolerantClap::from(plugin); }

bool CLAP_ABI pluginInit(const clap_plugin_t* plugin) { return self(plugin) != nullptr; }

// Matches the new in factoryCreate. The table the host passes in is a member of the object being
// deleted, so that pointer is dead afterwards too.
void CLAP_ABI pluginDestroy(const clap_plugin_t* plugin) { delete self(plugin); }

// The smallest and largest block sizes go unused: activation sizes no buffer by them.
bool CLAP_ABI pluginActivate(const clap_plugin_t* plugin, double rate, uint32_t, uint32_t) {
  BrimvolerantClap* p = self(plugin);
  return p && p->activate(rate);
}

void CLAP_ABI pluginDeactivate(const clap_plugin_t* plugin) {
  if (BrimvolerantClap* p = self(plugin)) p->deactivate();
}

bool CLAP_ABI pluginStartProcessing(const clap_plugin_t* plugin) {
  BrimvolerantClap* p = self(plugin);
  return p && p->startProcessing();
}

void CLAP_ABI pluginStopProcessing(const clap_plugin_t* plugin) {
  if (BrimvolerantClap* p = self(plugin)) p->stopProcessing();
}

void CLAP_ABI pluginReset(const clap_plugin_t* plugin) {
  if (BrimvolerantClap* p = self(plugin)) p->reset();
}

int32_t CLAP_ABI pluginProcess(const clap_plugin_t* plugin, const clap_process_t* process) {
  BrimvolerantClap* p = self(plugin);
  return p && process ? p->process(*process) : CLAP_PROCESS_ERROR;
}

uint32_t CLAP_ABI portsCount(const clap_plugin_t*, bool) { return 1; }

// Input and output differ in nothing but the name. Both may use id 0, as each direction has its
// own list.
bool CLAP_ABI portsGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
  if (index != 0 || !info) return false;
  std::memset(info, 0, sizeof(*info));
  info->id = 0;
  // The memset above has already zeroed the last byte, so copying at most CLAP_NAME_SIZE - 1
  // characters leaves the name terminated.
  std::strncpy(info->name, isInput ? "Input" : "Output", CLAP_NAME_SIZE - 1);
  // The common sample size matters to process, which picks one width for input and output together
  // and has no path from 32 to 64 bits.
  info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS | CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  // Every frame reads its inputs before it writes: output 0 may be input 0.
  info->in_place_pair = 0;
  return true;
}

const clap_plugin_audio_ports_t kAudioPorts = {portsCount, portsGet};

uint32_t CLAP_ABI paramsCount(const clap_plugin_t*) { return 1; }

bool CLAP_ABI paramsGetInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
  if (index != 0 || !info) return false;
  std::memset(info, 0, sizeof(*info));
  info->id = kDistanceId;
  info->flags = CLAP_PARAM_IS_AUTOMATABLE;
  // No cookie is needed, as applyEvent finds the parameter by its id.
  info->cookie = nullptr;
  std::strncpy(info->name, id::kParameterName, CLAP_NAME_SIZE - 1);
  info->min_value = core::kKnobMin;
  info->max_value = core::kKnobMax;
  info->default_value = core::kKnobDefault;
  return true;
}

bool CLAP_ABI paramsGetValue(const clap_plugin_t* plugin, clap_id param, double* value) {
  const BrimvolerantClap* p = self(plugin);
  return p && p->getValue(param, value);
}

bool CLAP_ABI paramsValueToText(const clap_plugin_t* plugin, clap_id param, double value, char* text,
                                uint32_t capacity) {
  const BrimvolerantClap* p = self(plugin);
  return p && p->valueToText(param, value, text, capacity);
}

bool CLAP_ABI paramsTextToValue(const clap_plugin_t* plugin, clap_id param, const char* text, double* value) {
  const BrimvolerantClap* p = self(plugin);
  return p && p->textToValue(param, text, value);
}

// The output queue is ignored because the plug-in reports no parameter changes of its own.
void CLAP_ABI paramsFlush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t*) {
  if (BrimvolerantClap* p = self(plugin)) p->flush(in);
}

const clap_plugin_params_t kParams = {paramsCount, paramsGetInfo, paramsGetValue, paramsValueToText,
                                      paramsTextToValue, paramsFlush};

bool CLAP_ABI stateSave(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  const BrimvolerantClap* p = self(plugin);
  return p && p->save(stream);
}

bool CLAP_ABI stateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  BrimvolerantClap* p = self(plugin);
  return p && p->load(stream);
}

const clap_plugin_state_t kState = {stateSave, stateLoad};

const void* CLAP_ABI pluginGetExtension(const clap_plugin_t*, const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
  if (std::strcmp(name, CLAP_EXT_PARAMS) == 0) return &kParams;
  if (std::strcmp(name, CLAP_EXT_STATE) == 0) return &kState;
  return nullptr;
}

void CLAP_ABI pluginOnMainThread(const clap_plugin_t*) {}

// Tests one width at a time: the caller passes data32 or data64. Channels beyond the second are
// allowed and ignored.
template <typename Sample>
bool channelsPresent(const clap_audio_buffer_t& buffer, Sample** channels) {
  return buffer.channel_count >= 2 && channels && channels[0] && channels[1];
}

}  // namespace

const clap_plugin_descriptor_t& descriptor() { return kDescriptor; }

// The second entry, plugin_data, is what from() reads back. As it holds this object's own address,
// the object must stay where it was built.
BrimvolerantClap::BrimvolerantClap(const clap_host_t* host)
    : plugin_{&kDescriptor,         this,         pluginInit,         pluginDestroy,
              pluginActivate,       pluginDeactivate, pluginStartProcessing, pluginStopProcessing,
              pluginReset,          pluginProcess,    pluginGetExtension,    pluginOnMainThread},
      host_(host),
      engine_(core::kClapRun.baseRate) {}

BrimvolerantClap* BrimvolerantClap::from(const clap_plugin_t* plugin) {
  return plugin ? static_cast<BrimvolerantClap*>(plugin->plugin_data) : nullptr;
}

// activate and reset clear the filter (stages, pre-average, clock and the two
// outputs), so that nothing heard before a stop, a seek or a change of rate
// comes back afterwards. The generators run on from their seeds of creation,
// as in the VST plug-in: reseeding would call rand(), which takes a lock, on
// reset's audio thread, for noise far below hearing.
void BrimvolerantClap::clearFilter() {
  // Both generator states are read as arguments, before reset runs, and so survive it.
  engine_.reset({engine_.ditherState(0), engine_.ditherState(1)});
}

bool BrimvolerantClap::activate(double sampleRate) {
  // The checks below look at the narrowed rate, since that is the value stored and used.
  const float rate = core::narrowValue(sampleRate);
  // A second activate without a deactivate between them fails here and leaves the running filter
  // untouched.
  if (active_ || !std::isfinite(rate) || !(rate > 0.0f)) return false;
  // The rate travels as the VST host's float, so both formats filter alike.
  sampleRate_ = rate;
  clearFilter();
  active_ = true;
  return true;
}

void BrimvolerantClap::deactivate() { active_ = false; }

// Processing needs nothing beyond activation; a host that forgets to start it
// still gets its blocks processed.
bool BrimvolerantClap::startProcessing() { return active_; }

void BrimvolerantClap::stopProcessing() {}

void BrimvolerantClap::reset() {
  // While inactive there is nothing to do, as the next activate clears the filter anyway.
  if (active_) clearFilter();
}

void BrimvolerantClap::applyEvent(const clap_event_header_t* event) {
  // Type numbers have their meaning within an event space, so the space is tested too. The size
  // test comes before the cast so that reading param_id and value stays inside the event.
  if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE ||
      event->size < sizeof(clap_event_param_value_t)) {
    return;
  }
  const auto* change = reinterpret_cast<const clap_event_param_value_t*>(event);
  // Stored as the VST host's setParameter stores it: unclamped.
  if (change->param_id == kDistanceId) distance_.store(core::narrowValue(change->value), std::memory_order_relaxed);
}

// Applies the events in list order and ignores their times, so the last change wins. Null events
// are passed on, as applyEvent skips them.
void BrimvolerantClap::flush(const clap_input_events_t* events) {
  if (!events || !events->size || !events->get) return;
  const uint32_t count = events->size(events);
  for (uint32_t i = 0; i < count; ++i) applyEvent(events->get(events, i));
}

// Each parameter event cuts the block where it falls; the engine reads the
// knob once per slice, as it reads it once per block of a VST host.
int32_t BrimvolerantClap::process(const clap_process_t& process) {
  if (!active_) return CLAP_PROCESS_ERROR;
  const clap_input_events_t* events = process.in_events;
  // Stays 0 if the list or either of its functions is missing, so the loop below can call
  // events->get without testing again.
  const uint32_t eventCount = events && events->size && events->get ? events->size(events) : 0;
  const uint32_t frames = process.frames_count;
  // Handled before the buffers are checked: a block without frames may come without audio, yet its
  // parameter changes must still count.
  if (frames == 0) {
    flush(events);
    return CLAP_PROCESS_CONTINUE;
  }
  if (process.audio_inputs_count < 1 || process.audio_outputs_count < 1 || !process.audio_inputs ||
      !process.audio_outputs) {
    return CLAP_PROCESS_ERROR;
  }
  const clap_audio_buffer_t& in = process.audio_inputs[0];
  clap_audio_buffer_t& out = process.audio_outputs[0];
  // Input and output must both offer the width. If both widths are present, 64 bits wins; 64-bit
  // input with 32-bit output alone is an error.
  const bool wide = channelsPresent(in, in.data64) && channelsPresent(out, out.data64);
  const bool single = channelsPresent(in, in.data32) && channelsPresent(out, out.data32);
  if (!wide && !single) return CLAP_PROCESS_ERROR;

  // Filters frames from up to but not including to, then moves from on. When to is not ahead it
  // returns without moving from back, so no frame is filtered twice.
  auto runTo = [&](uint32_t& from, uint32_t to) {
    if (from >= to) return;
    const float distance = distance_.load(std::memory_order_relaxed);
    const uint32_t count = to - from;
    if (wide) {
      brimvolerant::processStereo64(engine_, sampleRate_, distance, in.data64[0] + from, in.data64[1] + from,
                                    out.data64[0] + from, out.data64[1] + from, count);
    } else {
      brimvolerant::processStereo32(engine_, sampleRate_, distance, in.data32[0] + from, in.data32[1] + from,
                                    out.data32[0] + from, out.data32[1] + from, count);
    }
    from = to;
  };
  uint32_t position = 0;
  // With 512 frames and events at 100, 300 and 50, the slices are 0 to 100 and 100 to 300; the
  // event at 50 then applies at 300, and the last slice runs from 300 to 512. An event at 600 is
  // cut to 512, so it takes effect in the next block.
  for (uint32_t i = 0; i < eventCount; ++i) {
    const clap_event_header_t* event = events->get(events, i);
    if (!event) continue;
    // A late or out-of-order event applies where the block has got to.
    runTo(position, event->time < frames ? event->time : frames);
    // Must follow runTo, so that the frames before the event still use the old value.
    applyEvent(event);
  }
  runTo(position, frames);
  // A set bit would tell the host that a channel holds one value throughout, which is not known
  // here.
  out.constant_mask = 0;
  return CLAP_PROCESS_CONTINUE;
}

bool BrimvolerantClap::getValue(clap_id param, double* value) const {
  if (param != kDistanceId || !value) return false;
  *value = distance_.load(std::memory_order_relaxed);
  return true;
}

bool BrimvolerantClap::valueToText(clap_id param, double value, char* text, uint32_t capacity) const {
  if (param != kDistanceId || !text || capacity == 0) return false;
  char display[core::kDisplayLength + 1];
  core::knobText(core::narrowValue(value), display, core::kDisplayLength);
  // Cuts the text to fit: a capacity of 4 leaves room for 3 characters and the terminator, and a
  // capacity of 1 gives an empty string. Capacity 0 was refused above, so the subtraction cannot
  // wrap.
  const size_t length = std::strlen(display) < capacity - 1 ? std::strlen(display) : capacity - 1;
  std::memcpy(text, display, length);
  text[length] = '\0';
  return true;
}

// Reads what valueToText writes, and any plain decimal; a typed value outside
// 0 to 1 is taken to the nearer end, as the host's knob would take it.
bool BrimvolerantClap::textToValue(clap_id param, const char* text, double* value) const {
  if (param != kDistanceId || !text || !value) return false;
  const std::optional<double> parsed = core::parseKnobText(text);
  // Text that cannot be read leaves the caller's value as it was.
  if (!parsed) return false;
  *value = *parsed;
  return true;
}

bool BrimvolerantClap::save(const clap_ostream_t* stream) const {
  if (!stream || !stream->write) return false;
  // Encoded once before the loop, so a change from the audio thread during partial writes cannot
  // mix two values.
  const core::StateBytes bytes = core::encodeState(distance_.load(std::memory_order_relaxed));
  uint64_t done = 0;
  // Streams may take fewer bytes than offered; one that takes none has failed.
  while (done < kStateSize) {
    const int64_t written = stream->write(stream, bytes.data() + done, kStateSize - done);
    // A count above what was offered is refused as well; otherwise done would pass kStateSize. If
    // a stream takes 3 of the 4 bytes, the next round offers the last 1.
    if (written <= 0 || static_cast<uint64_t>(written) > kStateSize - done) return false;
    done += static_cast<uint64_t>(written);
  }
  return true;
}

// Exactly 4 bytes, or nothing changes.
bool BrimvolerantClap::load(const clap_istream_t* stream) {
  if (!stream || !stream->read) return false;
  // The spare byte is for the read that checks that the stream has ended.
  unsigned char bytes[kStateSize + 1];
  uint64_t done = 0;
  while (done < kStateSize) {
    const int64_t got = stream->read(stream, bytes + done, kStateSize - done);
    if (got <= 0 || static_cast<uint64_t>(got) > kStateSize - done) return false;
    done += static_cast<uint64_t>(got);
  }
  // Zero means the end of the stream. A fifth byte or a negative error code makes the load fail.
  if (stream->read(stream, bytes + kStateSize, 1) != 0) return false;
  // Stored after every check has passed, so a failed load keeps the current setting.
  distance_.store(core::decodeState(bytes), std::memory_order_relaxed);
  return true;
}

}  // namespace brimclap
