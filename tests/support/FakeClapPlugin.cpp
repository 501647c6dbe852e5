// Modules that are not quite the plug-in, for the host library's refusals and
// checks: no entry, an entry of a pre-1.0 version, and plug-ins whose process
// changes the floating-point modes, writes past its buffers or into its inputs.

#include <cstring>

#include "ClapProcess.h"

#if !defined(FAKE_NO_ENTRY)
namespace {

const char* const kFeatures[] = {nullptr};
const clap_plugin_descriptor_t kDescriptor = {CLAP_VERSION, "test.fake", "Fake", "", "", "", "", "1", "", kFeatures};

int32_t CLAP_ABI fakeProcess(const clap_plugin_t*, const clap_process_t* process) {
  float** out = process->audio_outputs[0].data32;
  float** in = process->audio_inputs[0].data32;
  const uint32_t n = process->frames_count;
#if defined(FAKE_MODES)
  unsigned int mxcsr = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr |= 0x8040u;  // flush to zero, denormals are zero
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#elif defined(FAKE_OVERRUN)
  out[1][n] = 1.0f;
#elif defined(FAKE_WRITES_INPUT)
  in[0][0] = 1.0f;
#endif
  for (int c = 0; c < 2; ++c) std::memcpy(out[c], in[c], n * sizeof(float));
  return CLAP_PROCESS_CONTINUE;
}

bool CLAP_ABI yes(const clap_plugin_t*) { return true; }
void CLAP_ABI nothing(const clap_plugin_t*) {}
bool CLAP_ABI activate(const clap_plugin_t*, double, uint32_t, uint32_t) { return true; }
const void* CLAP_ABI noExtension(const clap_plugin_t*, const char*) { return nullptr; }

const clap_plugin_t kPlugin = {&kDescriptor, nullptr, yes,        nothing,     activate,   nothing,
                               yes,          nothing, nothing,    fakeProcess, noExtension, nothing};

uint32_t CLAP_ABI count(const clap_plugin_factory_t*) { return 1; }
const clap_plugin_descriptor_t* CLAP_ABI describe(const clap_plugin_factory_t*, uint32_t) { return &kDescriptor; }
const clap_plugin_t* CLAP_ABI create(const clap_plugin_factory_t*, const clap_host_t*, const char*) {
  return &kPlugin;
}
const clap_plugin_factory_t kFactory = {count, describe, create};

bool CLAP_ABI init(const char*) { return true; }
void CLAP_ABI deinit() {}
const void* CLAP_ABI factory(const char*) { return &kFactory; }

}  // namespace

#if defined(FAKE_OLD_VERSION)
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {{0, 9, 0}, init, deinit, factory};
#else
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION, init, deinit, factory};
#endif
#endif
