// The VST3 plug-in as a careless host drives it, through GetPluginFactory:
// the factory with random class and interface IDs, setState and
// setComponentState with random streams (split, failing, mid-way), process
// with random buffer shapes, sample sizes and parameter queues, and the
// controller and life-cycle calls in any order. Oracles: no access past any
// buffer (ASan); a state loads exactly when its stream holds 4 bytes and
// nothing more, and then holds the decoded value, else nothing changes; the
// knob stays within 0 to 1; a block the plug-in accepts is finite and
// leaves no silence flag set.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "FuzzOracle.h"
#include "StateCodec.h"
#include "Vst3Module.h"

namespace {

using namespace vst3;

// Clears the out pointer before refusing, so a caller that looks at the pointer instead of the
// result finds null.
tresult VST3_CALL noInterface(void*, const char*, void** obj) {
  if (obj) *obj = nullptr;
  return kNoInterface;
}
// Stands for both addRef and release in the tables below. The host objects live on the stack of
// the calling method, so a count has nothing to free and a constant 1 is enough.
uint32 VST3_CALL oneRef(void*) { return 1; }

// A stream that hands out `bytes` after `lead` bytes of someone else's, at
// most `step` per call, and fails from `failAt` bytes on.
struct Stream {
  // Must stay the first member: the plug-in gets only the address of `face`, and the callbacks
  // cast that address back to the whole Stream. Queue and Changes rest on the same layout.
  IBStream face;
  std::vector<uint8_t> bytes;
  size_t position = 0;
  size_t step = 1;
  // SIZE_MAX means the stream does not fail; a smaller value is the position from which reads and
  // writes return kResultFalse.
  size_t failAt = SIZE_MAX;
};

tresult VST3_CALL streamRead(void* self, void* buffer, int32 n, int32* got) {
  auto* s = reinterpret_cast<Stream*>(self);
  if (got) *got = 0;
  // The position test comes before the subtraction of position from failAt below, which would
  // otherwise wrap around. Running out of bytes is a different case from failing: it returns
  // kResultOk with a count of 0.
  if (n < 0 || !buffer || s->position >= s->failAt) return kResultFalse;
  // The smallest of four limits wins. Asked for 4 bytes at position 3 of 9, with step 2 and failAt
  // 4, it hands out min(4, 6, 2, 1) = 1 byte, and the next call fails. Position cannot pass the
  // end of `bytes`, so that subtraction does not wrap either.
  const size_t count = std::min({static_cast<size_t>(n), s->bytes.size() - s->position, s->step, s->failAt - s->position});
  if (count > 0) std::memcpy(buffer, s->bytes.data() + s->position, count);
  s->position += count;
  if (got) *got = static_cast<int32>(count);
  return kResultOk;
}

tresult VST3_CALL streamWrite(void* self, void* buffer, int32 n, int32* written) {
  auto* s = reinterpret_cast<Stream*>(self);
  if (written) *written = 0;
  if (n < 0 || !buffer || s->position >= s->failAt) return kResultFalse;
  // Takes at most `step` bytes and reports the short count, so a writer has to loop until all its
  // bytes are gone: with step 3, a 4-byte state needs two calls.
  const size_t count = std::min(static_cast<size_t>(n), s->step);
  s->bytes.insert(s->bytes.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + count);
  s->position += count;
  if (written) *written = static_cast<int32>(count);
  return kResultOk;
}

// Seeking is refused, so a reader has to work from front to back and cannot learn the length by
// jumping to the end.
tresult VST3_CALL streamSeek(void*, int64, int32, int64*) { return kResultFalse; }
tresult VST3_CALL streamTell(void* self, int64* pos) {
  if (pos) *pos = static_cast<int64>(reinterpret_cast<Stream*>(self)->position);
  return kResultOk;
}
const IBStreamVtbl kStream = {noInterface, oneRef, oneRef, streamRead, streamWrite, streamSeek, streamTell};

struct Queue {
  IParamValueQueue face;
  ParamID id = 0;
  // Sample offset and value of each point, in the order drawn: neither sorted nor kept inside the
  // block.
  std::vector<std::pair<int32, double>> points;
};
const IParamValueQueueVtbl kQueue = {
    noInterface, oneRef, oneRef, [](void* q) -> ParamID VST3_CALL { return reinterpret_cast<Queue*>(q)->id; },
    [](void* q) -> int32 VST3_CALL { return static_cast<int32>(reinterpret_cast<Queue*>(q)->points.size()); },
    [](void* q, int32 i, int32* offset, double* value) -> tresult VST3_CALL {
      auto& points = reinterpret_cast<Queue*>(q)->points;
      // The index is checked as signed first, since a negative one cast to size_t would become
      // huge.
      if (i < 0 || static_cast<size_t>(i) >= points.size() || !offset || !value) return kInvalidArgument;
      *offset = points[static_cast<size_t>(i)].first;
      *value = points[static_cast<size_t>(i)].second;
      return kResultOk;
    },
    [](void*, int32, double, int32*) -> tresult VST3_CALL { return kResultFalse; }};

struct Changes {
  IParameterChanges face;
  // The plug-in gets pointers into this vector, so it must be filled before process is called and
  // not grow during the call.
  std::vector<Queue> queues;
};
const IParameterChangesVtbl kChanges = {
    noInterface, oneRef, oneRef,
    [](void* c) -> int32 VST3_CALL { return static_cast<int32>(reinterpret_cast<Changes*>(c)->queues.size()); },
    [](void* c, int32 i) -> IParamValueQueue* VST3_CALL {
      auto& queues = reinterpret_cast<Changes*>(c)->queues;
      return i >= 0 && static_cast<size_t>(i) < queues.size() ? &queues[static_cast<size_t>(i)].face : nullptr;
    },
    [](void*, const ParamID*, int32*) -> IParamValueQueue* VST3_CALL { return nullptr; }};

// Sixteen random bytes would hardly ever match an interface, so iid() draws from this list half
// the time to get past the ID comparison.
const Uid kKnown[] = {kFUnknownIid, kIPluginBaseIid, kIComponentIid, kIAudioProcessorIid, kIEditControllerIid,
                      kIProcessContextRequirementsIid, kIPluginFactoryIid, kIPluginFactory3Iid};

struct Session {
  FuzzedDataProvider in;
  IPluginFactory* factory = GetPluginFactory();
  char cid[16] = {};
  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
  IEditController* controller = nullptr;

