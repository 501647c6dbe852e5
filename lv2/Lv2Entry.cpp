// The library's one export: the descriptor table an LV2 host asks for.

#include <lv2/core/lv2.h>

#include <new>

#include "Brimvolerant.h"
#include "BrimvolerantIdentity.h"

namespace {

using brimlv2::Brimvolerant;

// Adapts an LV2 host's C callbacks to a Brimvolerant object. The handle that instantiate returns
// is the object itself; connectPort, activate and run cast it back and do nothing when it is null.
// The object lives until cleanup deletes it.
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const*) {
  // With nothrow, a failed allocation returns null, LV2's sign for a failed instantiation, instead
  // of throwing bad_alloc into C code.
  return new (std::nothrow) Brimvolerant(sampleRate);
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) {
  if (instance) static_cast<Brimvolerant*>(instance)->connect(port, data);
}

void activate(LV2_Handle instance) {
  if (instance) static_cast<Brimvolerant*>(instance)->activate();
}

void run(LV2_Handle instance, uint32_t frames) {
  if (instance) static_cast<Brimvolerant*>(instance)->run(frames);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle instance) { delete static_cast<Brimvolerant*>(instance); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {brim::identity::kLv2Uri,
                                    instantiate,
                                    connectPort,
                                    activate,
                                    run,
                                    deactivate,
                                    cleanup,
                                    extensionData};

}  // namespace

// LV2_SYMBOL_EXPORT holds the extern "C" already.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  // Hosts count up from 0 until they get null, so null for index 1 ends the list.
  return index == 0 ? &kDescriptor : nullptr;
}
