// The module's exports: GetPluginFactory, the one factory behind it, and the
// platform's load and unload calls.

#include <atomic>
#include <cstring>

#include "BrimvolerantIdentity.h"
#include "BrimvolerantVst3.h"
#include "Vst3Module.h"

namespace {

namespace id = brim::identity;
using namespace vst3;

// Goes into the sdkVersion field of the longer class records; the first class record has no call
// to fill it.
constexpr char kSdkVersion[] = "VST 3.7.14";

// Load calls not yet matched by an unload; hosts may load more than once.
std::atomic<int> loads{0};

bool enter() {
  loads.fetch_add(1);
  return true;
}

bool leave() {
  // The loop lowers the count only while it is positive, so an unload with no matching load
  // returns false and leaves it at 0. A failed exchange reloads count and tests it again. After a
  // successful one count still holds the old value: with loads at 1, this stores 0 and returns
  // true.
  int count = loads.load();
  while (count > 0 && !loads.compare_exchange_weak(count, count - 1)) {
  }
  return count > 0;
}

// ASCII into a zero-filled field of N units, char8 or char16.
template <typename Unit, size_t N>
void copy(Unit (&to)[N], const char* from) {
  size_t i = 0;
  // Stops one unit short of N, so at least one zero always follows the text: a longer string is
  // cut to N - 1 units.
  for (; from[i] != '\0' && i + 1 < N; ++i) to[i] = static_cast<Unit>(from[i]);
  for (; i < N; ++i) to[i] = 0;
}

// Works on each of the three class records because they share these field names; copy takes the
// unit type and length from the field itself.
template <typename Info>
void fillCommon(Info* info) {
  std::memset(info, 0, sizeof(*info));
  std::memcpy(info->cid, brimvst3::classId().bytes, 16);
  info->cardinality = kManyInstances;
  copy(info->category, kAudioEffectClass);
  copy(info->name, id::kProductName);
}

// Must run after fillCommon, whose memset clears the whole record and would wipe these fields.
template <typename Info>
void fillVersions(Info* info) {
  info->classFlags = 0;
  copy(info->subCategories, id::kVst3SubCategories);
  copy(info->vendor, id::kVendor);
  copy(info->version, id::kVersionString);
  copy(info->sdkVersion, kSdkVersion);
}

// The factory is static; its references are not counted.
tresult VST3_CALL factoryQuery(void* self, const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  // One pointer can answer all four IDs because the later factory versions only append slots to
  // the same table.
  if (sameUid(iid, kFUnknownIid) || sameUid(iid, kIPluginFactoryIid) || sameUid(iid, kIPluginFactory2Iid) ||
      sameUid(iid, kIPluginFactory3Iid)) {
    *obj = self;
    return kResultOk;
  }
  return kNoInterface;
}

uint32 VST3_CALL factoryAddRef(void*) { return 1; }
uint32 VST3_CALL factoryRelease(void*) { return 1; }

tresult VST3_CALL factoryInfo(void*, PFactoryInfo* info) {
  if (!info) return kInvalidArgument;
  std::memset(info, 0, sizeof(*info));
  copy(info->vendor, id::kVendor);
  copy(info->url, id::kHomepage);
  info->flags = kUnicode;
  return kResultOk;
}

int32 VST3_CALL countClasses(void*) { return 1; }

tresult VST3_CALL classInfo(void*, int32 index, PClassInfo* info) {
  // countClasses reports one class, so 0 is the only valid index.
  if (index != 0 || !info) return kInvalidArgument;
  fillCommon(info);
  return kResultOk;
}

tresult VST3_CALL classInfo2(void*, int32 index, PClassInfo2* info) {
  if (index != 0 || !info) return kInvalidArgument;
  fillCommon(info);
  fillVersions(info);
  return kResultOk;
}

tresult VST3_CALL classInfoUnicode(void*, int32 index, PClassInfoW* info) {
  if (index != 0 || !info) return kInvalidArgument;
  fillCommon(info);
  fillVersions(info);
  return kResultOk;
}

tresult VST3_CALL createInstance(void*, FIDString cid, FIDString iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!cid || !iid) return kInvalidArgument;
  if (!sameUid(cid, brimvst3::classId())) return kNoInterface;
  brimvst3::BrimvolerantVst3* plugin = brimvst3::BrimvolerantVst3::create();
  if (!plugin) return kOutOfMemory;
  *obj = plugin->queryInterface(iid);
  // create and a successful queryInterface each hold a reference; this drops the first, leaving
  // the caller with one. If the interface is unknown, it drops the only reference and *obj stays
  // null.
  plugin->release();
  return *obj ? kResultOk : kNoInterface;
}

tresult VST3_CALL setHostContext(void*, FUnknown*) { return kResultOk; }

// Filled by position, so the entries follow the slot order of IPluginFactory3Vtbl: createInstance
// comes before classInfo2.
const IPluginFactory3Vtbl kFactoryTable = {factoryQuery, factoryAddRef,   factoryRelease,  factoryInfo,
                                           countClasses, classInfo,       createInstance, classInfo2,
                                           classInfoUnicode, setHostContext};
IPluginFactory factory = {&kFactoryTable};

}  // namespace

extern "C" {

// Callers share one static object, so the pointer needs no release and does not depend on the load
// count.
IPluginFactory* VST3_CALL GetPluginFactory() { return &factory; }

#if defined(_WIN32)
bool InitDll() { return enter(); }
bool ExitDll() { return leave(); }
#elif defined(__APPLE__)
bool bundleEntry(void*) { return enter(); }
bool bundleExit() { return leave(); }
#else
bool ModuleEntry(void*) { return enter(); }
bool ModuleExit() { return leave(); }
#endif
}
