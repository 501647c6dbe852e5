// The parts of the host that touch the system: loading a bundle's Linux
// library, and .aupreset files through libplist.

#include <dlfcn.h>
#include <plist/plist.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "AudioUnitHost.h"

namespace brimhost {

// Strips trailing slashes before cutting at the last slash, since otherwise the stem would come
// out empty. For "/x/Foo.component/" the name becomes "/x/Foo.component", the stem "Foo", and the
// result "/x/Foo.component/Contents/Linux/Foo.so". A path of just "/" keeps its slash because of
// the size test.
std::string AudioUnitLibrary::libraryPath(const std::string& bundle) {
  std::string name = bundle;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.find_last_of('/');
  std::string stem = slash == std::string::npos ? name : name.substr(slash + 1);
  if (const size_t dot = stem.rfind(".component"); dot != std::string::npos) stem.resize(dot);
  return name + "/Contents/Linux/" + stem + ".so";
}

AudioUnitLibrary::AudioUnitLibrary(const std::string& bundle, const std::string& entryName,
                                   const std::string& factoryName) {
  const std::string path = libraryPath(bundle);
  // Never unmapped, as most hosts keep plug-ins: the library's own runtime
  // keeps one allocation for its whole life that only unmapping would orphan.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // RTLD_NOW resolves the library's symbols during the load, so an unresolved one shows up here
  // and not in the middle of a later call.
  if (handle_ == nullptr) {
    throw std::runtime_error("cannot load " + path + ": " + dlerror());
  }
  entry_ = reinterpret_cast<ComponentEntryFunction>(dlsym(handle_, entryName.c_str()));
  if (entry_ == nullptr) {
    // A constructor that throws never gets its destructor run, so the handle has to be given back
    // by hand.
    dlclose(handle_);
    throw std::runtime_error(path + " exports no " + entryName);
  }
  if (!factoryName.empty()) {
    factory_ = reinterpret_cast<AudioComponentFactoryFunction>(dlsym(handle_, factoryName.c_str()));
    if (factory_ == nullptr) {
      dlclose(handle_);
      throw std::runtime_error(path + " exports no " + factoryName);
    }
  }
}

// With RTLD_NODELETE this drops the reference but leaves the code mapped.
AudioUnitLibrary::~AudioUnitLibrary() { dlclose(handle_); }

bool writePresetFile(const std::string& path, void* plist) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(static_cast<plist_t>(plist), &xml, &length);
  // xml starts null, so a conversion that produced nothing is caught before a file is created or
  // truncated.
  if (xml == nullptr) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(xml, length);
  plist_to_xml_free(xml);
  // A path that could not be opened leaves the stream failed, which makes this false.
  return static_cast<bool>(out);
}

// Null stands for both a file that cannot be opened and text that yields no property list.
// Otherwise the caller owns the result and gives it to freePlist.
void* readPresetFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plist_t plist = nullptr;
  plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &plist);
  return plist;
}

void freePlist(void* plist) {
  if (plist != nullptr) plist_free(static_cast<plist_t>(plist));
}

}  // namespace brimhost
