#pragma once
// A saved state as the host holds it: the dictionary handle the unit's
// property-list library made (a plist_t for the Linux build, a CFDictionaryRef
// for a macOS slice), with what the saved-state tests do to it.

#include <cstdint>
#include <string>
#include <vector>

namespace autest {

using Bytes = std::vector<unsigned char>;

class StateDocument {
 public:
  enum class Kind { Missing, Number, Data, Text, Other };

  StateDocument() = default;
  // Takes over a handle the unit gave out (the caller owned it).
  static StateDocument adopt(void* handle);
  static StateDocument notADictionary();
  ~StateDocument();
  StateDocument(StateDocument&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  StateDocument& operator=(StateDocument&& other) noexcept;
  StateDocument(const StateDocument&) = delete;
  StateDocument& operator=(const StateDocument&) = delete;

  StateDocument copy() const;
  void* handle() const { return handle_; }

  size_t size() const;
  Kind kind(const char* key) const;
  uint64_t number(const char* key) const;
  std::string text(const char* key) const;
  Bytes data(const char* key) const;

  void setNumber(const char* key, uint64_t value);
  void setText(const char* key, const std::string& value);
  void setData(const char* key, const Bytes& value);
  void remove(const char* key);

 private:
  explicit StateDocument(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace autest
