#pragma once
// Loads an Audio Unit bundle's library and drives one instance through its
// entry alone, the way a host does: parameter blocks in, statuses out.

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "ComponentBase.h"
#include "PluginChecks.h"

namespace brimhost {

// The library of a bundle, kept loaded for as long as this lives.
class AudioUnitLibrary {
 public:
  // bundle: the .component folder; entryName: the exported entry;
  // factoryName: the exported factory, if the caller wants it.
  AudioUnitLibrary(const std::string& bundle, const std::string& entryName, const std::string& factoryName = {});
  ~AudioUnitLibrary();
  AudioUnitLibrary(const AudioUnitLibrary&) = delete;
  AudioUnitLibrary& operator=(const AudioUnitLibrary&) = delete;

  ComponentEntryFunction entry() const { return entry_; }
  // The factory the bundle also exports, or null.
  AudioComponentFactoryFunction factory() const { return factory_; }
  static std::string libraryPath(const std::string& bundle);

 private:
  void* handle_ = nullptr;
  ComponentEntryFunction entry_ = nullptr;
  AudioComponentFactoryFunction factory_ = nullptr;
};

// How a host reaches a unit: through the Component Manager entry, or through
// the factory and the plug-in interface it returns, as current macOS hosts do.
struct UnitRoad {
  const char* name = "";
  ComponentEntryFunction entry = nullptr;
  AudioComponentFactoryFunction factory = nullptr;
};

template <typename T>
intptr_t toSlot(T value) {
  return ComponentSlot(value);
}

// One parameter block as the entry expects it, the call under `checks`
// (PluginChecks.h: a changed floating-point mode throws PluginCheckError).
OSStatus callEntry(ComponentEntryFunction entry, void* storage, SInt16 selector, const std::vector<intptr_t>& slots,
                   PluginChecks checks = PluginChecks::Full);

// The same request through the plug-in interface: the method Lookup gives for
// the selector, called with that selector's own argument types;
// badComponentSelector when Lookup has none.
OSStatus callMethod(AudioComponentPlugInInterface* unit, SInt16 selector, const std::vector<intptr_t>& slots);
// The interface's Lookup, called as a macOS host calls it.
AudioComponentMethod lookupMethod(AudioComponentPlugInInterface* unit, SInt16 selector);

class AudioUnitInstance {
 public:
  explicit AudioUnitInstance(ComponentEntryFunction entry, PluginChecks checks = PluginChecks::Full)
      : road_{"entry", entry, nullptr}, checks_(checks) {}
  explicit AudioUnitInstance(const UnitRoad& road, PluginChecks checks = PluginChecks::Full)
      : road_(road), checks_(checks) {}
  // Nothing may be thrown from here, so the last close goes in unchecked.
  ~AudioUnitInstance() {
    checks_ = PluginChecks::None;
    close();
  }
  AudioUnitInstance(const AudioUnitInstance&) = delete;
  AudioUnitInstance& operator=(const AudioUnitInstance&) = delete;

  OSStatus open();
  OSStatus close();
  bool isOpen() const { return record_.storage != nullptr || plugIn_ != nullptr; }
  const ComponentInstanceRecord& record() const { return record_; }
  const UnitRoad& road() const { return road_; }

  template <typename... Args>
  OSStatus call(SInt16 selector, Args... args) {
    if (road_.factory != nullptr) {
      return checkedCall(checks_, "the plug-in interface", [&] { return callMethod(plugIn_, selector, {toSlot(args)...}); });
    }
    return callEntry(road_.entry, record_.storage, selector, {toSlot(args)...}, checks_);
  }

  OSStatus version() { return call(kComponentVersionSelect); }
  OSStatus initialize() { return call(kAudioUnitInitializeSelect); }
  OSStatus uninitialize() { return call(kAudioUnitUninitializeSelect); }
  OSStatus reset() { return call(kAudioUnitResetSelect, kAudioUnitScope_Global, UInt32{0}); }

  OSStatus getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32* size,
                           Boolean* writable) {
    return call(kAudioUnitGetPropertyInfoSelect, id, scope, element, size, writable);
  }
  OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                       UInt32* size) {
    return call(kAudioUnitGetPropertySelect, id, scope, element, data, size);
  }
  OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                       UInt32 size) {
    return call(kAudioUnitSetPropertySelect, id, scope, element, data, size);
  }
  template <typename T>
  OSStatus get(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, T& value) {
    UInt32 size = sizeof(T);
    return getProperty(id, scope, element, &value, &size);
  }
  template <typename T>
  OSStatus set(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const T& value) {
    return setProperty(id, scope, element, &value, sizeof(T));
  }

  OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element, Float32* value) {
    return call(kAudioUnitGetParameterSelect, id, scope, element, value);
  }
  OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element, Float32 value,
                        UInt32 bufferOffset = 0) {
    return call(kAudioUnitSetParameterSelect, id, scope, element, value, bufferOffset);
  }
  OSStatus addPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon) {
    return call(kAudioUnitAddPropertyListenerSelect, id, proc, refCon);
  }
  OSStatus removePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc) {
    return call(kAudioUnitRemovePropertyListenerSelect, id, proc);
  }
  OSStatus removePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon) {
    return call(kAudioUnitRemovePropertyListenerWithUserDataSelect, id, proc, refCon);
  }
  OSStatus scheduleParameters(const AudioUnitParameterEvent* events, UInt32 count) {
    return call(kAudioUnitScheduleParametersSelect, events, count);
  }
  // Under the checks, the unit renders into guarded copies of the host's
  // buffers and may write nothing past their ends.
  OSStatus render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus, UInt32 frames,
                  AudioBufferList* data);

  // Both buses at once, as hosts usually do.
  OSStatus setFormat(const AudioStreamBasicDescription& format);
  OSStatus setInputCallback(AURenderCallback proc, void* refCon);

  // The saved state as a dictionary (plist_t) the caller frees, and back.
  OSStatus saveState(void** plist);
  OSStatus restoreState(void* plist);

 private:
  UnitRoad road_;
  PluginChecks checks_;
  ComponentInstanceRecord record_{nullptr};
  AudioComponentPlugInInterface* plugIn_ = nullptr;
  GuardedBuffers<unsigned char> guard_;
  // A render the unit is asked for from inside a render (its input callback)
  // goes unchecked: the guard serves one call at a time.
  bool rendering_ = false;
};

// Float PCM formats, packed, 32-bit.
AudioStreamBasicDescription floatFormat(Float64 rate, UInt32 channels, bool interleaved);

// A buffer list with its own storage, laid out for a format.
class OwnedBufferList {
 public:
  OwnedBufferList(const AudioStreamBasicDescription& format, UInt32 frames, bool withData = true);
  AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(listStorage_.data()); }
  // Sample `frame` of `channel`, wherever the layout keeps it.
  Float32& sample(UInt32 channel, UInt32 frame);
  // Buffers without storage, for the unit to fill in with its own.
  void clearPointers();
  std::vector<Float32>& storage() { return samples_; }

 private:
  bool interleaved_;
  UInt32 channels_;
  std::vector<Float32> samples_;
  std::vector<UInt64> listStorage_;
};

// .aupreset files: the saved-state dictionary as an XML property list.
bool writePresetFile(const std::string& path, void* plist);
void* readPresetFile(const std::string& path);
void freePlist(void* plist);

}  // namespace brimhost
