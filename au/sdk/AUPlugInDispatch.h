#pragma once
// The road current macOS hosts take into a unit: the factory function named
// in the bundle's Info.plist, the plug-in interface it returns, and one method
// per selector found through Lookup. Each method packs its arguments into the
// parameter block the component entry reads and calls that entry, so both
// roads reach the same dispatch and the same object.

#include <new>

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

  static AudioComponentMethod Lookup(SInt16 selector) {
    switch (selector) {
      case kAudioUnitInitializeSelect:
        return method(&Initialize);
      case kAudioUnitUninitializeSelect:
        return method(&Uninitialize);
      case kAudioUnitGetPropertyInfoSelect:
        return method(&GetPropertyInfo);
      case kAudioUnitGetPropertySelect:
        return method(&GetProperty);
      case kAudioUnitSetPropertySelect:
        return method(&SetProperty);
      case kAudioUnitGetParameterSelect:
        return method(&GetParameter);
      case kAudioUnitSetParameterSelect:
        return method(&SetParameter);
      case kAudioUnitResetSelect:
        return method(&Reset);
      case kAudioUnitRenderSelect:
        return method(&Render);
      case kAudioUnitScheduleParametersSelect:
        return method(&ScheduleParameters);
      default:
        return nullptr;
    }
  }

 private:
  template <typename F>
  static AudioComponentMethod method(F function) {
    return reinterpret_cast<AudioComponentMethod>(function);
  }

  static AUPlugInRecord* recordOf(void* self) { return reinterpret_cast<AUPlugInRecord*>(self); }

  template <typename... Args>
  static OSStatus call(void* self, SInt16 selector, Args... args) {
    if (self == nullptr) return paramErr;
    const intptr_t slots[sizeof...(Args) + 1] = {ComponentSlot(args)..., 0};
    ComponentParameterBlock<sizeof...(Args)> block(selector, slots, sizeof...(Args));
    return Entry(block.get(), recordOf(self)->instance.storage);
  }

  static OSStatus Open(void* self, AudioComponentInstance) {
    if (self == nullptr) return paramErr;
    AUPlugInRecord* record = recordOf(self);
    // A second Open would orphan the first unit.
    if (record->instance.storage != nullptr) return kAudioUnitErr_Initialized;
    return call(self, kComponentOpenSelect, &record->instance);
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
  static OSStatus ScheduleParameters(void* self, const AudioUnitParameterEvent* events, UInt32 count) {
    return call(self, kAudioUnitScheduleParametersSelect, events, count);
  }
};