  // Takes the class ID from the factory itself, then asks the one component for its processor and
  // controller faces. The three pointers hold one reference each, which the destructor gives back.
  Session(const uint8_t* data, size_t size) : in(data, size) {
    PClassInfo info{};
    check(factory->vtbl->getClassInfo(factory, 0, &info) == kResultOk, "class 0");
    std::memcpy(cid, info.cid, 16);
    void* object = nullptr;
    check(factory->vtbl->createInstance(factory, cid, reinterpret_cast<const char*>(kIComponentIid.bytes), &object) ==
              kResultOk, "a component");
    component = static_cast<IComponent*>(object);
    component->vtbl->queryInterface(component, reinterpret_cast<const char*>(kIAudioProcessorIid.bytes), &object);
    processor = static_cast<IAudioProcessor*>(object);
    component->vtbl->queryInterface(component, reinterpret_cast<const char*>(kIEditControllerIid.bytes), &object);
    controller = static_cast<IEditController*>(object);
    component->vtbl->initialize(component, nullptr);
  }
  ~Session() {
    // Runs whatever run() did last, so terminate may follow an earlier terminate with no
    // initialize in between.
    component->vtbl->terminate(component);
    controller->vtbl->release(controller);
    processor->vtbl->release(processor);
    // The component goes last. A count other than 0 here means some call during the session kept
    // or lost a reference.
    check(component->vtbl->release(component) == 0, "the last release frees the object");
  }

  Uid iid() {
    Uid id{};
    if (in.ConsumeBool()) return in.PickValueInArray(kKnown);
    for (uint8_t& b : id.bytes) b = in.ConsumeIntegral<uint8_t>();
    return id;
  }

