/*
 * Implements the CoreFoundation calls and constants a loaded macOS slice imports, with reference
 * counts that tests can inspect. The table from symbols() is what the loader binds; behind it,
 * created objects sit in one table of live references until their last release. Misuse is recorded
 * in an error list and the call goes on with a fallback result, so a test reads errors()
 * afterwards. The helpers at the end work on the same objects, so what the slice creates can be
 * examined by a test and the other way round.
 */
#include "TestCoreFoundation.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace testcf {

namespace {

// What clang lays out in __cfstring for CFSTR("..."): the class reference,
// flags, the bytes and their count.
struct ConstantString {
  // Must stay the first member, since isConstantString reads the class reference from the start of
  // the object. With 64-bit pointers, padding after flags puts bytes at offset 16 and length at
  // 24.
  const void* isa;
  int32_t flags;
  const char* bytes;
  long length;
};

// The class reference constant strings point at; its address is all that counts.
const uintptr_t kConstantStringClass[16] = {};

// Only the addresses of the two constants below matter: CFDictionaryCreateMutable compares them
// with what the caller passes. The function slots stay null because setEntry and sameKey do the
// retaining and comparing themselves.
struct CallBacks {
  long version;
  const void* functions[5];
};
const CallBacks kKeyCallBacks{0, {}};
const CallBacks kValueCallBacks{0, {}};

// The values must differ from each other and from 0, which CFGetTypeID returns for a reference it
// does not know.
enum TypeID : unsigned long { kStringID = 7, kDictionaryID = 18, kDataID = 20, kNumberID = 22 };

// One type serves all kinds: type says which of number, data, text or entries is in use.
struct Object {
  explicit Object(Type t) : type(t) {}
  Type type;
  // A new object starts with its creator's reference, which the creator must release.
  long retains = 1;
  int64_t number = 0;
  std::vector<unsigned char> data;
  std::string text;
  // Kept in insertion order and searched linearly. Each pair holds one reference to its key and
  // one to its value.
  std::vector<std::pair<Ref, Ref>> entries;
};

// Recursive because some functions call others that lock again: copyDictionary holds it while
// calling makeDictionary and CFDictionarySetValue. The internal helpers take no lock and expect
// their caller to hold it.
std::recursive_mutex& lock() {
  static std::recursive_mutex m;
  return m;
}
// Key and value are the same pointer; the value gives back the mutable Object that a const Ref
// hides. Constant strings are not listed here, so they do not count as live objects.
std::unordered_map<Ref, Object*>& live() {
  static std::unordered_map<Ref, Object*> objects;
  return objects;
}
std::vector<std::string>& errorList() {
  static std::vector<std::string> list;
  return list;
}

void fail(const std::string& what) { errorList().push_back(what); }

std::unordered_map<Ref, Object*>& live();

// Live objects are ruled out first, because their first word is not a class reference.
bool isConstantString(Ref ref) {
  if (ref == nullptr || live().count(ref) != 0) return false;
  const void* isa = nullptr;
  std::memcpy(&isa, ref, sizeof(isa));
  return isa == kConstantStringClass;
}

// A live object, or null with an error recorded.
Object* resolve(Ref ref, const char* caller) {
  const auto it = live().find(ref);
  if (it != live().end()) return it->second;
  fail(std::string(caller) + ": not a live object");
  return nullptr;
}

// Puts a new object in the live table, without which no other function would recognise it. From
// then on releaseRef deletes it.
Ref adopt(Object* object) {
  live().emplace(object, object);
  return object;
}

// Asks without recording an error: null and unknown references simply give None.
Type typeOfRef(Ref ref) {
  if (isConstantString(ref)) return Type::String;
  const auto it = live().find(ref);
  return it == live().end() ? Type::None : it->second->type;
}

// Anything but a string reads as empty text, with no error recorded.
std::string textOf(Ref ref) {
  if (isConstantString(ref)) {
    const auto* s = static_cast<const ConstantString*>(ref);
    return std::string(s->bytes, static_cast<size_t>(s->length));
  }
  const auto it = live().find(ref);
  return it != live().end() && it->second->type == Type::String ? it->second->text : std::string();
}

// Strings match by content, so a constant string in the slice finds an entry whose key a test made
// with makeString. Keys of other types match only when they are the same object.
bool sameKey(Ref a, Ref b) {
  if (a == b) return true;
  return typeOfRef(a) == Type::String && typeOfRef(b) == Type::String && textOf(a) == textOf(b);
}

Ref retain(Ref ref) {
  if (ref == nullptr) {
    fail("CFRetain: null");
    return ref;
  }
  // Constant strings are not counted, so retaining or releasing them changes nothing.
  if (isConstantString(ref)) return ref;
  if (Object* o = resolve(ref, "CFRetain")) ++o->retains;
  return ref;
}

// Dropping the last reference also drops the ones a dictionary holds, recursively. A dictionary of
// six entries whose keys and values have no other owner takes 13 objects out of the table.
void releaseRef(Ref ref) {
  if (ref == nullptr) {
    fail("CFRelease: null");
    return;
  }
  if (isConstantString(ref)) return;
  Object* o = resolve(ref, "CFRelease");
  if (o == nullptr) return;
  if (--o->retains > 0) return;
  live().erase(ref);
  for (auto& [key, value] : o->entries) {
    releaseRef(key);
    releaseRef(value);
  }
  delete o;
}

// A constant string is not in the live table, so here and in typed() it is reported as not live
// rather than as the wrong type.
Object* dictionaryOf(Ref ref, const char* caller) {
  Object* o = resolve(ref, caller);
  if (o != nullptr && o->type != Type::Dictionary) {
    fail(std::string(caller) + ": not a dictionary");
    return nullptr;
  }
  return o;
}

Object* typed(Ref ref, Type type, const char* caller) {
  Object* o = resolve(ref, caller);
  if (o != nullptr && o->type != type) {
    fail(std::string(caller) + ": wrong type");
    return nullptr;
  }
  return o;
}

// Both references are taken before any is dropped. Setting a value again when the dictionary holds
// its only reference goes from 1 to 2 and back to 1; releasing first would destroy it.
void setEntry(Object* d, Ref key, Ref value) {
  retain(key);
  retain(value);
  for (auto& entry : d->entries) {
    if (sameKey(entry.first, key)) {
      releaseRef(entry.second);
      entry.second = value;
      // The entry keeps its original key, so the reference just taken on the new one is given
      // back.
      releaseRef(key);
      return;
    }
  }
  d->entries.emplace_back(key, value);
}

// The imported functions, with CoreFoundation's C signatures. Boolean results
// travel as 32-bit values, so no caller sees stray upper bits.
const void* CFRetain(const void* ref) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  return retain(ref);
}
void CFRelease(const void* ref) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  releaseRef(ref);
}
unsigned long CFGetTypeID(const void* ref) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  switch (typeOfRef(ref)) {
    case Type::Dictionary:
      return kDictionaryID;
    case Type::Number:
      return kNumberID;
    case Type::Data:
      return kDataID;
    case Type::String:
      return kStringID;
    case Type::None:
      break;
  }
  fail("CFGetTypeID: not a live object");
  return 0;
}
unsigned long CFDictionaryGetTypeID() { return kDictionaryID; }
unsigned long CFNumberGetTypeID() { return kNumberID; }
unsigned long CFDataGetTypeID() { return kDataID; }
unsigned long CFStringGetTypeID() { return kStringID; }

