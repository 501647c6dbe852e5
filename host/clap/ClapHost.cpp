/*
 * Hosts one CLAP plug-in: brings it up from its entry, passes calls to it, and takes it down
 * again. Start-up records each stage it reaches in the object, and the destructor undoes just
 * those stages, so a failure part way needs no cleanup of its own. Calls made while the plug-in is
 * in use go through one checking wrapper, while those in the destructor go direct. Parameter
 * changes and saved state reach the plug-in through small callback tables that live on the stack
 * for a single call.
 */
#include "ClapHost.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace brimhost {

namespace {

// Reached through host_data by the callbacks below. The count is atomic because CLAP lets a
// plug-in make requests from different threads.
struct HostData {
  std::atomic<int> calls{0};
};

// Counts the query and answers null, so the plug-in finds no host extension.
const void* CLAP_ABI hostGetExtension(const clap_host_t* host, const char*) {
  static_cast<HostData*>(host->host_data)->calls++;
  return nullptr;
}

// Serves restart, process and callback requests alike: they are counted and not acted on.
void CLAP_ABI hostRequest(const clap_host_t* host) { static_cast<HostData*>(host->host_data)->calls++; }

// One transfer of state. Saving sets only bytes and loading only source; position is the number of
// bytes moved so far.
struct StreamContext {
  std::vector<uint8_t>* bytes;
  const std::vector<uint8_t>* source;
  uint64_t position;
  ClapStreamPlan plan;
};

// Caps one transfer at the plan's step, which makes the plug-in come back for the rest: with a
// step of 3, a request for 8 bytes is served as 3, 3 and 2.
uint64_t allowed(const StreamContext& context, uint64_t size) {
  return std::min(size, context.plan.step);
}

// A negative failAfter means no planned failure. The position is tested before a transfer, so one
// that crosses the limit still completes: with failAfter 4 and a step of 3, the calls at 0 and 3
// succeed and the one at 6 fails.
bool failing(const StreamContext& context) {
  return context.plan.failAfter >= 0 && context.position >= static_cast<uint64_t>(context.plan.failAfter);
}

// Appends up to one step and returns the count taken, which may be less than asked for. A null
// buffer is an error only when the size is not zero.
int64_t CLAP_ABI streamWrite(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
  auto* context = static_cast<StreamContext*>(stream->ctx);
  if (failing(*context) || (!buffer && size > 0)) return -1;
  const uint64_t n = allowed(*context, size);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  context->bytes->insert(context->bytes->end(), bytes, bytes + n);
  context->position += n;
  return static_cast<int64_t>(n);
}

// Returns 0 once the source is used up, which is CLAP's end of stream. As n never exceeds what is
// left, the position cannot pass the source's size and the subtraction cannot wrap.
int64_t CLAP_ABI streamRead(const clap_istream_t* stream, void* buffer, uint64_t size) {
  auto* context = static_cast<StreamContext*>(stream->ctx);
  if (failing(*context) || (!buffer && size > 0)) return -1;
  const uint64_t left = context->source->size() - context->position;
  const uint64_t n = allowed(*context, std::min(size, left));
  if (n > 0) std::memcpy(buffer, context->source->data() + context->position, n);
  context->position += n;
  return static_cast<int64_t>(n);
}

}  // namespace

// The parameter changes of one call, as the plug-in reads them.
struct ClapPlugin::Events {
  // The events keep the caller's order. CLAP expects them sorted by time, so the caller has to
  // supply them that way.
  explicit Events(const std::vector<ClapParamChange>& changes) {
    for (const ClapParamChange& change : changes) {
      clap_event_param_value_t event{};
      event.header.size = sizeof(event);
      event.header.time = change.time;
      event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
      event.header.type = CLAP_EVENT_PARAM_VALUE;
      event.param_id = change.id;
      // In CLAP, -1 in these four fields is a wildcard, so the change applies to the parameter as
      // a whole and not to one note.
      event.note_id = -1;
      event.port_index = -1;
      event.channel = -1;
      event.key = -1;
      event.value = change.value;
      events.push_back(event);
    }
    // Both lists point back at this object, so it must not be copied or moved, and has to live
    // until the plug-in's call returns.
    in.ctx = this;
    in.size = [](const clap_input_events_t* list) -> uint32_t {
      return static_cast<uint32_t>(static_cast<Events*>(list->ctx)->events.size());
    };
    // The header is the first member of the event, so the plug-in can cast this pointer to the
    // full type. An index past the end gives null.
    in.get = [](const clap_input_events_t* list, uint32_t i) -> const clap_event_header_t* {
      const auto& all = static_cast<Events*>(list->ctx)->events;
      return i < all.size() ? &all[i].header : nullptr;
    };
    out.ctx = this;
    // Refuses each event the plug-in tries to send, so its output events are not collected.
    out.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return false; };
  }
  std::vector<clap_event_param_value_t> events;
  clap_input_events_t in{};
  clap_output_events_t out{};
};

