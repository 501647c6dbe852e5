// The roads of a macOS slice: the exports of the image the loader mapped.

#include "AuTestSupport.h"
#include "MacSystem.h"
#include "TestCoreFoundation.h"

namespace autest {

const std::vector<brimhost::UnitRoad>& roads() {
  static const std::vector<brimhost::UnitRoad> all = [] {
    const macho::Image& image = macsystem::slice(BRIM_MACOS_BUNDLE_BINARY);
    const auto entry = reinterpret_cast<ComponentEntryFunction>(image.symbol("_BrimvolerantEntry"));
    const auto factory = reinterpret_cast<AudioComponentFactoryFunction>(image.symbol("_BrimvolerantFactory"));
    if (entry == nullptr || factory == nullptr) throw macho::LoadError("the slice lacks its entries");
    return std::vector<brimhost::UnitRoad>{{"Entry", entry, nullptr}, {"Factory", nullptr, factory}};
  }();
  return all;
}

std::string cfText(const void* string) { return testcf::text(string); }

}  // namespace autest
