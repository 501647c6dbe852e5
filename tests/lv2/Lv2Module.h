/*
 * Loads the LV2 binary on first use, asks it for its descriptors, and wraps the life of one
 * instance. Building an Instance instantiates and activates descriptor 0; ports are then
 * connected, run processes a block through them, and destruction deactivates and cleans up. The
 * loaded module is shared by all instances and stays loaded until the process ends.
 */
#pragma once
// The LV2 module loaded as a host loads it, and one instance of it driven
// through its descriptor.

#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lv2test {

inline const LV2_Descriptor* moduleDescriptor(uint32_t index) {
  // Set up once; if loading throws, the next call tries again.
  static void* module = [] {
    void* handle = dlopen(BRIM_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    return handle;
  }();
  auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
  if (!entry) throw std::runtime_error("no lv2_descriptor");
  return entry(index);
}

class Instance {
 public:
  explicit Instance(double rate) : descriptor_(moduleDescriptor(0)) {
    const LV2_Feature* const none[] = {nullptr};
    handle_ = descriptor_->instantiate(descriptor_, rate, BRIM_LV2_BUNDLE "/", none);
    // A constructor that throws never runs the destructor, so cleanup is not called on a null
    // handle.
    if (!handle_) throw std::runtime_error("instantiate failed");
    descriptor_->activate(handle_);
  }
  ~Instance() {
    descriptor_->deactivate(handle_);
    descriptor_->cleanup(handle_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void connect(uint32_t port, void* data) { descriptor_->connect_port(handle_, port, data); }
  void connectAll(const float* inL, const float* inR, float* outL, float* outR, float* distance) {
    connect(0, const_cast<float*>(inL));
    connect(1, const_cast<float*>(inR));
    connect(2, outL);
    connect(3, outR);
    connect(4, distance);
  }
  void run(uint32_t frames) { descriptor_->run(handle_, frames); }
  void activate() { descriptor_->activate(handle_); }
  void deactivate() { descriptor_->deactivate(handle_); }

 private:
  const LV2_Descriptor* descriptor_;
  LV2_Handle handle_ = nullptr;
};

}  // namespace lv2test
