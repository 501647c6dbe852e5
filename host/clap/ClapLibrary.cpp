// ClapPlugin::load: the module opened by path, as hosts open it.

#include "ClapHost.h"
#include "PluginLibrary.h"

namespace brimhost {

std::unique_ptr<ClapPlugin> ClapPlugin::load(const std::string& path, uint32_t index, PluginChecks checks) {
  std::string why;
  void* library = openPluginLibrary(path, why);
  if (!library) throw ClapHostError(why);
  const auto* entry = static_cast<const clap_plugin_entry_t*>(findPluginSymbol(library, "clap_entry"));
  if (!entry) {
    closePluginLibrary(library);
    throw ClapHostError("not a CLAP plug-in: no clap_entry");
  }
  return start(library, &closePluginLibrary, entry, path, index, checks);
}

}  // namespace brimhost
