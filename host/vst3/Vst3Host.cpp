/*
 * Loads a VST3 module, creates its first audio effect class and drives that instance through
 * C-style function tables. Once the library is loaded, calls into the plug-in go through
 * `checked`, apart from those in the destructor. For the calls that come back, it offers host-side
 * records: a byte stream for state, queues of parameter changes for a block, and a handler that
 * counts calls. Each record starts with its table pointer, so the address the plug-in holds is
 * also the address of the record. load() and open() both run start(), which must succeed before
 * any other call, as the later methods use the interfaces without a null test.
 */
#include "Vst3Host.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

#include "PluginLibrary.h"
#include "Vst3Module.h"

namespace brimhost {

using namespace vst3;

namespace {

#if defined(_WIN64)
// Chosen by the host's own architecture, because the library is loaded into this process. _WIN64
// is tested first since 64-bit Windows defines _WIN32 as well.
constexpr char kArchFolder[] = "x86_64-win";
constexpr char kBinarySuffix[] = ".vst3";
#elif defined(_WIN32)
constexpr char kArchFolder[] = "x86-win";
constexpr char kBinarySuffix[] = ".vst3";
#elif defined(__x86_64__)
constexpr char kArchFolder[] = "x86_64-linux";
constexpr char kBinarySuffix[] = ".so";
#elif defined(__aarch64__)
constexpr char kArchFolder[] = "aarch64-linux";
constexpr char kBinarySuffix[] = ".so";
#else
constexpr char kArchFolder[] = "i386-linux";
constexpr char kBinarySuffix[] = ".so";
#endif

// A stream over a byte vector: what a host hands to getState and setState.
struct MemoryStream {
  // Must stay the first member: the plug-in holds the address of `face`, and from() casts it back
  // to the whole record.
  IBStream face;
  // Set for getState only, while `source` is set for the loading calls only. The other one is
  // null, which is how reads and writes in the wrong direction are refused.
  std::vector<uint8_t>* sink;
  const std::vector<uint8_t>* source;
  // Counted from the start of the vector, so it includes the lead bytes in front of the state.
  int64_t position;
  // Bytes read or written so far. Seeking does not change it, so a plug-in cannot put off a
  // planned failure by going back.
  int64_t moved = 0;
  Vst3StreamPlan plan;

