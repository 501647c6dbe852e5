#pragma once
// The road current macOS hosts take into a unit: the factory function named
// in the bundle's Info.plist, the plug-in interface it returns, and one method
// per selector found through Lookup. Each method packs its arguments into the
// parameter block the component entry reads and calls that entry, so both
// roads reach the same dispatch and the same object.

#include <cstddef>
#include <new>
#include <utility>

#include "AUSelectors.h"
#include "ComponentBase.h"

// The host's `self`: the interface first, then the instance record whose
// storage holds the unit (the host's own AudioComponentInstance is opaque and
// never written).
struct AUPlugInRecord {
  AudioComponentPlugInInterface interface;
  ComponentInstanceRecord instance;
};

template <ComponentEntryFunction Entry>
class AUPlugInFactory {
 public:
  // Null when there is no memory for the record; the unit itself is made at Open.
  static AudioComponentPlugInInterface* Factory(const AudioComponentDescription*) {
    auto* record = new (std::nothrow) AUPlugInRecord{{&Open, &Close, &Lookup, nullptr}, {nullptr}};
    return record != nullptr ? &record->interface : nullptr;
  }

  // A method for every selector of kAUUnitSelectors, and null for the rest.
  static AudioComponentMethod Lookup(SInt16 selector) {
    return lookupIn(selector, std::make_index_sequence<kAUUnitSelectors.size()>{});
  }

 private:
  template <typename F>
  static AudioComponentMethod method(F function) {
    return reinterpret_cast<AudioComponentMethod>(function);
  }

  template <size_t... I>
  static AudioComponentMethod lookupIn(SInt16 selector, std::index_sequence<I...>) {
    AudioComponentMethod found = nullptr;
    static_cast<void>(((selector == kAUUnitSelectors[I] && (found = methodFor<kAUUnitSelectors[I]>(), true)) || ...));
    return found;
  }

  // A selector added to the list without a method here fails to compile.
  template <SInt16 S>
  static AudioComponentMethod methodFor() {
    if constexpr (S == kAudioUnitInitializeSelect) return method(&Initialize);
    else if constexpr (S == kAudioUnitUninitializeSelect) return method(&Uninitialize);
    else if constexpr (S == kAudioUnitGetPropertyInfoSelect) return method(&GetPropertyInfo);
    else if constexpr (S == kAudioUnitGetPropertySelect) return method(&GetProperty);
    else if constexpr (S == kAudioUnitSetPropertySelect) return method(&SetProperty);
    else if constexpr (S == kAudioUnitGetParameterSelect) return method(&GetParameter);
    else if constexpr (S == kAudioUnitSetParameterSelect) return method(&SetParameter);
    else if constexpr (S == kAudioUnitResetSelect) return method(&Reset);
    else if constexpr (S == kAudioUnitAddPropertyListenerSelect) return method(&AddPropertyListener);
    else if constexpr (S == kAudioUnitRemovePropertyListenerSelect) return method(&RemovePropertyListener);
    else if constexpr (S == kAudioUnitRemovePropertyListenerWithUserDataSelect) {
      return method(&RemovePropertyListenerWithUserData);
    } else if constexpr (S == kAudioUnitRenderSelect) return method(&Render);
    else if constexpr (S == kAudioUnitAddRenderNotifySelect) return method(&AddRenderNotify);
    else if constexpr (S == kAudioUnitRemoveRenderNotifySelect) return method(&RemoveRenderNotify);
    else if constexpr (S == kAudioUnitScheduleParametersSelect) return method(&ScheduleParameters);
    else static_assert(S != S, "a selector of kAUUnitSelectors without a method");
  }

  static AUPlugInRecord* recordOf(void* self) { return reinterpret_cast<AUPlugInRecord*>(self); }

  template <typename... Args>
  static OSStatus call(void* self, SInt16 selector, Args... args) {
    if (self == nullptr) return paramErr;
    const intptr_t slots[sizeof...(Args) + 1] = {ComponentSlot(args)..., 0};
    ComponentParameterBlock<sizeof...(Args)> block(selector, slots, sizeof...(Args));
    return Entry(block.get(), recordOf(self)->instance.storage);
  }

  static OSStatus Open(void* self, AudioComponentInstance instance) {
    if (self == nullptr) return paramErr;
    AUPlugInRecord* record = recordOf(self);
    // A second Open would orphan the first unit.
    if (record->instance.storage != nullptr) return kAudioUnitErr_Initialized;
    return call(self, kComponentOpenSelect, &record->instance, instance);
  }

  // Ends the unit and the record: the host forgets `self` after this.
  static OSStatus Close(void* self) {
    if (self == nullptr) return paramErr;
    AUPlugInRecord* record = recordOf(self);
    OSStatus status = noErr;
    if (record->instance.storage != nullptr) {
      status = call(self, kComponentCloseSelect, &record->instance);
    }
    delete record;
    return status;
  }

  static OSStatus Initialize(void* self) { return call(self, kAudioUnitInitializeSelect); }
  static OSStatus Uninitialize(void* self) { return call(self, kAudioUnitUninitializeSelect); }
  static OSStatus GetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                  UInt32* outDataSize, Boolean* outWritable) {
    return call(self, kAudioUnitGetPropertyInfoSelect, id, scope, element, outDataSize, outWritable);
  }
  static OSStatus GetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              void* outData, UInt32* ioDataSize) {
    return call(self, kAudioUnitGetPropertySelect, id, scope, element, outData, ioDataSize);
  }
  static OSStatus SetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* inData, UInt32 inDataSize) {
    return call(self, kAudioUnitSetPropertySelect, id, scope, element, inData, inDataSize);
  }
  static OSStatus GetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue* outValue) {
    return call(self, kAudioUnitGetParameterSelect, id, scope, element, outValue);
  }
  static OSStatus SetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue value, UInt32 bufferOffset) {
    return call(self, kAudioUnitSetParameterSelect, id, scope, element, value, bufferOffset);
  }
  static OSStatus Reset(void* self, AudioUnitScope scope, AudioUnitElement element) {
    return call(self, kAudioUnitResetSelect, scope, element);
  }
  static OSStatus Render(void* self, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                         UInt32 outputBus, UInt32 frames, AudioBufferList* ioData) {
    return call(self, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp, outputBus, frames, ioData);
  }
  static OSStatus AddPropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                      void* refCon) {
    return call(self, kAudioUnitAddPropertyListenerSelect, id, proc, refCon);
  }
  static OSStatus RemovePropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc) {
    return call(self, kAudioUnitRemovePropertyListenerSelect, id, proc);
  }
  static OSStatus RemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc, void* refCon) {
    return call(self, kAudioUnitRemovePropertyListenerWithUserDataSelect, id, proc, refCon);
  }
  static OSStatus AddRenderNotify(void* self, AURenderCallback proc, void* refCon) {
    return call(self, kAudioUnitAddRenderNotifySelect, proc, refCon);
  }
  static OSStatus RemoveRenderNotify(void* self, AURenderCallback proc, void* refCon) {
    return call(self, kAudioUnitRemoveRenderNotifySelect, proc, refCon);
  }
  static OSStatus ScheduleParameters(void* self, const AudioUnitParameterEvent* events, UInt32 count) {
    return call(self, kAudioUnitScheduleParametersSelect, events, count);
  }
};