// The allocator and capacity are ignored. Wrong callbacks record an error, but the caller still
// gets a working dictionary.
const void* CFDictionaryCreateMutable(const void*, long, const void* keys, const void* values) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  if (keys != &kKeyCallBacks || values != &kValueCallBacks) fail("CFDictionaryCreateMutable: not the CFType callbacks");
  return adopt(new Object(Type::Dictionary));
}
void CFDictionarySetValue(const void* dict, const void* key, const void* value) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  if (Object* d = dictionaryOf(dict, "CFDictionarySetValue")) setEntry(d, key, value);
}
// The value is borrowed: its count does not change, and a caller that keeps it past the entry's
// life must retain it. A missing key gives null without an error.
const void* CFDictionaryGetValue(const void* dict, const void* key) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  Object* d = dictionaryOf(dict, "CFDictionaryGetValue");
  if (d == nullptr) return nullptr;
  for (const auto& entry : d->entries) {
    if (sameKey(entry.first, key)) return entry.second;
  }
  return nullptr;
}

// Type 3 reads 32 bits and type 4 reads 64; both are stored as 64. Any other type records an error
// and still returns a live number, holding 0.
const void* CFNumberCreate(const void*, long type, const void* value) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  auto* o = new Object(Type::Number);
  if (type == 3) {
    int32_t v = 0;
    std::memcpy(&v, value, sizeof(v));
    o->number = v;
  } else if (type == 4) {
    std::memcpy(&o->number, value, sizeof(o->number));
  } else {
    fail("CFNumberCreate: unsupported number type");
  }
  return adopt(o);
}
uint32_t CFNumberGetValue(const void* number, long type, void* out) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  Object* o = typed(number, Type::Number, "CFNumberGetValue");
  if (o == nullptr) return 0;
  if (type == 4) {
    std::memcpy(out, &o->number, sizeof(o->number));
    return 1;
  }
  if (type == 3) {
    const auto v = static_cast<int32_t>(o->number);
    std::memcpy(out, &v, sizeof(v));
    // Tells the caller whether the value fitted. A stored 4294967301 (2^32 + 5) writes 5 and
    // returns 0.
    return v == o->number ? 1 : 0;
  }
  fail("CFNumberGetValue: unsupported number type");
  return 0;
}