  static MemoryStream* from(void* self) { return reinterpret_cast<MemoryStream*>(self); }
  // A negative failAfter never fails. The limit is tested before a transfer, not within it: with
  // failAfter 4 and step 3, two calls move 6 bytes and the third is refused.
  bool failing() const { return plan.failAfter >= 0 && moved >= plan.failAfter; }
};
static_assert(offsetof(MemoryStream, face) == 0);

tresult VST3_CALL streamQuery(void* self, const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = sameUid(iid, kFUnknownIid) || sameUid(iid, kIBStreamIid) ? self : nullptr;
  return *obj ? kResultOk : kNoInterface;
}

// Serves as both addRef and release. The host owns these records and nothing is counted, so a
// release by the plug-in frees nothing.
uint32 VST3_CALL unitRef(void*) { return 1; }

tresult VST3_CALL streamRead(void* self, void* buffer, int32 n, int32* got) {
  MemoryStream* s = MemoryStream::from(self);
  // Cleared first, so that a refused read reports 0 bytes.
  if (got) *got = 0;
  // A null buffer is accepted only for a read of zero bytes.
  if (!s->source || n < 0 || (!buffer && n > 0) || s->failing()) return kResultFalse;
  const int64_t left = static_cast<int64_t>(s->source->size()) - s->position;
  // The plan's step caps each transfer, which makes the plug-in cope with short reads: with 10
  // bytes left, a request for 8 and a step of 3, it gets 3 and must ask again. At the end of the
  // data the count is 0 and the result is still kResultOk.
  const int32 count = static_cast<int32>(std::min<int64_t>({n, left < 0 ? 0 : left, s->plan.step}));
  if (count > 0) std::memcpy(buffer, s->source->data() + s->position, static_cast<size_t>(count));
  s->position += count;
  s->moved += count;
  if (got) *got = count;
  return kResultOk;
}

tresult VST3_CALL streamWrite(void* self, void* buffer, int32 n, int32* written) {
  MemoryStream* s = MemoryStream::from(self);
  if (written) *written = 0;
  if (!s->sink || n < 0 || (!buffer && n > 0) || s->failing()) return kResultFalse;
  // Short writes work as short reads do: 10 bytes with a step of 4 take three calls, moving 4, 4
  // and 2.
  const int32 count = std::min(n, s->plan.step);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  s->sink->insert(s->sink->end(), bytes, bytes + count);
  s->position += count;
  s->moved += count;
  if (written) *written = count;
  return kResultOk;
}

tresult VST3_CALL streamSeek(void* self, int64 pos, int32 mode, int64* result) {
  MemoryStream* s = MemoryStream::from(self);
  const int64_t size = s->source ? static_cast<int64_t>(s->source->size()) : static_cast<int64_t>(s->sink->size());
  const int64_t to = mode == kIBSeekSet ? pos : mode == kIBSeekCur ? s->position + pos : size + pos;
  // An unknown mode has been worked out as if from the end, but is refused here before the
  // position changes. Seeking exactly to the end is allowed; beyond it is not.
  if (mode < kIBSeekSet || mode > kIBSeekEnd || to < 0 || to > size) return kInvalidArgument;
  s->position = to;
  if (result) *result = to;
  return kResultOk;
}

tresult VST3_CALL streamTell(void* self, int64* pos) {
  if (!pos) return kInvalidArgument;
  *pos = MemoryStream::from(self)->position;
  return kResultOk;
}

// The entries must keep the interface's method order, because the plug-in calls them by position.
const IBStreamVtbl kStreamTable = {streamQuery, unitRef, unitRef, streamRead, streamWrite, streamSeek, streamTell};

// The parameter changes of one block: a queue per parameter id, in the order
// the ids first appear.
struct Changes {
  struct Queue {
    // First member for the same reason as in MemoryStream: queueOf casts the address of `face` to
    // the queue.
    IParamValueQueue face;
    ParamID id;
    // Sample offset and value, in the order the caller listed them; nothing here sorts them.
    std::vector<std::pair<int32_t, double>> points;
  };
  IParameterChanges face;
  // The plug-in gets addresses of elements in this vector, so it must not grow once the
  // constructor is done.
  std::vector<Queue> queues;