// Runs one plug-in call under this object's checks, with the name for reports, and passes back its
// result. The return type is deduced, so this definition has to stay above the members that use
// it.
template <typename Call>
auto ClapPlugin::checked(const char* what, Call call) {
  return checkedCall(checks_, what, call);
}

// For an entry the caller has already obtained. With no library or unload function passed on, the
// destructor unloads nothing, so the entry has to stay valid for the life of the host.
std::unique_ptr<ClapPlugin> ClapPlugin::open(const clap_plugin_entry_t* entry, const std::string& path,
                                             uint32_t index, PluginChecks checks) {
  if (!entry) throw ClapHostError("not a CLAP plug-in: no clap_entry");
  return start(nullptr, nullptr, entry, path, index, checks);
}

// The host object is built first and takes over the library, so each throw below releases it
// through the destructor.
std::unique_ptr<ClapPlugin> ClapPlugin::start(void* library, Unload unload, const clap_plugin_entry_t* entry,
                                              const std::string& path, uint32_t index, PluginChecks checks) {
  std::unique_ptr<ClapPlugin> host(new ClapPlugin(library, unload, entry, checks));
  if (!clap_version_is_compatible(entry->clap_version) || !entry->init || !entry->deinit || !entry->get_factory) {
    throw ClapHostError("not a CLAP 1.x plug-in: version " + std::to_string(entry->clap_version.major) + "." +
                        std::to_string(entry->clap_version.minor));
  }
  if (!host->checked("init", [&] { return entry->init(path.c_str()); })) {
    throw ClapHostError("the plug-in's init failed");
  }
  // Set only after init succeeded, since deinit may be called only to match a successful init.
  host->initialised_ = true;
  host->factory_ = static_cast<const clap_plugin_factory_t*>(
      host->checked("get_factory", [&] { return entry->get_factory(CLAP_PLUGIN_FACTORY_ID); }));
  if (!host->factory_) throw ClapHostError("the module has no plug-in factory");
  const uint32_t count = host->checked("get_plugin_count", [&] { return host->factory_->get_plugin_count(host->factory_); });
  if (index >= count) throw ClapHostError("the module has no plug-in number " + std::to_string(index));
  const clap_plugin_descriptor_t* descriptor =
      host->checked("get_plugin_descriptor", [&] { return host->factory_->get_plugin_descriptor(host->factory_, index); });
  if (!descriptor || !descriptor->id || !clap_version_is_compatible(descriptor->clap_version)) {
    throw ClapHostError("the plug-in's descriptor is missing or incompatible");
  }
  // Stored before the plug-in's own init runs, so that the destructor destroys it if that init
  // fails. The host structure is on the heap, which keeps its address fixed for the plug-in.
  host->plugin_ = host->checked(
      "create_plugin", [&] { return host->factory_->create_plugin(host->factory_, host->host_.get(), descriptor->id); });
  if (!host->plugin_) throw ClapHostError("the factory refused to create the plug-in");
  if (!host->checked("plugin init", [&] { return host->plugin_->init(host->plugin_); })) {
    throw ClapHostError("the plug-in's init failed");
  }
  return host;
}