// Copies the bytes, so the caller's buffer may go afterwards. Bad arguments record an error and
// give an empty data object, not null.
const void* CFDataCreate(const void*, const unsigned char* bytes, long length) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  auto* o = new Object(Type::Data);
  if (length < 0 || (length > 0 && bytes == nullptr)) {
    fail("CFDataCreate: bad bytes");
  } else {
    o->data.assign(bytes, bytes + length);
  }
  return adopt(o);
}
long CFDataGetLength(const void* data) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  Object* o = typed(data, Type::Data, "CFDataGetLength");
  return o != nullptr ? static_cast<long>(o->data.size()) : 0;
}
// Points into the object, so it is valid only while the object lives.
const unsigned char* CFDataGetBytePtr(const void* data) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  Object* o = typed(data, Type::Data, "CFDataGetBytePtr");
  return o != nullptr ? o->data.data() : nullptr;
}

constexpr uint32_t kUTF8 = 0x08000100u;

const void* CFStringCreateWithCString(const void*, const char* text, uint32_t encoding) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  if (encoding != kUTF8 || text == nullptr) {
    fail("CFStringCreateWithCString: not UTF-8 text");
    return nullptr;
  }
  auto* o = new Object(Type::String);
  o->text = text;
  return adopt(o);
}
long CFStringGetLength(const void* string) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  if (typeOfRef(string) != Type::String) {
    fail("CFStringGetLength: not a string");
    return 0;
  }
  long units = 0;
  // Skips UTF-8 continuation bytes (binary 10xxxxxx), so the two bytes C3 A9 of "é" count as 1.
  for (const unsigned char c : textOf(string)) units += (c & 0xC0) != 0x80 ? 1 : 0;
  return units;
}
long CFStringGetMaximumSizeForEncoding(long length, uint32_t encoding) {
  if (encoding != kUTF8) fail("CFStringGetMaximumSizeForEncoding: not UTF-8");
  // Leaves out the terminating zero that CFStringGetCString also writes: 5 gives 15, and the
  // caller adds one for its buffer.
  return length * 3;
}
uint32_t CFStringGetCString(const void* string, char* buffer, long size, uint32_t encoding) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  if (typeOfRef(string) != Type::String || encoding != kUTF8 || buffer == nullptr) {
    fail("CFStringGetCString: bad arguments");
    return 0;
  }
  const std::string s = textOf(string);
  // The terminator must fit too: "abc" needs a size of 4. With 3 the buffer is left untouched and
  // 0 returned, which is an ordinary result and not recorded as misuse.
  if (size <= 0 || s.size() + 1 > static_cast<size_t>(size)) return 0;
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return 1;
}

template <typename F>
const void* address(F function) {
  return reinterpret_cast<const void*>(function);
}

}  // namespace