  explicit Changes(const std::vector<Vst3ParamChange>& changes);
};

// Plain records of the call, answering no interface.
tresult VST3_CALL changesQuery(void*, const char*, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  return kNoInterface;
}

Changes::Queue* queueOf(void* self) { return reinterpret_cast<Changes::Queue*>(self); }

ParamID VST3_CALL queueId(void* self) { return queueOf(self)->id; }
int32 VST3_CALL queuePoints(void* self) { return static_cast<int32>(queueOf(self)->points.size()); }

tresult VST3_CALL queuePoint(void* self, int32 index, int32* offset, ParamValue* value) {
  const Changes::Queue* q = queueOf(self);
  // On a bad index or a null pointer neither output is written.
  if (index < 0 || static_cast<size_t>(index) >= q->points.size() || !offset || !value) return kInvalidArgument;
  *offset = q->points[static_cast<size_t>(index)].first;
  *value = q->points[static_cast<size_t>(index)].second;
  return kResultOk;
}

// The plug-in adds nothing to the host's input queues.
tresult VST3_CALL queueAdd(void*, int32, ParamValue, int32*) { return kResultFalse; }

const IParamValueQueueVtbl kQueueTable = {changesQuery, unitRef, unitRef, queueId, queuePoints, queuePoint, queueAdd};

Changes* changesOf(void* self) { return reinterpret_cast<Changes*>(self); }

int32 VST3_CALL changeCount(void* self) { return static_cast<int32>(changesOf(self)->queues.size()); }

// The queue stays owned by the Changes record, so the pointer is good only for the process call it
// was handed to.
IParamValueQueue* VST3_CALL changeData(void* self, int32 index) {
  Changes* c = changesOf(self);
  if (index < 0 || static_cast<size_t>(index) >= c->queues.size()) return nullptr;
  return &c->queues[static_cast<size_t>(index)].face;
}

// Null tells the plug-in that it cannot add a queue to the host's input.
IParamValueQueue* VST3_CALL changeAdd(void*, const ParamID*, int32*) { return nullptr; }

const IParameterChangesVtbl kChangesTable = {changesQuery, unitRef, unitRef, changeCount, changeData, changeAdd};

// Groups a flat list by id: changes for ids 7, 3 and 7 become two queues, first 7 with two points,
// then 3 with one.
Changes::Changes(const std::vector<Vst3ParamChange>& changes) : face{&kChangesTable} {
  for (const Vst3ParamChange& change : changes) {
    auto it = std::find_if(queues.begin(), queues.end(), [&](const Queue& q) { return q.id == change.id; });
    if (it == queues.end()) {
      queues.push_back({{&kQueueTable}, change.id, {}});
      // push_back may move the elements, which makes the old iterator invalid, so it is taken
      // again.
      it = queues.end() - 1;
    }
    it->points.emplace_back(change.offset, change.value);
  }
}
static_assert(offsetof(Changes, face) == 0);

// Stops at the terminator or at `capacity`, so text without a terminator is not read past its
// array. Each unit outside ASCII becomes one '?', which makes two for a surrogate pair.
std::string fromUtf16(const char16* text, size_t capacity) {
  std::string ascii;
  for (size_t i = 0; i < capacity && text[i] != 0; ++i) ascii += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return ascii;
}

}  // namespace

// What the plug-in gets as the host's context and component handler; it
// counts every call made to it.
struct Vst3HostHandler {
  // First member, so that callsOf can cast the interface pointer back to the handler.
  IComponentHandler face;
  // Atomic because the plug-in may call from a thread of its own while the host reads the count.
  std::atomic<int> calls{0};
};

namespace {

std::atomic<int>& callsOf(void* self) { return reinterpret_cast<Vst3HostHandler*>(self)->calls; }

tresult VST3_CALL handlerQuery(void* self, const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  callsOf(self)++;
  *obj = sameUid(iid, kFUnknownIid) || sameUid(iid, kIComponentHandlerIid) ? self : nullptr;
  return *obj ? kResultOk : kNoInterface;
}

tresult VST3_CALL handlerEdit(void* self, ParamID) {
  callsOf(self)++;
  return kResultOk;
}

tresult VST3_CALL handlerPerform(void* self, ParamID, ParamValue) {
  callsOf(self)++;
  return kResultOk;
}

tresult VST3_CALL handlerRestart(void* self, int32) {
  callsOf(self)++;
  return kResultOk;
}

// handlerEdit fills both the begin and the end slot, which share a signature. The
// reference-counting slots go to unitRef, so those calls do not add to the count.
const IComponentHandlerVtbl kHandlerTable = {handlerQuery, unitRef,     unitRef,       handlerEdit,
                                             handlerPerform, handlerEdit, handlerRestart};

}  // namespace

std::string vst3UidText(const char* bytes) {
  // Unsigned, so that a byte of 0x80 or more does not turn into a negative table index below.
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
#ifdef _WIN32
  // COM's order: the first word and the two halves of the second little-endian.
  const unsigned char order[16] = {b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6],
                                   b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]};
#else
  // Elsewhere the bytes are already in text order. On Windows, the first four bytes 44 33 22 11
  // must be turned round to read 11223344.
  const unsigned char* order = b;
#endif
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += kDigits[order[i] >> 4];
    text += kDigits[order[i] & 15];
  }
  return text;
}

