#pragma once
// Loads a VST 2.4 plug-in library the way a host does and drives one instance
// of it through its AEffect record.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AEffect.h"
#include "PluginChecks.h"

namespace brimhost {

struct VstHostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class VstPlugin {
 public:
  // Loads the library, looks up "VSTPluginMain" (then "main"), calls it with a
  // callback that answers audioMasterVersion with 2400 and everything else
  // with 0, and checks the magic. Throws VstHostError with a one-line reason.
  // Every later call runs under `checks` (PluginChecks.h), which throw
  // PluginCheckError when the plug-in misbehaves.
  static std::unique_ptr<VstPlugin> load(const std::string& path, PluginChecks checks = PluginChecks::Full);

  VstPlugin(const VstPlugin&) = delete;
  VstPlugin& operator=(const VstPlugin&) = delete;
  ~VstPlugin();  // effClose, then unload the library

  AEffect* effect();
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);
  void setSampleRate(float rate);
  void setBlockSize(int32_t frames);
  void resume();
  void suspend();
  void setParameter(int32_t index, float value);
  float getParameter(int32_t index);
  std::vector<uint8_t> getChunk(bool preset = false);
  intptr_t setChunk(const void* data, int32_t size, bool preset = false);
  void processReplacing(float** inputs, float** outputs, int32_t frames);
  void processDoubleReplacing(double** inputs, double** outputs, int32_t frames);
  // The deprecated accumulating entry; under the checks it must leave every
  // buffer as it was.
  void process(float** inputs, float** outputs, int32_t frames);

 private:
  VstPlugin(void* library, AEffect* effect, PluginChecks checks);

  void* library_;
  AEffect* effect_;
  PluginChecks checks_;
  GuardedBuffers<float> guard32_;
  GuardedBuffers<double> guard64_;
};

// The callback every VstPlugin hands to its plug-in.
VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                   void* ptr, float opt);

}  // namespace brimhost
