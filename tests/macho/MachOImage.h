#pragma once
// Loads one slice of a macOS Mach-O bundle into a Linux test program, as dyld
// would: maps its segments, applies the rebases, binds every import (lazy ones
// at once) to what the test program supplies for the library the bind names,
// runs its initialisers and finds its exports. Nothing is looked up by guess:
// an import the program does not supply fails the load, naming it.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace macho {

enum class Arch { X86_64, Arm64 };

// What the test program supplies per library, by the Mach-O symbol name
// (with its leading underscore).
using SymbolTable = std::map<std::string, const void*>;
struct Imports {
  // Keyed by install name, as the slice's LC_LOAD_DYLIB commands give them.
  std::map<std::string, SymbolTable> libraries;
};

struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Registers an exit handler of a loaded image (its ___cxa_atexit import).
int registerAtExit(void (*function)(void*), void* argument, void* dso);

class Image {
 public:
  // `file` may be a thin slice or a universal binary holding `arch`.
  Image(const std::string& file, Arch arch, const Imports& imports);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // The address of an exported symbol (Mach-O name), or null.
  void* symbol(const std::string& name) const;

  unsigned char* base() const { return base_; }
  size_t size() const { return size_; }
  const std::vector<std::string>& boundSymbols() const { return bound_; }
  // Where __unwind_info and __gcc_except_tab landed, for the unwinder.
  struct Section {
    const unsigned char* address = nullptr;
    size_t size = 0;
  };
  Section section(const std::string& segment, const std::string& name) const;
  Arch arch() const { return arch_; }

 private:
  struct Segment {
    std::string name;
    uint64_t vmaddr, vmsize, fileoff, filesize;
    uint32_t initprot;
  };
  struct SectionInfo {
    std::string segment, name;
    uint64_t addr, size;
    uint32_t flags;
  };

  void parse();
  void map();
  void rebase(const unsigned char* opcodes, size_t size);
  void bind(const unsigned char* opcodes, size_t size, bool lazy, const Imports& imports);
  void protect();
  void runInitialisers();
  uint64_t exportOffset(const std::string& name) const;

  Arch arch_;
  std::vector<unsigned char> file_;
  size_t sliceOffset_ = 0;
  std::vector<Segment> segments_;
  std::vector<SectionInfo> sections_;
  std::vector<std::string> dylibs_;
  uint32_t rebaseOff_ = 0, rebaseSize_ = 0, bindOff_ = 0, bindSize_ = 0, weakOff_ = 0, weakSize_ = 0,
           lazyOff_ = 0, lazySize_ = 0, exportOff_ = 0, exportSize_ = 0;
  uint64_t lowest_ = 0;
  unsigned char* base_ = nullptr;
  size_t size_ = 0;
  std::vector<std::string> bound_;
};

}  // namespace macho