// Turns a bundle folder into the path of the library inside it: on 64-bit x86 Linux, "Gain.vst3"
// becomes "Gain.vst3/Contents/x86_64-linux/Gain.so". A path that is not a folder is returned
// unchanged.
std::string vst3BinaryPath(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The error_code form does not throw for a missing path; that path is passed on and the failure
  // is reported when the library is opened.
  if (!fs::is_directory(path, error)) return path;
  fs::path bundle(path);
  // A trailing slash leaves the path with an empty file name, and so an empty stem; the parent
  // path is the same folder without the slash.
  if (!bundle.has_filename()) bundle = bundle.parent_path();
  return (bundle / "Contents" / kArchFolder / (bundle.stem().string() + kBinarySuffix)).string();
}

std::unique_ptr<Vst3Plugin> Vst3Plugin::load(const std::string& path, PluginChecks checks) {
  const std::string binary = vst3BinaryPath(path);
  std::string why;
  void* library = openPluginLibrary(binary, why);
  if (!library) throw Vst3HostError(why);
  Vst3ModuleEntry entry;
  entry.getFactory =
      reinterpret_cast<IPluginFactory*(VST3_CALL*)()>(findPluginSymbol(library, "GetPluginFactory"));
  entry.enter = reinterpret_cast<bool (*)(void*)>(findPluginSymbol(library, kModuleEntryName));
  entry.leave = reinterpret_cast<bool (*)()>(findPluginSymbol(library, kModuleExitName));
  if (!entry.getFactory) {
    // No Vst3Plugin owns the library yet, so it is closed by hand. From the construction below on,
    // the destructor does it.
    closePluginLibrary(library);
    throw Vst3HostError("not a VST3 plug-in: no GetPluginFactory");
  }
  std::unique_ptr<Vst3Plugin> plugin(new Vst3Plugin(library, entry, checks));
  // If start() throws, the unique_ptr destroys the half-started plug-in, and the destructor undoes
  // the steps that were reached.
  plugin->start();
  return plugin;
}

// For a module whose entry points the caller already has. library_ stays null, so nothing is
// unloaded at the end and a module entry call receives null.
std::unique_ptr<Vst3Plugin> Vst3Plugin::open(const Vst3ModuleEntry& entry, PluginChecks checks) {
  if (!entry.getFactory) throw Vst3HostError("not a VST3 plug-in: no GetPluginFactory");
  std::unique_ptr<Vst3Plugin> plugin(new Vst3Plugin(nullptr, entry, checks));
  plugin->start();
  return plugin;
}

Vst3Plugin::Vst3Plugin(void* library, const Vst3ModuleEntry& entry, PluginChecks checks)
    : library_(library), entry_(entry), checks_(checks), handler_(std::make_unique<Vst3HostHandler>()) {
  // Set before start() hands the handler out. The handler is on the heap, so its address holds for
  // as long as the plug-in keeps it.
  handler_->face.vtbl = &kHandlerTable;
}