// Names carry the extra leading underscore of Mach-O symbols. The last three entries are data: the
// slice must receive these very addresses, as the callback check and isConstantString compare
// against them.
macho::SymbolTable symbols() {
  return {
      {"_CFRetain", address(&CFRetain)},
      {"_CFRelease", address(&CFRelease)},
      {"_CFGetTypeID", address(&CFGetTypeID)},
      {"_CFDictionaryGetTypeID", address(&CFDictionaryGetTypeID)},
      {"_CFNumberGetTypeID", address(&CFNumberGetTypeID)},
      {"_CFDataGetTypeID", address(&CFDataGetTypeID)},
      {"_CFStringGetTypeID", address(&CFStringGetTypeID)},
      {"_CFDictionaryCreateMutable", address(&CFDictionaryCreateMutable)},
      {"_CFDictionarySetValue", address(&CFDictionarySetValue)},
      {"_CFDictionaryGetValue", address(&CFDictionaryGetValue)},
      {"_CFNumberCreate", address(&CFNumberCreate)},
      {"_CFNumberGetValue", address(&CFNumberGetValue)},
      {"_CFDataCreate", address(&CFDataCreate)},
      {"_CFDataGetLength", address(&CFDataGetLength)},
      {"_CFDataGetBytePtr", address(&CFDataGetBytePtr)},
      {"_CFStringCreateWithCString", address(&CFStringCreateWithCString)},
      {"_CFStringGetLength", address(&CFStringGetLength)},
      {"_CFStringGetMaximumSizeForEncoding", address(&CFStringGetMaximumSizeForEncoding)},
      {"_CFStringGetCString", address(&CFStringGetCString)},
      {"_kCFTypeDictionaryKeyCallBacks", &kKeyCallBacks},
      {"_kCFTypeDictionaryValueCallBacks", &kValueCallBacks},
      {"___CFConstantStringClassReference", kConstantStringClass},
  };
}

// Returns the list itself, not a copy, so clearErrors empties it for anyone holding the reference.
const std::vector<std::string>& errors() { return errorList(); }
void clearErrors() { errorList().clear(); }

size_t liveObjects() {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  return live().size();
}

// Gives 0 for constant strings as well as for references that are not live, and records no error
// for either.
long retainCount(Ref object) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  const auto it = live().find(object);
  return it == live().end() ? 0 : it->second->retains;
}

Ref makeDictionary() { return CFDictionaryCreateMutable(nullptr, 0, &kKeyCallBacks, &kValueCallBacks); }
Ref makeNumber(int64_t value) { return CFNumberCreate(nullptr, 4, &value); }
Ref makeData(const std::vector<unsigned char>& bytes) {
  return CFDataCreate(nullptr, bytes.data(), static_cast<long>(bytes.size()));
}
Ref makeString(const std::string& utf8) { return CFStringCreateWithCString(nullptr, utf8.c_str(), kUTF8); }

// The dictionary takes its own references: the temporary key is released here, while the caller
// still owns its reference to value and must release it.
void set(Ref dictionary, const std::string& key, Ref value) {
  Ref k = makeString(key);
  CFDictionarySetValue(dictionary, k, value);
  CFRelease(k);
}

void remove(Ref dictionary, const std::string& key) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  Object* d = dictionaryOf(dictionary, "remove");
  if (d == nullptr) return;
  for (auto it = d->entries.begin(); it != d->entries.end(); ++it) {
    if (textOf(it->first) == key) {
      releaseRef(it->first);
      releaseRef(it->second);
      d->entries.erase(it);
      // Keys are unique, so the search can stop here; it must, since erasing has invalidated the
      // iterator.
      return;
    }
  }
}

// The result is borrowed from the dictionary and must not be released. The temporary key is gone
// again on return, so liveObjects() is unchanged.
Ref get(Ref dictionary, const std::string& key) {
  Ref k = makeString(key);
  Ref value = CFDictionaryGetValue(dictionary, k);
  CFRelease(k);
  return value;
}

size_t count(Ref dictionary) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  Object* d = dictionaryOf(dictionary, "count");
  return d != nullptr ? d->entries.size() : 0;
}

// The copy is shallow: keys and values are shared and gain one reference each. If the argument is
// not a live dictionary, an error is recorded and the result is empty. The caller owns the copy.
Ref copyDictionary(Ref dictionary) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  Object* d = dictionaryOf(dictionary, "copy");
  Ref copy = makeDictionary();
  if (d != nullptr) {
    for (const auto& [key, value] : d->entries) CFDictionarySetValue(copy, key, value);
  }
  return copy;
}

void release(Ref object) { CFRelease(object); }

Type typeOf(Ref object) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  return typeOfRef(object);
}

// On false, out is left as it was, so callers can preset a default.
bool number(Ref object, int64_t& out) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  if (typeOfRef(object) != Type::Number) return false;
  out = live().at(object)->number;
  return true;
}

std::vector<unsigned char> bytes(Ref object) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  if (typeOfRef(object) != Type::Data) return {};
  return live().at(object)->data;
}

std::string text(Ref object) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  return textOf(object);
}

}  // namespace testcf
