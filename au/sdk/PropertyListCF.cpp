/*
 * Implements the property-list builder and reader on CoreFoundation. Each setter creates a value
 * and passes it to setOwned, which stores it and drops the creator's reference, leaving the
 * dictionary as owner. The builder owns that dictionary until release() hands it over. The reader
 * borrows its dictionary and looks values up through valueOf, which also checks their type. Check
 * isDictionary() before the other accessors, because they pass the handle to CFDictionaryGetValue
 * as it is.
 */
#include <CoreFoundation/CoreFoundation.h>

#include <memory>

#include "PropertyList.h"

namespace ausdk {

namespace {

// A CFString made for a key or value and released at the end of the scope.
struct OwnedString {
  // The result is null if the bytes are not valid UTF-8, so users test ref first.
  explicit OwnedString(const char* utf8)
      : ref(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8)) {}
  ~OwnedString() {
    if (ref != nullptr) CFRelease(ref);
  }
  OwnedString(const OwnedString&) = delete;
  OwnedString& operator=(const OwnedString&) = delete;
  CFStringRef ref;
};

// The dictionary keeps its own reference to key and value; ours go at once.
void setOwned(void* dict, const char* key, CFTypeRef value) {
  // A null value means its creation failed; there is nothing to store or release.
  if (value == nullptr) return;
  const OwnedString cfKey(key);
  if (cfKey.ref != nullptr && dict != nullptr) {
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(dict), cfKey.ref, value);
  }
  // Runs even when the key or dictionary is missing, otherwise the value would leak.
  CFRelease(value);
}

// The value under `key` when it has the type `typeID`; borrowed, not owned.
CFTypeRef valueOf(const void* dict, const char* key, CFTypeID typeID) {
  const OwnedString cfKey(key);
  if (cfKey.ref == nullptr) return nullptr;
  CFTypeRef value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(dict), cfKey.ref);
  // The type check is what makes the callers' casts to CFNumberRef, CFDataRef and CFStringRef
  // valid.
  return value != nullptr && CFGetTypeID(value) == typeID ? value : nullptr;
}

}  // namespace

// These callbacks retain what is stored and compare keys by content, so a newly made key string
// finds an entry by its text. Capacity 0 sets no limit.
PropertyListBuilder::PropertyListBuilder()
    : dict_(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks)) {}

PropertyListBuilder::~PropertyListBuilder() {
  if (dict_ != nullptr) CFRelease(dict_);
}

void PropertyListBuilder::setInteger(const char* key, int64_t value) {
  // Four-character codes and the version fit the 32-bit number hosts write.
  if (value >= INT32_MIN && value <= INT32_MAX) {
    // For example 'lpcm' is 1819304813, below the limit of 2147483647; 2147483648 would take the
    // 64-bit branch.
    const auto narrow = static_cast<int32_t>(value);
    setOwned(dict_, key, CFNumberCreate(nullptr, kCFNumberSInt32Type, &narrow));
  } else {
    setOwned(dict_, key, CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
  }
}

void PropertyListBuilder::setData(const char* key, const unsigned char* bytes, size_t size) {
  setOwned(dict_, key, CFDataCreate(nullptr, bytes, static_cast<CFIndex>(size)));
}

void PropertyListBuilder::setString(const char* key, const std::string& utf8) {
  setOwned(dict_, key, CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8));
}

void* PropertyListBuilder::release() {
  void* dict = dict_;
  // Clearing the pointer keeps the destructor from releasing the caller's dictionary. Later
  // setters then store nothing.
  dict_ = nullptr;
  return dict;
}

bool PropertyListReader::isDictionary() const {
  return dict_ != nullptr && CFGetTypeID(dict_) == CFDictionaryGetTypeID();
}

bool PropertyListReader::has(const char* key) const {
  const OwnedString cfKey(key);
  return cfKey.ref != nullptr && CFDictionaryGetValue(static_cast<CFDictionaryRef>(dict_), cfKey.ref) != nullptr;
}

bool PropertyListReader::integer(const char* key, int64_t& out) const {
  const auto number = static_cast<CFNumberRef>(valueOf(dict_, key, CFNumberGetTypeID()));
  // A number that can't convert exactly, such as 1.5, gives false, but `out` may already hold an
  // approximation.
  return number != nullptr && CFNumberGetValue(number, kCFNumberSInt64Type, &out) != 0;
}

bool PropertyListReader::data(const char* key, const unsigned char*& bytes, size_t& size) const {
  const auto value = static_cast<CFDataRef>(valueOf(dict_, key, CFDataGetTypeID()));
  if (value == nullptr) return false;
  const CFIndex length = CFDataGetLength(value);
  const UInt8* start = CFDataGetBytePtr(value);
  // Empty data is accepted even with a null pointer. The bytes handed out belong to the dictionary
  // and last only as long as it keeps the value.
  if (length < 0 || (length != 0 && start == nullptr)) return false;
  bytes = start;
  size = static_cast<size_t>(length);
  return true;
}

bool PropertyListReader::string(const char* key, std::string& out) const {
  const auto value = static_cast<CFStringRef>(valueOf(dict_, key, CFStringGetTypeID()));
  if (value == nullptr) return false;
  // Room for the longest possible UTF-8 form plus the terminating zero. If the size can't be
  // represented the call returns kCFNotFound, which is -1, so the sum is 0 and is rejected below.
  const CFIndex capacity = CFStringGetMaximumSizeForEncoding(CFStringGetLength(value), kCFStringEncodingUTF8) + 1;
  if (capacity <= 0) return false;
  std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(capacity)]);
  if (CFStringGetCString(value, buffer.get(), capacity, kCFStringEncodingUTF8) == 0) return false;
  out.assign(buffer.get());
  return true;
}

}  // namespace ausdk