// The order Ardour and the SDK's hosts use: the load call, the factory, the
// first audio effect class, the component, its processor and controller.
void Vst3Plugin::start() {
  if (entry_.enter) {
    if (!checked("module entry", [&] { return entry_.enter(library_); })) {
      throw Vst3HostError("the module's entry call failed");
    }
    // Set only after success, so that the destructor calls the module's exit only to match an
    // entry that worked.
    entered_ = true;
  }
  factory_ = checked("GetPluginFactory", [&] { return entry_.getFactory(); });
  if (!factory_ || !factory_->vtbl) throw Vst3HostError("the module has no plug-in factory");
  PFactoryInfo info{};
  if (checked("getFactoryInfo", [&] { return factory_->vtbl->getFactoryInfo(factory_, &info); }) != kResultOk) {
    throw Vst3HostError("the factory gives no factory information");
  }
  const int32 count = checked("countClasses", [&] { return factory_->vtbl->countClasses(factory_); });
  void* factory2 = nullptr;
  const bool second = checked("factory queryInterface", [&] {
    return factory_->vtbl->queryInterface(factory_, reinterpret_cast<const char*>(kIPluginFactory2Iid.bytes), &factory2);
  }) == kResultOk && factory2;
  if (second) checked("factory release", [&] { return factory_->vtbl->release(factory2); });
  // Declared outside the loop because the class found is needed afterwards, both to tell that
  // there was one and to ask for its fuller record.
  int32 index = 0;
  for (; index < count; ++index) {
    // A class whose information call fails is passed over like one of another category; it does
    // not end the search.
    PClassInfo basic{};
    if (checked("getClassInfo", [&] { return factory_->vtbl->getClassInfo(factory_, index, &basic); }) == kResultOk &&
        std::strcmp(basic.category, kAudioEffectClass) == 0) {
      // The basic fields are copied first, so a factory without the second interface still leaves
      // the id, category, name and cardinality filled in.
      std::memcpy(classInfo_.cid, basic.cid, 16);
      std::memcpy(classInfo_.category, basic.category, sizeof(basic.category));
      std::memcpy(classInfo_.name, basic.name, sizeof(basic.name));
      classInfo_.cardinality = basic.cardinality;
      break;
    }
  }
  if (index == count) throw Vst3HostError("the module has no audio effect class");
  if (second) checked("getClassInfo2", [&] { return factory_->vtbl->getClassInfo2(factory_, index, &classInfo_); });

  void* object = nullptr;
  const tresult created = checked("createInstance", [&] {
    return factory_->vtbl->createInstance(factory_, classInfo_.cid, reinterpret_cast<const char*>(kIComponentIid.bytes),
                                          &object);
  });
  if (created != kResultOk || !object) throw Vst3HostError("the factory refused to create the component");
  // Stored before initialize is called, so that the destructor releases the component if a later
  // step throws.
  component_ = static_cast<IComponent*>(object);
  // The handler can pass as a plain FUnknown because its table begins with the same three entries.
  auto* context = reinterpret_cast<FUnknown*>(&handler_->face);
  if (checked("component initialize", [&] { return component_->vtbl->initialize(component_, context); }) !=
      kResultOk) {
    throw Vst3HostError("the component's initialize failed");
  }
  // From here on the destructor calls terminate; a component whose initialize failed is only
  // released.
  initialized_ = 1;
  // Each interface obtained this way carries a reference of its own, which the destructor gives
  // back.
  auto query = [&](const Uid& iid, const char* what) {
    void* face = nullptr;
    const tresult result = checked(what, [&] {
      return component_->vtbl->queryInterface(component_, reinterpret_cast<const char*>(iid.bytes), &face);
    });
    return result == kResultOk ? face : nullptr;
  };
  processor_ = static_cast<IAudioProcessor*>(query(kIAudioProcessorIid, "queryInterface IAudioProcessor"));
  if (!processor_) throw Vst3HostError("the component is no audio processor");
  // The controller must be the component itself under another interface. A plug-in that keeps its
  // controller in a separate class is refused.
  controller_ = static_cast<IEditController*>(query(kIEditControllerIid, "queryInterface IEditController"));
  if (!controller_) throw Vst3HostError("the component has no edit controller of its own");
  if (checked("setComponentHandler", [&] {
        return controller_->vtbl->setComponentHandler(controller_, &handler_->face);
      }) != kResultOk) {
    throw Vst3HostError("the controller refused the component handler");
  }
}

// Undoes start() in reverse, testing each step because start() may have stopped part way.
// Processing stops before the component is deactivated, the interfaces are released before
// terminate, and the library goes last because every table called here lives in it. The calls are
// made directly, since an exception leaving a destructor would end the program.
Vst3Plugin::~Vst3Plugin() {
  if (processor_) {
    if (processing_) processor_->vtbl->setProcessing(processor_, 0);
    if (active_) component_->vtbl->setActive(component_, 0);
  }
  if (controller_) controller_->vtbl->release(controller_);
  if (processor_) processor_->vtbl->release(processor_);
  if (component_) {
    if (initialized_) component_->vtbl->terminate(component_);
    component_->vtbl->release(component_);
  }
  if (factory_) factory_->vtbl->release(factory_);
  if (entered_ && entry_.leave) entry_.leave();
  if (library_) closePluginLibrary(library_);
}

