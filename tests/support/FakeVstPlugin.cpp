// Libraries that look like VST plug-ins in one way and fail in another, and
// plug-ins that load and run but misbehave in one way.

#include <cstring>

#include "AEffect.h"

#if defined(FAKE_NULL_ENTRY) || defined(FAKE_BAD_MAGIC) || defined(FAKE_MAIN_ONLY)
namespace {
AEffect* make(audioMasterCallback) {
#if defined(FAKE_NULL_ENTRY)
  return nullptr;
#else
  static AEffect record;
  std::memset(&record, 0, sizeof record);
  record.magic = 0x12345678;
  return &record;
#endif
}
}  // namespace
#endif

#if defined(FAKE_NULL_ENTRY) || defined(FAKE_BAD_MAGIC)
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
  return make(host);
}
#elif defined(FAKE_MAIN_ONLY)
// Only the old name, as the oldest plug-ins have it.
extern "C" __attribute__((visibility("default"))) AEffect* oldEntry(audioMasterCallback host) __asm__("main");
AEffect* oldEntry(audioMasterCallback host) { return make(host); }
#elif defined(FAKE_NO_ENTRY)
extern "C" __attribute__((visibility("default"))) int notAPlugin() { return 0; }
#endif

#if defined(FAKE_WRITES_PAST_END) || defined(FAKE_CHANGES_MODES) || defined(FAKE_DEPRECATED_WRITES)
// A stereo effect that passes its input through, with the one fault its
// variant names: what the host's checks must catch.
namespace {

VstIntPtr VSTCALLBACK dispatch(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

void VSTCALLBACK passThrough(AEffect*, float** inputs, float** outputs, VstInt32 frames) {
  for (int c = 0; c < 2; ++c) {
    for (VstInt32 i = 0; i < frames; ++i) outputs[c][i] = inputs[c][i];
  }
#if defined(FAKE_WRITES_PAST_END)
  if (frames > 0) outputs[1][frames] = 1.0f;
#endif
}

void VSTCALLBACK setParameter(AEffect*, VstInt32, float) {
#if defined(FAKE_CHANGES_MODES)
  // Flush-to-zero and denormals-are-zero, left on for the host.
  unsigned int mxcsr = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr |= 0x8040u;
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

float VSTCALLBACK getParameter(AEffect*, VstInt32) { return 0.0f; }

void VSTCALLBACK accumulate(AEffect*, float**, float** outputs, VstInt32 frames) {
#if defined(FAKE_DEPRECATED_WRITES)
  for (VstInt32 i = 0; i < frames; ++i) outputs[0][i] += 1.0f;
#else
  (void)outputs;
  (void)frames;
#endif
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback) {
  static AEffect record;
  std::memset(&record, 0, sizeof record);
  record.magic = kEffectMagic;
  record.dispatcher = &dispatch;
  record.process = &accumulate;
  record.setParameter = &setParameter;
  record.getParameter = &getParameter;
  record.numParams = 1;
  record.numInputs = 2;
  record.numOutputs = 2;
  record.flags = effFlagsCanReplacing;
  record.processReplacing = &passThrough;
  return &record;
}
#endif
