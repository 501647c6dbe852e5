#pragma once
// What a VST3 module exports: GetPluginFactory everywhere, and the platform's
// pair of load and unload calls. The entries return C++ bool and use the
// platform's default convention; GetPluginFactory the interfaces' one.

#include "Vst3Interfaces.h"

// On Windows the module's .def file names the exports (undecorated on 32-bit).
#ifdef _WIN32
#define VST3_MODULE_EXPORT
#else
#define VST3_MODULE_EXPORT VST3_EXPORT
#endif

extern "C" {
VST3_MODULE_EXPORT vst3::IPluginFactory* VST3_CALL GetPluginFactory();
#if defined(_WIN32)
VST3_MODULE_EXPORT bool InitDll();
VST3_MODULE_EXPORT bool ExitDll();
#elif defined(__APPLE__)
// The argument is the bundle's CFBundleRef.
VST3_MODULE_EXPORT bool bundleEntry(void* bundle);
VST3_MODULE_EXPORT bool bundleExit();
#else
// The argument is the handle dlopen returned.
VST3_MODULE_EXPORT bool ModuleEntry(void* library);
VST3_MODULE_EXPORT bool ModuleExit();
#endif
}

namespace vst3 {
// The names a host looks up, per platform.
#if defined(_WIN32)
inline constexpr const char* kModuleEntryName = "InitDll";
inline constexpr const char* kModuleExitName = "ExitDll";
#elif defined(__APPLE__)
inline constexpr const char* kModuleEntryName = "bundleEntry";
inline constexpr const char* kModuleExitName = "bundleExit";
#else
inline constexpr const char* kModuleEntryName = "ModuleEntry";
inline constexpr const char* kModuleExitName = "ModuleExit";
#endif
}  // namespace vst3
