#pragma once
// The component layer under every unit: the instance it was opened for, the
// process-wide open lock, and the entry that turns a host's parameter block
// into calls on the unit object and every exception into a status.

#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>

#include "CoreAudioTypes.h"

// Argument slots of a parameter block, read without trusting its layout
// beyond what the host said it sent.
class ComponentArguments {
 public:
  explicit ComponentArguments(const ComponentParameters* params) : params_(params) {}

  bool has(unsigned count) const {
    return params_ != nullptr && params_->paramSize >= count * sizeof(intptr_t);
  }
  intptr_t slot(unsigned i) const {
    intptr_t value = 0;
    std::memcpy(&value, slots() + i * sizeof(intptr_t), sizeof(value));
    return value;
  }
  UInt32 u32(unsigned i) const { return static_cast<UInt32>(slot(i)); }
  SInt16 s16(unsigned i) const { return static_cast<SInt16>(slot(i)); }
  template <typename T>
  T* ptr(unsigned i) const {
    return reinterpret_cast<T*>(slot(i));
  }
  // The low four bytes of the slot, wherever the platform keeps them.
  Float32 f32(unsigned i) const {
    Float32 value = 0.0f;
    const intptr_t raw = slot(i);
    const auto low = static_cast<uint32_t>(static_cast<uintptr_t>(raw));
    std::memcpy(&value, &low, sizeof(value));
    return value;
  }

 private:
  const unsigned char* slots() const {
    return reinterpret_cast<const unsigned char*>(params_) + offsetof(ComponentParameters, params);
  }
  const ComponentParameters* params_;
};

// One argument as a slot carries it: integers widened (UInt32 zero-extended,
// signed types sign-extended), pointers as they are, a Float32 in the low four
// bytes.
template <typename T>
intptr_t ComponentSlot(T value) {
  if constexpr (std::is_same_v<T, Float32>) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return static_cast<intptr_t>(static_cast<uintptr_t>(bits));
  } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
    return reinterpret_cast<intptr_t>(value);
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<intptr_t>(value);
  } else {
    return static_cast<intptr_t>(static_cast<uintptr_t>(value));
  }
}

// A parameter block with room for `Slots` arguments, laid out as an entry
// reads it.
template <unsigned Slots>
class ComponentParameterBlock {
 public:
  ComponentParameterBlock(SInt16 selector, const intptr_t* slots, unsigned count) {
    auto* params = get();
    params->flags = 0;
    params->paramSize = static_cast<UInt8>(count * sizeof(intptr_t));
    params->what = selector;
    if (count != 0) {
      std::memcpy(bytes_ + offsetof(ComponentParameters, params), slots, count * sizeof(intptr_t));
    }
  }
  ComponentParameters* get() { return reinterpret_cast<ComponentParameters*>(bytes_); }

 private:
  alignas(ComponentParameters) unsigned char bytes_[offsetof(ComponentParameters, params) +
                                                    sizeof(intptr_t) * (Slots == 0 ? 1 : Slots)] = {};
};

void SetComponentInstanceStorage(ComponentInstance instance, void* storage);

class ComponentBase {
 public:
  explicit ComponentBase(ComponentInstance instance) : instance_(instance) {}
  virtual ~ComponentBase() = default;
  ComponentBase(const ComponentBase&) = delete;
  ComponentBase& operator=(const ComponentBase&) = delete;

  virtual void PostConstructor() {}
  virtual void PreDestructor() {}
  virtual OSStatus Version() { return 0; }

  ComponentInstance GetComponentInstance() const { return instance_; }
  // The instance the host knows the unit by, which its listeners are given:
  // the Component Manager's record, or what the factory's Open was handed.
  AudioComponentInstance GetAudioUnit() const { return audioUnit_; }
  void SetAudioUnit(AudioComponentInstance unit) { audioUnit_ = unit; }

  // Held from before a unit is constructed until its storage is set, so that
  // opens never overlap.
  static std::mutex sComponentOpenMutex;

 private:
  ComponentInstance instance_;
  AudioComponentInstance audioUnit_ = instance_;
};

class ComponentInitLocker {
 public:
  ComponentInitLocker() { ComponentBase::sComponentOpenMutex.lock(); }
  ~ComponentInitLocker() { ComponentBase::sComponentOpenMutex.unlock(); }
  ComponentInitLocker(const ComponentInitLocker&) = delete;
  ComponentInitLocker& operator=(const ComponentInitLocker&) = delete;
};

template <class Unit>
class ComponentEntryPoint {
 public:
  static OSStatus Dispatch(ComponentParameters* params, void* storage) {
    try {
      if (params == nullptr) {
        return paramErr;
      }
      if (params->what == kComponentOpenSelect) {
        return Open(params);
      }
      return Unit::ComponentEntryDispatch(params, static_cast<Unit*>(storage));
    } catch (const std::bad_alloc&) {
      return memFullErr;
    } catch (OSStatus status) {
      return status;
    } catch (SInt16 status) {
      return static_cast<OSStatus>(status);
    } catch (...) {
      return -1;
    }
  }

 private:
  static OSStatus Open(ComponentParameters* params) {
    const ComponentArguments args(params);
    if (!args.has(1)) {
      return paramErr;
    }
    const auto instance = args.ptr<ComponentInstanceRecord>(0);
    if (instance == nullptr) {
      return paramErr;
    }
    ComponentInitLocker lock;
    // A failing constructor frees the memory itself; a failing PostConstructor
    // must not leave the object behind either.
    auto* unit = new Unit(instance);
    try {
      if constexpr (requires { Unit::kComponentDescription; }) {
        unit->SetComponentDescription(Unit::kComponentDescription);
      }
      // The factory's Open passes the host's own instance as a second slot.
      if (args.has(2) && args.ptr<void>(1) != nullptr) unit->SetAudioUnit(args.ptr<void>(1));
      unit->PostConstructor();
    } catch (...) {
      delete unit;
      throw;
    }
    SetComponentInstanceStorage(instance, unit);
    return noErr;
  }
};
