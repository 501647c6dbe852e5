/*
 * Keeps a saved state as one libplist root node and frees it together with the object. Readers
 * look a key up and check its node type before they ask for the value, so an absent key or another
 * type yields 0 or an empty result. Setters make a new node and hand it to the dictionary, which
 * owns it from then on. Nodes found by key remain part of the root and are not freed separately.
 */
#include <plist/plist.h>

#include "StateDocument.h"

namespace autest {

namespace {
plist_t node(void* h, const char* key) { return plist_dict_get_item(static_cast<plist_t>(h), key); }
}  // namespace

StateDocument StateDocument::adopt(void* handle) { return StateDocument(handle); }
// An array is a valid property list, just not a dictionary.
StateDocument StateDocument::notADictionary() { return StateDocument(plist_new_array()); }
StateDocument::~StateDocument() {
  if (handle_ != nullptr) plist_free(static_cast<plist_t>(handle_));
}
// The handle held before goes to the other object, whose destructor frees it, and moving an object
// onto itself changes nothing.
StateDocument& StateDocument::operator=(StateDocument&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}
StateDocument StateDocument::copy() const { return StateDocument(plist_copy(static_cast<plist_t>(handle_))); }

size_t StateDocument::size() const { return plist_dict_get_size(static_cast<plist_t>(handle_)); }

StateDocument::Kind StateDocument::kind(const char* key) const {
  plist_t n = node(handle_, key);
  if (n == nullptr) return Kind::Missing;
  switch (plist_get_node_type(n)) {
    case PLIST_UINT:
      return Kind::Number;
    case PLIST_DATA:
      return Kind::Data;
    case PLIST_STRING:
      return Kind::Text;
    default:
      return Kind::Other;
  }
}

uint64_t StateDocument::number(const char* key) const {
  uint64_t v = 0;
  if (kind(key) == Kind::Number) plist_get_uint_val(node(handle_, key), &v);
  return v;
}

std::string StateDocument::text(const char* key) const {
  if (kind(key) != Kind::Text) return {};
  uint64_t length = 0;
  const char* s = plist_get_string_ptr(node(handle_, key), &length);
  return std::string(s, length);
}

Bytes StateDocument::data(const char* key) const {
  if (kind(key) != Kind::Data) return {};
  uint64_t length = 0;
  const char* bytes = plist_get_data_ptr(node(handle_, key), &length);
  return Bytes(bytes, bytes + length);
}

void StateDocument::setNumber(const char* key, uint64_t value) {
  plist_dict_set_item(static_cast<plist_t>(handle_), key, plist_new_uint(value));
}
void StateDocument::setText(const char* key, const std::string& value) {
  // c_str() is read up to the first zero byte, so text containing one would be stored cut short.
  plist_dict_set_item(static_cast<plist_t>(handle_), key, plist_new_string(value.c_str()));
}
void StateDocument::setData(const char* key, const Bytes& value) {
  plist_dict_set_item(static_cast<plist_t>(handle_), key,
                      plist_new_data(reinterpret_cast<const char*>(value.data()), value.size()));
}
void StateDocument::remove(const char* key) { plist_dict_remove_item(static_cast<plist_t>(handle_), key); }

}  // namespace autest
