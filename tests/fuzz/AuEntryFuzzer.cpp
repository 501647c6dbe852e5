// The Audio Unit entry as a careless host drives it: every selector with
// random arguments, properties with random sizes, saved states from random
// bytes and from well-formed dictionaries with random contents, scheduled
// events, and renders with random buffer shapes whose input callback (or a
// render notification) calls back into the unit, Close included. Oracles: no
// access past any buffer (ASan), a restored state sets the value it holds,
// a parameter set reads back, and a save restores to the same value.

#include <fuzzer/FuzzedDataProvider.h>
#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "AudioUnitHost.h"
#include "Brimvolerant.h"
#include "FuzzOracle.h"

namespace {

// Nine in ten property requests draw from this list, since a random 32-bit ID would hardly ever
// hit a real one.
const AudioUnitPropertyID kProperties[] = {
    kAudioUnitProperty_ClassInfo,          kAudioUnitProperty_MakeConnection,
    kAudioUnitProperty_SampleRate,         kAudioUnitProperty_ParameterList,
    kAudioUnitProperty_ParameterInfo,      kAudioUnitProperty_StreamFormat,
    kAudioUnitProperty_ElementCount,       kAudioUnitProperty_Latency,
    kAudioUnitProperty_SupportedNumChannels, kAudioUnitProperty_MaximumFramesPerSlice,
    kAudioUnitProperty_ParameterValueStrings, kAudioUnitProperty_TailTime,
    kAudioUnitProperty_BypassEffect,       kAudioUnitProperty_LastRenderError,
    kAudioUnitProperty_SetRenderCallback,  kAudioUnitProperty_FactoryPresets,
    kAudioUnitProperty_RenderQuality,      kAudioUnitProperty_InPlaceProcessing,
    kAudioUnitProperty_ElementName,        kAudioUnitProperty_PresentPreset,
    kAudioUnitProperty_ShouldAllocateBuffer};

// One fuzz run: the bytes that drive it, the unit under test and the state its callbacks need. A
// request chosen by step can make the unit call input or notify with this object as refCon, and
// these may start one more step through reenter. The unit is given the session's address, so a
// session must not be moved. Once the bytes run out, each draw gives its lowest value, and step
// then picks open.
struct Session {
  explicit Session(const uint8_t* data, size_t size) : in(data, size) {}

  FuzzedDataProvider in;
  brimhost::AudioUnitInstance unit{&ComponentEntryPoint<Brimvolerant>::Dispatch};
  // Steps running inside a callback, 0 or 1; reenter alone changes it.
  int depth = 0;
  // Buffers the input callback hands back instead of the unit's.
  std::vector<std::vector<Float32>> callbackStorage;

  UInt32 scope() { return in.ConsumeBool() ? in.ConsumeIntegralInRange<UInt32>(0, 2) : in.ConsumeIntegral<UInt32>(); }
  UInt32 element() { return in.ConsumeBool() ? in.ConsumeIntegralInRange<UInt32>(0, 1) : in.ConsumeIntegral<UInt32>(); }
  AudioUnitPropertyID property() {
    return in.ConsumeIntegralInRange(0, 9) != 0 ? in.PickValueInArray(kProperties) : in.ConsumeIntegral<UInt32>();
  }

  // Starts from what floatFormat builds, then, one time in eight for each, flips random flag bits
  // or replaces the bytes per frame, so that fields can contradict each other. The rates include
  // 0, a negative one and 1e300.
  AudioStreamBasicDescription format() {
    AudioStreamBasicDescription f = brimhost::floatFormat(
        in.PickValueInArray({0.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, -1.0, 1e300}),
        in.ConsumeBool() ? in.ConsumeIntegralInRange<UInt32>(1, 9) : in.ConsumeIntegral<UInt32>(), in.ConsumeBool());
    if (in.ConsumeIntegralInRange(0, 7) == 0) f.mFormatFlags ^= in.ConsumeIntegral<UInt32>();
    if (in.ConsumeIntegralInRange(0, 7) == 0) f.mBytesPerFrame = in.ConsumeIntegral<UInt32>();
    return f;
  }

