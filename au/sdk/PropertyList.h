#pragma once
// One property-list dictionary, built or read through whichever library the
// platform keeps them in: CoreFoundation on macOS, libplist on Linux. A
// handle is a CFDictionaryRef or a plist_t; the layer never looks inside.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ausdk {

class PropertyListBuilder {
 public:
  PropertyListBuilder();
  ~PropertyListBuilder();
  PropertyListBuilder(const PropertyListBuilder&) = delete;
  PropertyListBuilder& operator=(const PropertyListBuilder&) = delete;

  void setInteger(const char* key, int64_t value);
  void setData(const char* key, const unsigned char* bytes, size_t size);
  void setString(const char* key, const std::string& utf8);
  // The dictionary, now the caller's to release; null if it could not be made.
  void* release();

 private:
  void* dict_;
};

// Reads a dictionary it does not own; every accessor is false for a missing
// key or a value of another type.
class PropertyListReader {
 public:
  explicit PropertyListReader(const void* handle) : dict_(handle) {}

  bool isDictionary() const;
  bool has(const char* key) const;
  bool integer(const char* key, int64_t& out) const;
  bool data(const char* key, const unsigned char*& bytes, size_t& size) const;
  bool string(const char* key, std::string& out) const;

 private:
  const void* dict_;
};

}  // namespace ausdk
