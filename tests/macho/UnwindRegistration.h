#pragma once
// Lets this program's unwinder walk a loaded slice's frames, so C++
// exceptions thrown inside it (or through it) reach the slice's own catch
// clauses, as they do on a Mac. The slice's compact unwind entries become DWARF
// FDEs, the FDEs it keeps in __eh_frame are copied with absolute pointers, and
// all of them are registered as one object.

#include <vector>

#include "MachOImage.h"

namespace macho {

class UnwindRegistration {
 public:
  explicit UnwindRegistration(const Image& image);
  ~UnwindRegistration();
  UnwindRegistration(const UnwindRegistration&) = delete;
  UnwindRegistration& operator=(const UnwindRegistration&) = delete;

  // Functions described, from compact entries and from __eh_frame.
  size_t compactFunctions() const { return compact_; }
  size_t dwarfFunctions() const { return dwarf_; }

 private:
  std::vector<unsigned char> synthesised_;
  alignas(16) unsigned char objects_[1][128] = {};
  bool registeredSynthesised_ = false;
  size_t compact_ = 0;
  size_t dwarf_ = 0;
};

}  // namespace macho
