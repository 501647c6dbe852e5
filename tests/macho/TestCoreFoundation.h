#pragma once
// A small CoreFoundation of the test program's own, for a macOS slice to
// import: dictionaries, numbers, data and strings with CoreFoundation's
// ownership rules. It checks what a real one would crash on: every object a
// slice hands back must be live and of the type asked for, every release must
// match a create or a retain. Misuse is recorded (errors()), never fatal.

#include <cstdint>
#include <string>
#include <vector>

#include "MachOImage.h"

namespace testcf {

using Ref = const void*;

// The functions and data a slice imports from CoreFoundation, by Mach-O name.
macho::SymbolTable symbols();

// What went wrong so far; cleared by clearErrors().
const std::vector<std::string>& errors();
void clearErrors();
// Objects created and not yet released to zero.
size_t liveObjects();
long retainCount(Ref object);

// The same calls a slice makes, for the test program's own side of a state.
Ref makeDictionary();
Ref makeNumber(int64_t value);
Ref makeData(const std::vector<unsigned char>& bytes);
Ref makeString(const std::string& utf8);
void set(Ref dictionary, const std::string& key, Ref value);  // retains value
void remove(Ref dictionary, const std::string& key);
Ref get(Ref dictionary, const std::string& key);
size_t count(Ref dictionary);
Ref copyDictionary(Ref dictionary);
void release(Ref object);

enum class Type { None, Dictionary, Number, Data, String };
Type typeOf(Ref object);
bool number(Ref object, int64_t& out);
std::vector<unsigned char> bytes(Ref object);
std::string text(Ref object);

}  // namespace testcf