ClapPlugin::ClapPlugin(void* library, Unload unload, const clap_plugin_entry_t* entry, PluginChecks checks)
    : library_(library), unload_(unload), entry_(entry), host_(std::make_unique<clap_host_t>()), checks_(checks) {
  host_->clap_version = CLAP_VERSION;
  host_->host_data = new HostData;
  host_->name = "brim-claphost";
  host_->vendor = "";
  host_->url = "";
  host_->version = "1";
  host_->get_extension = hostGetExtension;
  host_->request_restart = hostRequest;
  host_->request_process = hostRequest;
  host_->request_callback = hostRequest;
}

// Undoes start-up in reverse. The order matters: the plug-in is destroyed before deinit, the
// library goes after the last call into it, and the host data goes last because the plug-in may
// still use the host while closing. The calls bypass the checks, as an exception must not leave a
// destructor.
ClapPlugin::~ClapPlugin() {
  if (plugin_) {
    if (processing_) plugin_->stop_processing(plugin_);
    if (active_) plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
  }
  if (initialised_) entry_->deinit();
  if (unload_) unload_(library_);
  delete static_cast<HostData*>(host_->host_data);
}

// The reference points into the plug-in's own memory and is good only while this object lives.
const clap_plugin_descriptor_t& ClapPlugin::descriptor() const { return *plugin_->desc; }

int ClapPlugin::hostCalls() const { return static_cast<HostData*>(host_->host_data)->calls.load(); }

// Asks the plug-in anew at each call; null means it does not offer the extension.
const void* ClapPlugin::extension(const char* id) {
  return checked("get_extension", [&] { return plugin_->get_extension(plugin_, id); });
}

const clap_plugin_audio_ports_t* ClapPlugin::audioPorts() {
  return static_cast<const clap_plugin_audio_ports_t*>(extension(CLAP_EXT_AUDIO_PORTS));
}

const clap_plugin_params_t* ClapPlugin::params() {
  return static_cast<const clap_plugin_params_t*>(extension(CLAP_EXT_PARAMS));
}

const clap_plugin_state_t* ClapPlugin::state() {
  return static_cast<const clap_plugin_state_t*>(extension(CLAP_EXT_STATE));
}

// A refused activation leaves the flag false, so the destructor does not deactivate a plug-in that
// never became active.
bool ClapPlugin::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
  active_ = checked("activate", [&] { return plugin_->activate(plugin_, sampleRate, minFrames, maxFrames); });
  return active_;
}

void ClapPlugin::deactivate() {
  checked("deactivate", [&] { plugin_->deactivate(plugin_); });
  active_ = false;
  // Cleared as well, so that the destructor does not stop processing on an inactive plug-in.
  processing_ = false;
}

bool ClapPlugin::startProcessing() {
  processing_ = checked("start_processing", [&] { return plugin_->start_processing(plugin_); });
  return processing_;
}

void ClapPlugin::stopProcessing() {
  checked("stop_processing", [&] { plugin_->stop_processing(plugin_); });
  processing_ = false;
}

void ClapPlugin::reset() {
  checked("reset", [&] { plugin_->reset(plugin_); });
}

// Hands over the caller's structure as it is, with no guarded buffers and no change to the steady
// time.
int32_t ClapPlugin::processRaw(const clap_process_t& process) {
  return checked("process", [&] { return plugin_->process(plugin_, &process); });
}

