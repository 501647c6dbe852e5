#pragma once
// The VST 2.4 face of the plug-in: one control, "Distnce", over a stereo
// engine running at 44100 Hz.

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "AudioEffectX.h"
#include "DistanceEngine.h"

class Brimvolerant : public AudioEffectX {
 public:
  explicit Brimvolerant(audioMasterCallback audioMaster);
  ~Brimvolerant() override;

  void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;

  void setParameter(VstInt32 index, float value) override;
  float getParameter(VstInt32 index) override;

  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  void getParameterLabel(VstInt32 index, char* label) override;
  void getParameterDisplay(VstInt32 index, char* text) override;
  void getParameterName(VstInt32 index, char* text) override;

  VstInt32 getChunk(void** data, bool isPreset) override;
  VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  VstInt32 getVendorVersion() override;
  VstInt32 canDo(char* text) override;
  VstInt32 getPlugCategory() override;

 private:
  char programName[kVstMaxProgNameLen + 1] = {};
  // Looked up by string_view, so a host's text costs no allocation.
  std::set<std::string, std::less<>> canDoStrings;
  // Written from a host's UI thread while audio runs.
  std::atomic<float> distance;
  static_assert(std::atomic<float>::is_always_lock_free);
  brimvolerant::StereoEngine engine;
  // The one block every getChunk hands out, valid until the instance closes:
  // saving allocates nothing, and two threads saving at once write the same
  // four bytes whole (atomically), never a block the other just freed.
  alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t chunkBlock = 0;
};
