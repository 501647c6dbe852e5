// The module's one export, clap_entry, and the plug-in factory behind it.

#include <atomic>
#include <cstring>
#include <new>

#include "BrimvolerantClap.h"

namespace {

// init and deinit may come in pairs more than once; the factory is there
// while at least one init is outstanding.
std::atomic<int> initCount{0};

uint32_t CLAP_ABI factoryCount(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* CLAP_ABI factoryDescriptor(const clap_plugin_factory_t*, uint32_t index) {
  return index == 0 ? &brimclap::descriptor() : nullptr;
}

const clap_plugin_t* CLAP_ABI factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host,
                                            const char* pluginId) {
  if (!host || !clap_version_is_compatible(host->clap_version) || !pluginId ||
      std::strcmp(pluginId, brimclap::descriptor().id) != 0) {
    return nullptr;
  }
  auto* plugin = new (std::nothrow) brimclap::BrimvolerantClap(host);
  return plugin ? plugin->plugin() : nullptr;
}

const clap_plugin_factory_t kFactory = {factoryCount, factoryDescriptor, factoryCreate};

bool CLAP_ABI entryInit(const char*) {
  initCount.fetch_add(1);
  return true;
}

void CLAP_ABI entryDeinit() {
  int count = initCount.load();
  while (count > 0 && !initCount.compare_exchange_weak(count, count - 1)) {
  }
}

const void* CLAP_ABI entryGetFactory(const char* factoryId) {
  if (initCount.load() <= 0 || !factoryId || std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
  return &kFactory;
}

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION, entryInit, entryDeinit,
                                                               entryGetFactory};