// Sends one stereo block, with one port each way. Both pointer arrays need two valid channels, as
// two entries are read from each.
template <typename Sample>
int32_t ClapPlugin::processBlock(Sample* const* inputs, Sample* const* outputs, uint32_t frames,
                                 const std::vector<ClapParamChange>& changes) {
  Sample* in[2] = {inputs[0], inputs[1]};
  Sample* out[2] = {outputs[0], outputs[1]};
  // The two guards have different types, so the choice has to be made at compile time for the
  // lambda to return the right one.
  GuardedBuffers<Sample>& guard = [&]() -> GuardedBuffers<Sample>& {
    if constexpr (sizeof(Sample) == sizeof(double)) {
      return guard64_;
    } else {
      return guard32_;
    }
  }();
  // Guarded copies stand in for the caller's buffers; equal pointers share one.
  const bool guarded = checks_ == PluginChecks::Full && frames <= static_cast<uint32_t>(INT32_MAX) &&
                       guard.prepare(in, 2, out, 2, static_cast<int32_t>(frames));
  // Without the guard the plug-in works on the caller's buffers directly.
  Sample** ins = guarded ? guard.inputs() : in;
  Sample** outs = guarded ? guard.outputs() : out;
  Events events(changes);
  clap_audio_buffer_t inBuffer{};
  clap_audio_buffer_t outBuffer{};
  inBuffer.channel_count = 2;
  outBuffer.channel_count = 2;
  // Only the pointer field of the sample's own width is set; the other stays null, which tells the
  // plug-in the format.
  if constexpr (sizeof(Sample) == sizeof(double)) {
    inBuffer.data64 = ins;
    outBuffer.data64 = outs;
  } else {
    inBuffer.data32 = ins;
    outBuffer.data32 = outs;
  }
  clap_process_t process{};
  process.steady_time = steadyTime_;
  process.frames_count = frames;
  process.audio_inputs = &inBuffer;
  process.audio_outputs = &outBuffer;
  process.audio_inputs_count = 1;
  process.audio_outputs_count = 1;
  process.in_events = &events.in;
  process.out_events = &events.out;
  const int32_t status = processRaw(process);
  // Moves on by the block's length whatever status came back, so a block of 64 frames puts the
  // next one 64 later.
  steadyTime_ += frames;
  // Has to follow the call: until then the plug-in has written only to the guarded copies.
  if (guarded) guard.finish("process", false, true);
  return status;
}

int32_t ClapPlugin::process(float* const* inputs, float* const* outputs, uint32_t frames,
                            const std::vector<ClapParamChange>& changes) {
  return processBlock<float>(inputs, outputs, frames, changes);
}

int32_t ClapPlugin::process(double* const* inputs, double* const* outputs, uint32_t frames,
                            const std::vector<ClapParamChange>& changes) {
  return processBlock<double>(inputs, outputs, frames, changes);
}

// A plug-in without the params extension gives false and leaves the value untouched, as in the two
// text conversions below.
bool ClapPlugin::paramValue(clap_id id, double* value) {
  const clap_plugin_params_t* p = params();
  return p && checked("params.get_value", [&] { return p->get_value(plugin_, id, value); });
}

bool ClapPlugin::valueToText(clap_id id, double value, char* text, uint32_t capacity) {
  const clap_plugin_params_t* p = params();
  return p && checked("params.value_to_text", [&] { return p->value_to_text(plugin_, id, value, text, capacity); });
}

bool ClapPlugin::textToValue(clap_id id, const char* text, double* value) {
  const clap_plugin_params_t* p = params();
  return p && checked("params.text_to_value", [&] { return p->text_to_value(plugin_, id, text, value); });
}

// Delivers changes without an audio block. Unlike the queries above, it throws when the extension
// is absent, so changes are not lost silently.
void ClapPlugin::flush(const std::vector<ClapParamChange>& changes) {
  const clap_plugin_params_t* p = params();
  if (!p) throw ClapHostError("the plug-in has no params extension");
  Events events(changes);
  checked("params.flush", [&] { p->flush(plugin_, &events.in, &events.out); });
}

bool ClapPlugin::saveState(std::vector<uint8_t>& bytes, ClapStreamPlan plan) {
  const clap_plugin_state_t* s = state();
  if (!s) throw ClapHostError("the plug-in has no state extension");
  // Old contents go only once the extension is known to exist. A save that fails part way leaves
  // the bytes written so far.
  bytes.clear();
  StreamContext context{&bytes, nullptr, 0, plan};
  const clap_ostream_t stream{&context, streamWrite};
  return checked("state.save", [&] { return s->save(plugin_, &stream); });
}

// Returns the plug-in's own verdict; whether it read all the bytes is not tested here.
bool ClapPlugin::loadState(const std::vector<uint8_t>& bytes, ClapStreamPlan plan) {
  const clap_plugin_state_t* s = state();
  if (!s) throw ClapHostError("the plug-in has no state extension");
  StreamContext context{nullptr, &bytes, 0, plan};
  const clap_istream_t stream{&context, streamRead};
  return checked("state.load", [&] { return s->load(plugin_, &stream); });
}

}  // namespace brimhost
