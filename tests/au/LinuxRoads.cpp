// The roads of the Linux build: the bundle folder's library, loaded as a host
// loads it, entered through its entry and through its factory.

#include "AuTestSupport.h"

namespace autest {

namespace {
const brimhost::AudioUnitLibrary& library() {
  static const brimhost::AudioUnitLibrary lib(BRIM_AU_BUNDLE, "BrimvolerantEntry", "BrimvolerantFactory");
  return lib;
}
}  // namespace

const std::vector<brimhost::UnitRoad>& roads() {
  static const std::vector<brimhost::UnitRoad> all = {{"Entry", library().entry(), nullptr},
                                                      {"Factory", nullptr, library().factory()}};
  return all;
}

std::string cfText(const void* string) {
  return string != nullptr ? static_cast<CFStringRef>(string)->utf8 : std::string();
}

}  // namespace autest