  // Half the values lie in or just around the knob's range, up to 0.5 outside it on either side;
  // the others are its two ends, huge, tiny or not finite.
  double value() {
    return in.ConsumeBool() ? in.ConsumeFloatingPointInRange(-0.5, 1.5)
                            : in.PickValueInArray<double>({0.0, 1.0, -1e300, 1e300, NAN, INFINITY, 1e-320});
  }

  // Reads parameter 0 through the controller even after a call on the component or processor, so
  // the checks also cover that the faces share one value.
  double knob() { return controller->vtbl->getParamNormalized(controller, 0); }

  void factoryCalls() {
    const Uid classId = iid();
    const Uid interfaceId = iid();
    const char* wanted = in.ConsumeBool() ? cid : reinterpret_cast<const char*>(classId.bytes);
    // A non-null start value exposes a callee that fails without clearing the pointer: it would
    // stay 1 and break the check below. The query further down uses the same trick.
    void* object = reinterpret_cast<void*>(1);
    const tresult r = factory->vtbl->createInstance(factory, in.ConsumeIntegralInRange(0, 15) ? wanted : nullptr,
                                                    reinterpret_cast<const char*>(interfaceId.bytes), &object);
    check((r == kResultOk) == (object != nullptr), "an instance exactly when created");
    // A successful call hands over a reference, which must be released here or each created
    // instance would leak.
    if (object) static_cast<FUnknown*>(object)->vtbl->release(object);
    PClassInfoW info{};
    factory->vtbl->getClassInfoUnicode(factory, in.ConsumeIntegral<int32>(), &info);
    void* face = reinterpret_cast<void*>(1);
    const tresult q = component->vtbl->queryInterface(component, reinterpret_cast<const char*>(interfaceId.bytes), &face);
    check((q == kResultOk) == (face != nullptr), "an interface exactly when answered");
    if (face) static_cast<FUnknown*>(face)->vtbl->release(face);
  }

