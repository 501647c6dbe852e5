/*
 * Holds a saved state as one owned reference to a dictionary in the test CoreFoundation, and reads
 * or changes its entries by key. The destructor gives that reference back, and a copy is a new
 * dictionary that shares the original's keys and values.
 */
#include "StateDocument.h"
#include "TestCoreFoundation.h"

namespace autest {

StateDocument StateDocument::adopt(void* handle) { return StateDocument(handle); }
StateDocument StateDocument::notADictionary() { return StateDocument(const_cast<void*>(testcf::makeNumber(0))); }
StateDocument::~StateDocument() {
  if (handle_ != nullptr) testcf::release(handle_);
}
// The swap hands the old reference to the moved-from document, whose destructor releases it.
StateDocument& StateDocument::operator=(StateDocument&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}
StateDocument StateDocument::copy() const { return StateDocument(const_cast<void*>(testcf::copyDictionary(handle_))); }

size_t StateDocument::size() const { return testcf::count(handle_); }

StateDocument::Kind StateDocument::kind(const char* key) const {
  switch (testcf::typeOf(testcf::get(handle_, key))) {
    case testcf::Type::None:
      return Kind::Missing;
    case testcf::Type::Number:
      return Kind::Number;
    case testcf::Type::Data:
      return Kind::Data;
    case testcf::Type::String:
      return Kind::Text;
    case testcf::Type::Dictionary:
      break;
  }
  return Kind::Other;
}

// A missing or non-number entry leaves v at 0, so only kind() tells it from a stored 0. Values
// above the signed range survive the round trip: 2^64-1 is stored as -1 and cast back.
uint64_t StateDocument::number(const char* key) const {
  int64_t v = 0;
  testcf::number(testcf::get(handle_, key), v);
  return static_cast<uint64_t>(v);
}

std::string StateDocument::text(const char* key) const { return testcf::text(testcf::get(handle_, key)); }
Bytes StateDocument::data(const char* key) const { return testcf::bytes(testcf::get(handle_, key)); }

namespace {
// The dictionary retains the value (count 1 to 2), so the maker's reference is dropped here and
// the dictionary is left as sole owner.
void setOwned(void* dict, const char* key, testcf::Ref value) {
  testcf::set(dict, key, value);
  testcf::release(value);
}
}  // namespace

void StateDocument::setNumber(const char* key, uint64_t value) {
  setOwned(handle_, key, testcf::makeNumber(static_cast<int64_t>(value)));
}
void StateDocument::setText(const char* key, const std::string& value) {
  setOwned(handle_, key, testcf::makeString(value));
}
void StateDocument::setData(const char* key, const Bytes& value) { setOwned(handle_, key, testcf::makeData(value)); }
void StateDocument::remove(const char* key) { testcf::remove(handle_, key); }

}  // namespace autest
