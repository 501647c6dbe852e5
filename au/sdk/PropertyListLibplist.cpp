/*
 * Implements the same builder and reader on libplist. Setters create a node and give it to the
 * dictionary, which frees it with itself; the builder frees the dictionary unless release() handed
 * it over. The reader looks up borrowed nodes and checks their type before taking a value out.
 */
#include <plist/plist.h>

#include "PropertyList.h"

namespace ausdk {

namespace {

// The cast is needed because libplist takes non-const handles even for lookups. The node stays the
// dictionary's and must not be freed.
plist_t itemOf(const void* dict, const char* key) {
  return plist_dict_get_item(const_cast<plist_t>(dict), key);
}

}  // namespace

PropertyListBuilder::PropertyListBuilder() : dict_(plist_new_dict()) {}

PropertyListBuilder::~PropertyListBuilder() {
  if (dict_ != nullptr) plist_free(static_cast<plist_t>(dict_));
}

void PropertyListBuilder::setInteger(const char* key, int64_t value) {
  plist_dict_set_item(static_cast<plist_t>(dict_), key, plist_new_uint(static_cast<uint64_t>(value)));
}

void PropertyListBuilder::setData(const char* key, const unsigned char* bytes, size_t size) {
  // plist_new_data copies the bytes, so the caller's buffer may go away afterwards.
  plist_dict_set_item(static_cast<plist_t>(dict_), key, plist_new_data(reinterpret_cast<const char*>(bytes), size));
}

void PropertyListBuilder::setString(const char* key, const std::string& utf8) {
  plist_dict_set_item(static_cast<plist_t>(dict_), key, plist_new_string(utf8.c_str()));
}

void* PropertyListBuilder::release() {
  void* dict = dict_;
  // Without this the destructor would free the dictionary the caller now owns.
  dict_ = nullptr;
  return dict;
}

bool PropertyListReader::isDictionary() const {
  return dict_ != nullptr && plist_get_node_type(const_cast<plist_t>(dict_)) == PLIST_DICT;
}

bool PropertyListReader::has(const char* key) const { return itemOf(dict_, key) != nullptr; }

bool PropertyListReader::integer(const char* key, int64_t& out) const {
  plist_t node = itemOf(dict_, key);
  // `out` changes only once the node is known to be an integer.
  if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) return false;
  uint64_t value = 0;
  plist_get_uint_val(node, &value);
  out = static_cast<int64_t>(value);
  return true;
}

bool PropertyListReader::data(const char* key, const unsigned char*& bytes, size_t& size) const {
  plist_t node = itemOf(dict_, key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return false;
  uint64_t length = 0;
  const char* start = plist_get_data_ptr(node, &length);
  // A null pointer is acceptable only for empty data. The bytes are not copied, so they last only
  // while the dictionary keeps the node.
  if (length != 0 && start == nullptr) return false;
  bytes = reinterpret_cast<const unsigned char*>(start);
  size = static_cast<size_t>(length);
  return true;
}

bool PropertyListReader::string(const char* key, std::string& out) const {
  plist_t node = itemOf(dict_, key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return false;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  // plist_get_string_ptr lends the node's own text, so nothing is freed here. A null pointer gives
  // an empty string.
  out.assign(text != nullptr ? text : "", text != nullptr ? length : 0);
  return true;
}

}  // namespace ausdk
