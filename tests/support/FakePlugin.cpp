// Libraries that look like VST plug-ins in one way and fail in another.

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
#else
extern "C" __attribute__((visibility("default"))) int notAPlugin() { return 0; }
#endif