  void loadState() {
    Stream s{{&kStream}, {}};
    s.bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 9));
    s.step = in.ConsumeIntegralInRange<size_t>(1, 6);
    s.failAt = in.ConsumeBool() ? SIZE_MAX : in.ConsumeIntegralInRange<size_t>(0, 8);
    // Taken before the load, as the refused case compares against it exactly.
    const double before = knob();
    const bool toController = in.ConsumeBool();
    // Both entry points must follow the same rule, so the checks below don't ask which one was
    // used.
    const tresult r = toController ? controller->vtbl->setComponentState(controller, &s.face)
                                   : component->vtbl->setState(component, &s.face);
    // Four bytes readable, and no fifth.
    const bool whole = s.bytes.size() >= 4 && s.failAt >= 4 && !(s.bytes.size() > 4 && s.failAt > 4);
    // Four bytes with failAt 4 load, since the failed read of a fifth counts as the end. Five
    // bytes with failAt 4 load too, but with failAt 5 the fifth is readable and the state is
    // refused. The step must not matter.
    check((r == kResultOk) == whole, "a state loads exactly when it is 4 bytes");
    if (whole) {
      // The knob comes back as a double and is narrowed to float before the exact comparison with
      // the decoded value.
      check(static_cast<float>(knob()) == brim::core::decodeState(s.bytes.data()), "the state's value");
    } else {
      check(knob() == before, "a refused state changes nothing");
    }
    // Keeps the default failAt, so writes are only split, not failed. A getState that refuses is
    // accepted; one that succeeds must have written exactly 4 bytes.
    Stream out{{&kStream}, {}};
    out.step = in.ConsumeIntegralInRange<size_t>(1, 6);
    if (component->vtbl->getState(component, &out.face) == kResultOk) {
      check(out.bytes.size() == 4 && brim::core::decodeState(out.bytes.data()) == static_cast<float>(knob()),
            "a saved state holds the knob");
    }
  }

  void processBlock() {
    // Reaches 4100, just past the 4096 announced in run(), while the other half stays around zero
    // and includes negative counts.
    const int32 frames = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 4100) : in.ConsumeIntegralInRange(-3, 3);
    // A negative count must become 0 here, as a cast to size_t would ask the vectors for an
    // enormous length.
    const size_t length = frames > 0 ? static_cast<size_t>(frames) : 0;
    const bool wide = in.ConsumeBool();
    std::vector<float> f32[4];
    std::vector<double> f64[4];
    float* p32[4] = {};
    double* p64[4] = {};
    for (int c = 0; c < 4; ++c) {
      // Each channel gets its own constant, -0.3, -0.05, 0.2 and 0.45, and is exactly one block
      // long, so an access past the block leaves the allocation.
      f32[c].assign(length, static_cast<float>(c) * 0.25f - 0.3f);
      f64[c].assign(length, static_cast<double>(c) * 0.25 - 0.3);
      if (in.ConsumeIntegralInRange(0, 15) != 0) {
        p32[c] = f32[c].data();
        p64[c] = f64[c].data();
      }
    }
    // The output bus starts with every silence flag set, so a plug-in that accepts a block without
    // clearing them is caught below.
    AudioBusBuffers buses[2] = {{in.ConsumeIntegralInRange(0, 3), 0, {}}, {in.ConsumeIntegralInRange(0, 3), ~0ull, {}}};
    const bool inPlace = in.ConsumeBool();
    for (int b = 0; b < 2; ++b) {
      // Channels 0 and 1 are the input and 2 and 3 the output; in place, both buses start at
      // channel 0 and the output overwrites the input.
      const int first = inPlace ? 0 : 2 * b;
      if (wide) {
        buses[b].channelBuffers64 = in.ConsumeIntegralInRange(0, 15) ? &p64[first] : nullptr;
      } else {
        buses[b].channelBuffers32 = in.ConsumeIntegralInRange(0, 15) ? &p32[first] : nullptr;
      }
    }
    Changes changes{{&kChanges}, {}};
    for (int q = in.ConsumeIntegralInRange(0, 3); q > 0; --q) {
      // ID 0 is the knob, so about half the queues or more reach it and the others should find no
      // parameter.
      Queue queue{{&kQueue}, in.ConsumeBool() ? 0u : in.ConsumeIntegral<ParamID>(), {}};
      for (int p = in.ConsumeIntegralInRange(0, 5); p > 0; --p) {
        // Offsets may fall up to 10 samples outside the block. With frames at its lowest, -3, the
        // range is still -10 to 7, so its ends stay in order as the provider requires.
        queue.points.emplace_back(in.ConsumeIntegralInRange(-10, frames + 10), value());
      }
      changes.queues.push_back(queue);
    }
    ProcessData data{};
    // One time in eight the sample size is an arbitrary number instead of the one matching the
    // buffers.
    data.symbolicSampleSize = in.ConsumeIntegralInRange(0, 7) ? (wide ? kSample64 : kSample32) : in.ConsumeIntegral<int32>();
    data.numSamples = frames;
    data.numInputs = in.ConsumeIntegralInRange(0, 1);
    data.numOutputs = in.ConsumeIntegralInRange(0, 1);
    data.inputs = in.ConsumeIntegralInRange(0, 15) ? &buses[0] : nullptr;
    data.outputs = in.ConsumeIntegralInRange(0, 15) ? &buses[1] : nullptr;
    data.inputParameterChanges = in.ConsumeIntegralInRange(0, 7) ? &changes.face : nullptr;
    const tresult r = processor->vtbl->process(processor, in.ConsumeIntegralInRange(0, 31) ? &data : nullptr);
    const double k = knob();
    // NaN fails both comparisons, so it is caught here too.
    check(k >= 0.0 && k <= 1.0, "the knob within 0 to 1");
    // Refused and empty blocks are not judged. An accepted one must have two output channels to
    // read, since the loop uses their pointers without a test.
    if (r == kResultOk && frames > 0) {
      check(buses[1].silenceFlags == 0, "no silence flag left set");
      for (int c = 0; c < 2; ++c) {
        for (size_t i = 0; i < length; ++i) {
          const double v = wide ? buses[1].channelBuffers64[c][i] : buses[1].channelBuffers32[c][i];
          check(std::isfinite(v), "finite output");
        }
      }
    }
  }

  void setup() {
    // Sample sizes -1 and 2 and several of the rates are deliberately out of the ordinary; the
    // result is ignored, and later blocks must hold up whether or not the setup was taken.
    ProcessSetup s{kRealtime, in.ConsumeIntegralInRange(-1, 2), in.ConsumeIntegral<int32>(),
                   in.PickValueInArray<double>({44100.0, 48000.0, 8000.0, 384000.0, 0.0, -1.0, NAN, 1e300, 11025.5})};
    processor->vtbl->setupProcessing(processor, in.ConsumeBool() ? &s : nullptr);
  }

  void controllerCalls() {
    const ParamID id = in.ConsumeBool() ? 0u : in.ConsumeIntegral<ParamID>();
    controller->vtbl->setParamNormalized(controller, id, value());
    char16 text[128];
    if (controller->vtbl->getParamStringByValue(controller, id, value(), text) == kResultOk) {
      size_t n = 0;
      while (n < 128 && text[n] != 0) ++n;
      check(n < 128, "the text ends within its field");
      // Starts outside the valid range, so a call that reports success without writing a value
      // fails the check.
      ParamValue parsed = -1.0;
      if (controller->vtbl->getParamValueByString(controller, id, text, &parsed) == kResultOk) {
        check(parsed >= 0.0 && parsed <= 1.0, "a parsed value within 0 to 1");
      }
    }
    // Half the characters come from those of a number, so that strings such as 0.5 or 5e-1 turn up
    // and get past the parser's first step. Up to 200 characters also exceed the 128 of the field
    // above.
    std::vector<char16> typed;
    for (int n = in.ConsumeIntegralInRange(0, 200); n > 0; --n) {
      typed.push_back(in.ConsumeBool() ? static_cast<char16>(in.PickValueInArray({'0', '.', '5', ' ', 'e', '-', '1'}))
                                       : in.ConsumeIntegral<char16>());
    }
    // The callee gets only a pointer, so the terminator is what bounds its reading.
    typed.push_back(0);
    ParamValue parsed = -1.0;
    if (controller->vtbl->getParamValueByString(controller, id, typed.data(), &parsed) == kResultOk) {
      check(parsed >= 0.0 && parsed <= 1.0, "a typed value within 0 to 1");
    }
    ParameterInfo info{};
    controller->vtbl->getParameterInfo(controller, in.ConsumeIntegralInRange(-1, 2), &info);
    BusInfo bus{};
    component->vtbl->getBusInfo(component, in.ConsumeIntegralInRange(-1, 2), in.ConsumeIntegralInRange(-1, 2),
                                in.ConsumeIntegralInRange(-1, 2), &bus);
    // The counts passed below stay within this array: at most two inputs from its start and one
    // output from its second entry.
    SpeakerArrangement arrangements[2] = {in.ConsumeIntegral<uint64>(), kSpeakerStereo};
    processor->vtbl->setBusArrangements(processor, arrangements, in.ConsumeIntegralInRange(0, 2), arrangements + 1,
                                        in.ConsumeIntegralInRange(0, 1));
  }

  void run() {
    // A valid setup and activation come first, so that blocks can be processed even if the input
    // never draws those calls.
    ProcessSetup s{kRealtime, kSample64, 4096, 44100.0};
    processor->vtbl->setupProcessing(processor, &s);
    component->vtbl->setActive(component, 1);
    // Every pass takes at least one byte for the choice, so the loop ends. Once the bytes run out,
    // the provider returns the lowest value of each range and the current call finishes with
    // those.
    while (in.remaining_bytes() > 0) {
      switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: factoryCalls(); break;
        case 1: loadState(); break;
        case 2: setup(); break;
        case 3: component->vtbl->setActive(component, in.ConsumeBool()); break;
        case 4: controllerCalls(); break;
        // Neither call gives up a reference, so the three pointers stay usable afterwards and the
        // other calls may follow in any order.
        case 5: in.ConsumeBool() ? component->vtbl->initialize(component, nullptr) : component->vtbl->terminate(component); break;
        default: processBlock(); break;
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The temporary is destroyed at the end of this statement, so the destructor's release check
  // runs for each input.
  Session(data, size).run();
  return 0;
}
