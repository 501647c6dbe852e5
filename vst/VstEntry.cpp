// The library's entry: the one exported function a host calls to get an
// instance (as "VSTPluginMain" and as "main").

#include <new>

#include "Brimvolerant.h"

#ifdef _WIN32
#define BRIM_EXPORT
#else
#define BRIM_EXPORT __attribute__((visibility("default")))
#endif

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
  try {
    return new Brimvolerant(audioMaster);
  } catch (...) {
    return nullptr;
  }
}

extern "C" BRIM_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) {
  if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  AudioEffect* effect = createEffectInstance(audioMaster);
  return effect ? effect->getAeffect() : nullptr;
}

#if defined(BRIM_VST_MODULE) && !defined(_WIN32)
// Older Linux hosts look for "main". The .def file gives the DLLs the same
// second name; here it is an alias of the very same function.
extern "C" BRIM_EXPORT AEffect* VSTCALLBACK brimVstMain(audioMasterCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#endif