int Vst3Plugin::hostCalls() const { return handler_->calls.load(); }

tresult Vst3Plugin::setup(double sampleRate, int32_t maxBlock, int32_t sampleSize) {
  ProcessSetup setup{kRealtime, sampleSize, maxBlock, sampleRate};
  const tresult result = checked("setupProcessing", [&] { return processor_->vtbl->setupProcessing(processor_, &setup); });
  if (result == kResultOk) sampleSize_ = sampleSize;
  return result;
}

tresult Vst3Plugin::setActive(bool state) {
  // Processing may run only while the component is active, so it is switched off first. Its result
  // is not looked at and deactivation goes ahead either way.
  if (!state && processing_) setProcessing(false);
  const tresult result = checked("setActive", [&] { return component_->vtbl->setActive(component_, state ? 1 : 0); });
  if (result == kResultOk) active_ = state;
  return result;
}

tresult Vst3Plugin::setProcessing(bool state) {
  const tresult result = checked("setProcessing", [&] { return processor_->vtbl->setProcessing(processor_, state ? 1 : 0); });
  // Follows only what the plug-in accepted, because the destructor uses this flag to decide what
  // still has to be stopped.
  if (result == kResultOk) processing_ = state;
  return result;
}

// Runs one block with the caller's own ProcessData, adding only the parameter changes, so a caller
// can pass records that processBlock would not build.
tresult Vst3Plugin::processRaw(ProcessData& data, const std::vector<Vst3ParamChange>& changes) {
  Changes queues(changes);
  data.inputParameterChanges = &queues.face;
  const tresult result = checked("process", [&] { return processor_->vtbl->process(processor_, &data); });
  // The queues die with this call, so the caller's record must not keep their address.
  data.inputParameterChanges = nullptr;
  return result;
}

template <typename Sample>
tresult Vst3Plugin::processBlock(Sample* const* inputs, Sample* const* outputs, int32_t frames,
                                 const std::vector<Vst3ParamChange>& changes) {
  Sample* in[2] = {inputs[0], inputs[1]};
  Sample* out[2] = {outputs[0], outputs[1]};
  constexpr bool wide = sizeof(Sample) == sizeof(double);
  // The two guards differ in type, so the choice has to be made at compile time; with a plain
  // `if`, the branch for the other width would not compile.
  GuardedBuffers<Sample>& guard = [&]() -> GuardedBuffers<Sample>& {
    if constexpr (wide) {
      return guard64_;
    } else {
      return guard32_;
    }
  }();
  // Guarded copies stand in for the caller's buffers; equal pointers share one.
  const bool guarded = checks_ == PluginChecks::Full && guard.prepare(in, 2, out, 2, frames);
  // Without full checks, or when prepare returns false, the plug-in works directly on the caller's
  // buffers.
  Sample** ins = guarded ? guard.inputs() : in;
  Sample** outs = guarded ? guard.outputs() : out;
  AudioBusBuffers inBus{};
  AudioBusBuffers outBus{};
  inBus.numChannels = 2;
  outBus.numChannels = 2;
  // Stale bits the plug-in must overwrite.
  outBus.silenceFlags = ~0ull;
  // The two pointer fields belong to different sample widths; symbolicSampleSize below tells the
  // plug-in which one to read.
  if constexpr (wide) {
    inBus.channelBuffers64 = ins;
    outBus.channelBuffers64 = outs;
  } else {
    inBus.channelBuffers32 = ins;
    outBus.channelBuffers32 = outs;
  }
  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = wide ? kSample64 : kSample32;
  data.numSamples = frames;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  const tresult result = processRaw(data, changes);
  if (guarded) guard.finish("process", false, true);
  // The flags started with every bit set, so a plug-in that never touches them is caught here. A
  // refused call or an empty block is exempt, as no output need have been written.
  if (result == kResultOk && frames > 0 && outBus.silenceFlags != 0) {
    throw PluginCheckError("process left silence flags set on output it wrote");
  }
  return result;
}