  // A saved state: random bytes as a binary or XML list, or a dictionary of
  // the right shape with random contents. Returns the value "data" sets, if
  // the state is one the unit must accept.
  plist_t savedState(bool& valid, Float32& value) {
    // Only the well-formed branch below can turn this true; otherwise the caller makes no claim
    // about the value.
    valid = false;
    if (in.ConsumeBool()) {
      const std::vector<char> bytes = in.ConsumeBytes<char>(in.ConsumeIntegralInRange(0, 400));
      plist_t parsed = nullptr;
      if (in.ConsumeBool()) {
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
      } else {
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
      }
      // Null when the bytes do not parse; the caller hands that to the unit as well.
      return parsed;
    }
    plist_t dict = plist_new_dict();
    const auto& d = Brimvolerant::kComponentDescription;
    // Three in four dictionaries carry the expected version and subtype. If the random ones happen
    // to be right too, valid stays false, which only drops a check.
    const bool right = in.ConsumeIntegralInRange(0, 3) != 0;
    plist_dict_set_item(dict, "version", plist_new_uint(right ? 0 : in.ConsumeIntegral<uint8_t>()));
    plist_dict_set_item(dict, "type", plist_new_uint(d.componentType));
    plist_dict_set_item(dict, "subtype", plist_new_uint(right ? d.componentSubType : in.ConsumeIntegral<UInt32>()));
    plist_dict_set_item(dict, "manufacturer", plist_new_uint(d.componentManufacturer));
    // Never NaN or infinite: the provider draws between the lowest and highest finite float.
    value = in.ConsumeFloatingPoint<Float32>();
    std::vector<uint8_t> data;
    auto put = [&data](uint32_t v) {
      // Highest byte first: 1 becomes 00 00 00 01, and 0.5f, whose bits are 3F000000, becomes 3F
      // 00 00 00.
      for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(v >> shift));
    };
    if (in.ConsumeIntegralInRange(0, 3) != 0) {
      // Four fixed words and then the bits of value, 20 bytes in all.
      put(0), put(0), put(1), put(0);
      uint32_t bits;
      std::memcpy(&bits, &value, 4);
      put(bits);
      valid = right;
    } else {
      data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 64));
    }
    // One in eight gets a trailing byte, 21 instead of 20 for the well-formed kind, and its value
    // is then not checked.
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
      data.push_back(in.ConsumeIntegral<uint8_t>());
      valid = false;
    }
    plist_dict_set_item(dict, "data", plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
    if (in.ConsumeBool()) plist_dict_set_item(dict, "name", plist_new_string(in.ConsumeRandomLengthString(40).c_str()));
    // The dictionary owns the items set into it, so one plist_free by the caller releases
    // everything.
    return dict;
  }

  // One in four requests asks for size and writability alone, with either result pointer possibly
  // null; the others fetch the value. A fetched ClassInfo is restored at once, which tests saving
  // and loading against each other.
  void getProperty() {
    const AudioUnitPropertyID id = property();
    const UInt32 s = scope(), e = element();
    if (in.ConsumeIntegralInRange(0, 3) == 0) {
      UInt32 size = 0;
      Boolean writable = 0;
      unit.getPropertyInfo(id, s, e, in.ConsumeBool() ? &size : nullptr, in.ConsumeBool() ? &writable : nullptr);
      return;
    }
    // The buffer is as large as the host says, and no larger.
    UInt32 size = in.ConsumeIntegralInRange<UInt32>(0, 200);
    std::vector<uint8_t> buffer(size);
    const bool withData = in.ConsumeIntegralInRange(0, 7) != 0;
    const OSStatus status = unit.getProperty(id, s, e, withData ? buffer.data() : nullptr, &size);
    // An empty buffer has no address: the unit then answers the size alone.
    if (status == noErr && withData && !buffer.empty() && id == kAudioUnitProperty_ClassInfo) {
      plist_t state = nullptr;
      // The property's value is a reference to a list, so the buffer holds a pointer. The list
      // belongs to the caller, hence the plist_free below.
      std::memcpy(&state, buffer.data(), sizeof(state));
      check(state != nullptr, "a saved state");
      // A save restores to the same value.
      Float32 before = 0.0f, after = 0.0f;
      unit.getParameter(0, kAudioUnitScope_Global, 0, &before);
      // Moves the parameter away first; otherwise a restore that did nothing would also pass.
      unit.setParameter(0, kAudioUnitScope_Global, 0, 0.5f);
      check(unit.restoreState(state) == noErr, "a saved state restores");
      unit.getParameter(0, kAudioUnitScope_Global, 0, &after);
      // Bits are compared because == would call 0 and -0 equal.
      check(std::memcmp(&before, &after, 4) == 0, "a save restores to the same value");
      plist_free(state);
    }
  }

  void setProperty() {
    const AudioUnitPropertyID id = property();
    const UInt32 s = scope(), e = element();
    if (id == kAudioUnitProperty_ClassInfo) {
      bool valid = false;
      Float32 value = 0.0f;
      plist_t state = savedState(valid, value);
      // The value is the pointer itself, so its address and size are passed; the list stays ours
      // to free.
      const OSStatus status = unit.setProperty(id, s, e, &state, sizeof(state));
      // A refusal is no failure, as the unit may be closed at this point; only a state it accepted
      // must show in the parameter.
      if (valid && s == kAudioUnitScope_Global && status == noErr) {
        Float32 now = 0.0f;
        check(unit.getParameter(0, kAudioUnitScope_Global, 0, &now) == noErr, "the parameter reads");
        check(std::memcmp(&now, &value, 4) == 0, "a restored state sets the value it holds");
      }
      if (state != nullptr) plist_free(state);
      return;
    }
    if (id == kAudioUnitProperty_SetRenderCallback) {
      const AURenderCallbackStruct callback{in.ConsumeIntegralInRange(0, 7) != 0 ? &Session::input : nullptr, this};
      // A wrong size is at most 16, the size of this record with 64-bit pointers, so the claim
      // stays inside it.
      unit.setProperty(id, s, e, &callback, in.ConsumeBool() ? sizeof(callback) : in.ConsumeIntegralInRange(0, 16));
      return;
    }
    if (id == kAudioUnitProperty_StreamFormat && in.ConsumeBool()) {
      const AudioStreamBasicDescription f = format();
      unit.setProperty(id, s, e, &f, sizeof(f));
      return;
    }
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 48));
    // Keeps the pointer non-null even when no bytes were drawn.
    if (bytes.empty()) bytes.push_back(0);
    unit.setProperty(id, s, e, bytes.data(), static_cast<UInt32>(in.ConsumeBool() ? bytes.size() : 0));
  }

  // Scope, element and parameter each go right at least seven times in eight, so about two thirds
  // of the events (343 of 512) or more address parameter 0 in the global scope. Types 0 and 3 are
  // neither immediate nor ramped and are filled as immediate.
  void schedule() {
    std::vector<AudioUnitParameterEvent> events(in.ConsumeIntegralInRange<size_t>(0, 300));
    for (auto& event : events) {
      event.scope = in.ConsumeIntegralInRange(0, 7) != 0 ? kAudioUnitScope_Global : scope();
      event.element = in.ConsumeIntegralInRange(0, 7) != 0 ? 0 : element();
      event.parameter = in.ConsumeIntegralInRange(0, 7) != 0 ? 0 : in.ConsumeIntegral<UInt32>();
      event.eventType = in.ConsumeIntegralInRange<UInt32>(0, 3);
      if (event.eventType == kParameterEvent_Ramped) {
        event.eventValues.ramp = {in.ConsumeIntegral<SInt32>(), in.ConsumeIntegral<UInt32>(),
                                  in.ConsumeFloatingPoint<Float32>(), in.ConsumeFloatingPoint<Float32>()};
      } else {
        event.eventValues.immediate = {in.ConsumeBool() ? in.ConsumeIntegralInRange<UInt32>(0, 5000)
                                                        : in.ConsumeIntegral<UInt32>(),
                                       in.ConsumeFloatingPoint<Float32>()};
      }
    }
    unit.scheduleParameters(events.empty() ? nullptr : events.data(), static_cast<UInt32>(events.size()));
  }

  void render() {
    const UInt32 frames = in.ConsumeBool() ? in.ConsumeIntegralInRange<UInt32>(0, 5000) : in.ConsumeIntegral<UInt32>();
    const UInt32 bus = in.ConsumeIntegralInRange(0, 7) != 0 ? 0 : in.ConsumeIntegral<UInt32>();
    const UInt32 buffers = in.ConsumeIntegralInRange<UInt32>(0, 9);
    // UInt64 words align the list for the pointers in it, and the extra word makes up for the
    // division rounding down: 20 bytes would give 2 + 1 words, or 24 bytes.
    std::vector<UInt64> list(audioBufferListSize(buffers) / sizeof(UInt64) + 1, 0);
    auto* ioData = reinterpret_cast<AudioBufferList*>(list.data());
    ioData->mNumberBuffers = buffers;
    std::vector<std::vector<Float32>> storage(buffers);
    for (UInt32 b = 0; b < buffers; ++b) {
      AudioBuffer& buffer = buffersOf(*ioData)[b];
      // Room for all frames of up to 9 interleaved channels, or fewer.
      const size_t samples = in.ConsumeBool() ? size_t{frames} * in.ConsumeIntegralInRange<size_t>(1, 9)
                                              : in.ConsumeIntegralInRange<size_t>(0, 4096);
      // Gives up above 4194304 samples, 16 MiB for one buffer, since frames times channels could
      // ask for over a hundred gigabytes.
      if (samples > (1u << 22)) return;
      buffer.mNumberChannels = in.ConsumeIntegralInRange<UInt32>(0, 9);
      if (in.ConsumeIntegralInRange(0, 3) != 0) {
        storage[b].assign(samples, 0.0f);
        buffer.mData = storage[b].empty() ? nullptr : storage[b].data();
        buffer.mDataByteSize = static_cast<UInt32>(samples * sizeof(Float32));
      } else {
        // A null pointer asks the unit to supply a buffer of its own; the size beside it is noise.
        buffer.mData = nullptr;
        buffer.mDataByteSize = in.ConsumeIntegral<UInt32>();
      }
    }
    AudioUnitRenderActionFlags flags = in.ConsumeIntegral<UInt32>();
    AudioTimeStamp stamp{};
    const OSStatus status = unit.render(in.ConsumeIntegralInRange(0, 7) != 0 ? &flags : nullptr,
                                        in.ConsumeIntegralInRange(0, 7) != 0 ? &stamp : nullptr, bus, frames,
                                        in.ConsumeIntegralInRange(0, 15) != 0 ? ioData : nullptr);
    if (status == noErr) {
      for (UInt32 b = 0; b < buffers; ++b) {
        const AudioBuffer& buffer = buffersOf(*ioData)[b];
        check(buffer.mData != nullptr, "a rendered buffer has data");
        // The unit may point mData at its own memory, whose size is unknown here, so the size is
        // checked only while mData still points at the host's storage.
        check(storage[b].empty() || buffer.mData != storage[b].data() ||
                  buffer.mDataByteSize <= storage[b].size() * sizeof(Float32),
              "a host buffer is never said to hold more than it has");
      }
    }
  }

  // One request, maybe from inside the render.
  void step() {
    // The draws are uneven: setProperty takes two of the sixteen and render, the default, three.
    switch (in.ConsumeIntegralInRange(0, 15)) {
      case 0: unit.open(); break;
      case 1: unit.close(); break;
      case 2: unit.initialize(); break;
      case 3: unit.uninitialize(); break;
      case 4: unit.call(kAudioUnitResetSelect, scope(), element()); break;
      case 5: getProperty(); break;
      case 6:
      case 7: setProperty(); break;
      case 8: {
        Float32 value = 0.0f;
        unit.getParameter(in.ConsumeIntegralInRange<UInt32>(0, 1), scope(), element(), in.ConsumeBool() ? &value : nullptr);
        break;
      }
      case 9: {
        const Float32 value = in.ConsumeFloatingPoint<Float32>();
        if (unit.setParameter(0, kAudioUnitScope_Global, 0, value, in.ConsumeIntegral<UInt32>()) == noErr) {
          Float32 back = 0.0f;
          unit.getParameter(0, kAudioUnitScope_Global, 0, &back);
          check(std::memcmp(&back, &value, 4) == 0, "a parameter set reads back");
        }
        break;
      }
      case 10: schedule(); break;
      case 11:
        // A removal may come without an addition before it, and an addition may repeat.
        unit.call(in.ConsumeBool() ? kAudioUnitAddRenderNotifySelect : kAudioUnitRemoveRenderNotifySelect,
                  in.ConsumeIntegralInRange(0, 7) != 0 ? &Session::notify : AURenderCallback{nullptr},
                  static_cast<void*>(this));
        break;
      case 12: {
        // Any selector without arguments, but Open and Close, which this host
        // makes through the instance so that it forgets a closed unit.
        const auto selector = in.ConsumeIntegralInRange<SInt16>(-5, 20);
        if (selector != kComponentOpenSelect && selector != kComponentCloseSelect) unit.call(selector);
        break;
      }
      default: render(); break;
    }
  }

  void reenter() {
    // A step started here can render and come back through input; the depth test ends the nesting
    // there, before any bytes are drawn. At depth 0 one call in four goes ahead.
    if (depth > 0 || in.ConsumeIntegralInRange(0, 3) != 0) return;
    ++depth;
    step();
    --depth;
  }

  // Plays the source in front of the unit: fills the buffers, sometimes swaps them, changes their
  // count or fails, and may call back into the unit.
  static OSStatus input(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32 frames,
                        AudioBufferList* data) {
    auto& self = *static_cast<Session*>(refCon);
    FuzzedDataProvider& in = self.in;
    // The unit's own buffers: exactly the size it says.
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
      AudioBuffer& buffer = buffersOf(*data)[b];
      auto* samples = static_cast<Float32*>(buffer.mData);
      // Writes each sample the byte size announces, so ASan catches a size larger than the memory
      // behind it.
      for (size_t i = 0; samples != nullptr && i < buffer.mDataByteSize / sizeof(Float32); ++i) {
        samples[i] = static_cast<Float32>(i % 5) * 0.1f;
      }
      if (in.ConsumeIntegralInRange(0, 15) == 0) {
        // Buffers of the host's own, not always large enough.
        self.callbackStorage.emplace_back(in.ConsumeIntegralInRange<size_t>(0, size_t{frames} * 9 + 1), 0.25f);
        // The storage lives as long as the session, so it outlasts this callback. Growing the
        // outer vector moves the inner ones but leaves their samples in place, which keeps earlier
        // pointers valid.
        buffer.mData = self.callbackStorage.back().empty() ? nullptr : self.callbackStorage.back().data();
        buffer.mDataByteSize = static_cast<UInt32>(self.callbackStorage.back().size() * sizeof(Float32));
      }
    }
    // Done after the loop, which needs the true count; the new one may exceed the room in the
    // list.
    if (in.ConsumeIntegralInRange(0, 15) == 0) data->mNumberBuffers = in.ConsumeIntegralInRange<UInt32>(0, 9);
    if (in.ConsumeBool()) *flags |= kAudioUnitRenderAction_OutputIsSilence;
    // Comes after the writes because the step may close the unit, and its buffers may go with it;
    // data and flags are not used afterwards.
    self.reenter();
    return in.ConsumeIntegralInRange(0, 31) == 0 ? -1 : noErr;
  }

  static OSStatus notify(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                         AudioBufferList*) {
    static_cast<Session*>(refCon)->reenter();
    return noErr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Session session(data, size);
  if (session.unit.open() != noErr) std::abort();
  // Most runs start from a unit a host has made ready.
  if (session.in.ConsumeBool()) {
    // Format and callback are set before initialize. The results are ignored: if the unit refuses
    // one of these calls, the steps simply start from whatever state it is in.
    session.unit.setFormat(brimhost::floatFormat(48000, session.in.ConsumeIntegralInRange<UInt32>(1, 3),
                                                 session.in.ConsumeBool()));
    session.unit.setInputCallback(&Session::input, &session);
    session.unit.initialize();
  }
  // Ends when the bytes run out, or after 200 steps to bound the time of one run; steps made from
  // callbacks are not counted.
  for (int steps = 0; session.in.remaining_bytes() > 0 && steps < 200; ++steps) session.step();
  return 0;
}