tresult Vst3Plugin::process(float* const* inputs, float* const* outputs, int32_t frames,
                            const std::vector<Vst3ParamChange>& changes) {
  return processBlock<float>(inputs, outputs, frames, changes);
}

tresult Vst3Plugin::process(double* const* inputs, double* const* outputs, int32_t frames,
                            const std::vector<Vst3ParamChange>& changes) {
  return processBlock<double>(inputs, outputs, frames, changes);
}

// The stream already holds `lead` filler bytes and starts behind them, so a plug-in that assumes
// its state begins at position 0 shows up.
tresult Vst3Plugin::getState(std::vector<uint8_t>& bytes, Vst3StreamPlan plan) {
  std::vector<uint8_t> written(static_cast<size_t>(plan.lead), 0xA5);
  MemoryStream stream{{&kStreamTable}, &written, nullptr, plan.lead, 0, plan};
  const tresult result = checked("getState", [&] { return component_->vtbl->getState(component_, &stream.face); });
  // Cuts the filler off again: with a lead of 4 and 8 bytes of state, the last 8 of 12 are kept.
  // This happens whatever the result, so a failed call still shows what was written.
  bytes.assign(written.begin() + plan.lead, written.end());
  return result;
}

// Shared by setState on the component and setComponentState on the controller, which differ only
// in the function and the object. The state is placed behind `lead` filler bytes, as in getState.
tresult Vst3Plugin::loadInto(const char* what, tresult(VST3_CALL* call)(void*, IBStream*), void* self,
                             const std::vector<uint8_t>& bytes, Vst3StreamPlan plan) {
  std::vector<uint8_t> source(static_cast<size_t>(plan.lead), 0xA5);
  source.insert(source.end(), bytes.begin(), bytes.end());
  MemoryStream stream{{&kStreamTable}, nullptr, &source, plan.lead, 0, plan};
  return checked(what, [&] { return call(self, &stream.face); });
}

tresult Vst3Plugin::setState(const std::vector<uint8_t>& bytes, Vst3StreamPlan plan) {
  return loadInto("setState", component_->vtbl->setState, component_, bytes, plan);
}

tresult Vst3Plugin::setComponentState(const std::vector<uint8_t>& bytes, Vst3StreamPlan plan) {
  return loadInto("setComponentState", controller_->vtbl->setComponentState, controller_, bytes, plan);
}

ParamValue Vst3Plugin::normalized(ParamID id) {
  return checked("getParamNormalized", [&] { return controller_->vtbl->getParamNormalized(controller_, id); });
}

tresult Vst3Plugin::setNormalized(ParamID id, ParamValue value) {
  return checked("setParamNormalized", [&] { return controller_->vtbl->setParamNormalized(controller_, id, value); });
}

std::string Vst3Plugin::valueText(ParamID id, ParamValue value, tresult* result) {
  String128 text;
  // Filled with a visible letter, so that a plug-in that writes no terminator yields a run of x's
  // instead of text that looks properly ended.
  std::fill(std::begin(text), std::end(text), u'x');
  const tresult r =
      checked("getParamStringByValue", [&] { return controller_->vtbl->getParamStringByValue(controller_, id, value, text); });
  if (result) *result = r;
  // A refused conversion gives an empty string; a caller who must tell that from empty text passes
  // `result`.
  return r == kResultOk ? fromUtf16(text, 128) : "";
}

tresult Vst3Plugin::valueFromText(ParamID id, const std::string& text, ParamValue* value) {
  std::vector<TChar> wide(text.begin(), text.end());
  // The plug-in is given no length, so the terminator is the only thing that ends the text.
  wide.push_back(0);
  return checked("getParamValueByString",
                 [&] { return controller_->vtbl->getParamValueByString(controller_, id, wide.data(), value); });
}

}  // namespace brimhost
