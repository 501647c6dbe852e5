/*
 * Does dyld's work for one slice of a macOS bundle, inside a host process. The constructor reads
 * the file, and parse collects segments, sections, library names and the places of the opcode
 * streams. map then copies the segments into memory, rebase and bind patch the pointers there,
 * protect sets the final access rights and runInitialisers starts the slice's code. That order is
 * needed: patching requires writable pages, and the initialisers require patched pointers. Exit
 * handlers go to one list shared by the images in the process, from which the destructor picks its
 * own.
 */
#include "MachOImage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "Leb128.h"

namespace macho {

namespace {

constexpr uint32_t kFatMagic = 0xCAFEBABEu;
constexpr uint32_t kMagic64 = 0xFEEDFACFu;
constexpr int32_t kCpuX86_64 = 0x01000007;
constexpr int32_t kCpuArm64 = 0x0100000C;
constexpr uint32_t kFileBundle = 8;
constexpr uint32_t kSegment64 = 0x19;
constexpr uint32_t kLoadDylib = 0xC;
constexpr uint32_t kDyldInfoOnly = 0x80000022u;
constexpr uint32_t kDyldChainedFixups = 0x80000034u;
// A section type, held in the low byte of the section's flags; such a section is an array of
// pointers to initialiser functions.
constexpr uint32_t kModInitFuncPointers = 0x9;

// memcpy allows any alignment. The value is taken in host order, which fits the slice's
// little-endian fields on a little-endian host.
template <typename T>
T read(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

uint32_t readBig32(const unsigned char* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

// Little-endian base-128 numbers of the dyld opcode streams and the trie.
struct Cursor {
  const unsigned char* at;
  const unsigned char* end;
  uint64_t uleb() { return readUleb128(at, end); }
  int64_t sleb() { return readSleb128(at, end); }
  // Reads up to the zero byte and moves one past it. The search stops at `end`, so an unterminated
  // name throws instead of running on into other data.
  std::string text() {
    const auto* stop = static_cast<const unsigned char*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
    if (stop == nullptr) throw LoadError("unterminated name");
    std::string s(reinterpret_cast<const char*>(at), reinterpret_cast<const char*>(stop));
    at = stop + 1;
    return s;
  }
  bool done() const { return at >= end; }
};

struct AtExit {
  void (*function)(void*);
  void* argument;
  // An address inside the image that registered the handler; the destructor finds its own entries
  // by it.
  void* dso;
};

std::mutex& atExitMutex() {
  static std::mutex m;
  return m;
}

std::vector<AtExit>& atExitList() {
  static std::vector<AtExit> list;
  return list;
}

}  // namespace

// Keeps the handler until the image that contains `dso` is destroyed. The 0 is what __cxa_atexit
// returns for success.
int registerAtExit(void (*function)(void*), void* argument, void* dso) {
  const std::lock_guard<std::mutex> lock(atExitMutex());
  atExitList().push_back({function, argument, dso});
  return 0;
}

Image::Image(const std::string& file, Arch arch, const Imports& imports) : arch_(arch) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw LoadError("cannot read " + file);
  file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  parse();
  map();
  // The stream offsets count from the start of the slice, so the slice's place in a universal file
  // is added here and for the binds below.
  rebase(file_.data() + sliceOffset_ + rebaseOff_, rebaseSize_);
  bind(file_.data() + sliceOffset_ + bindOff_, bindSize_, false, imports);
  bind(file_.data() + sliceOffset_ + weakOff_, weakSize_, false, imports);
  // Lazy pointers are bound now as well, so a missing import shows up at load and not at the first
  // call.
  bind(file_.data() + sliceOffset_ + lazyOff_, lazySize_, true, imports);
  protect();
  runInitialisers();
}

Image::~Image() {
  // The image's handlers are moved out under the lock and called after it is released. A handler
  // may register another one, which would deadlock on this mutex if it were still held.
  std::vector<AtExit> mine;
  {
    const std::lock_guard<std::mutex> lock(atExitMutex());
    auto& list = atExitList();
    for (auto it = list.begin(); it != list.end();) {
      const auto* dso = static_cast<unsigned char*>(it->dso);
      if (dso >= base_ && dso < base_ + size_) {
        mine.push_back(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Last registered runs first, as with __cxa_atexit. This has to come before munmap, because the
  // handlers are code inside the mapping.
  for (auto it = mine.rbegin(); it != mine.rend(); ++it) it->function(it->argument);
  if (base_ != nullptr) munmap(base_, size_);
}

void Image::parse() {
  if (file_.size() < 32) throw LoadError("too short for a Mach-O file");
  const int32_t wanted = arch_ == Arch::X86_64 ? kCpuX86_64 : kCpuArm64;
  if (readBig32(file_.data()) == kFatMagic) {
    const uint32_t count = readBig32(file_.data() + 4);
    bool found = false;
    // The universal header is big-endian, with 20-byte entries after its first 8 bytes. The loop
    // does not stop at a match, so the last entry for the wanted CPU decides.
    for (uint32_t i = 0; i < count && 8 + 20 * (i + 1) <= file_.size(); ++i) {
      const unsigned char* entry = file_.data() + 8 + 20 * i;
      if (static_cast<int32_t>(readBig32(entry)) == wanted) {
        sliceOffset_ = readBig32(entry + 8);
        if (sliceOffset_ + readBig32(entry + 12) > file_.size()) throw LoadError("slice runs past the file");
        found = true;
      }
    }
    if (!found) throw LoadError("no slice for the wanted architecture");
  }
  const unsigned char* header = file_.data() + sliceOffset_;
  if (read<uint32_t>(header) != kMagic64) throw LoadError("not a 64-bit Mach-O slice");
  // A thin file has not been through the search above, so its architecture is tested here; for a
  // universal file this confirms that the entry told the truth.
  if (read<int32_t>(header + 4) != wanted) throw LoadError("slice of another architecture");
  if (read<uint32_t>(header + 12) != kFileBundle) throw LoadError("not an MH_BUNDLE");
  const uint32_t ncmds = read<uint32_t>(header + 16);
  const uint32_t sizeofcmds = read<uint32_t>(header + 20);
  const unsigned char* command = header + 32;
  const unsigned char* end = command + sizeofcmds;
  if (end > file_.data() + file_.size()) throw LoadError("load commands run past the file");
  for (uint32_t i = 0; i < ncmds; ++i) {
    if (command + 8 > end) throw LoadError("truncated load command");
    const uint32_t cmd = read<uint32_t>(command);
    const uint32_t size = read<uint32_t>(command + 4);
    // A size below 8 could not cover the command's own header, and 0 would read the same command
    // again.
    if (size < 8 || command + size > end) throw LoadError("bad load command size");
    if (cmd == kSegment64) {
      Segment s;
      // The name field is 16 bytes and has no terminating zero when full, hence strnlen.
      s.name.assign(reinterpret_cast<const char*>(command + 8), strnlen(reinterpret_cast<const char*>(command + 8), 16));
      s.vmaddr = read<uint64_t>(command + 24);
      s.vmsize = read<uint64_t>(command + 32);
      s.fileoff = read<uint64_t>(command + 40);
      s.filesize = read<uint64_t>(command + 48);
      s.initprot = read<uint32_t>(command + 60);
      const uint32_t nsects = read<uint32_t>(command + 64);
      // Section records of 80 bytes follow the 72-byte segment command, so two sections need 72 +
      // 160 = 232 bytes. The product is taken in 64 bits so that a huge count cannot wrap.
      if (72 + uint64_t{nsects} * 80 > size) throw LoadError("bad section count");
      for (uint32_t k = 0; k < nsects; ++k) {
        const unsigned char* sect = command + 72 + 80 * k;
        SectionInfo info;
        info.name.assign(reinterpret_cast<const char*>(sect), strnlen(reinterpret_cast<const char*>(sect), 16));
        info.segment.assign(reinterpret_cast<const char*>(sect + 16), strnlen(reinterpret_cast<const char*>(sect + 16), 16));
        info.addr = read<uint64_t>(sect + 32);
        info.size = read<uint64_t>(sect + 40);
        info.flags = read<uint32_t>(sect + 64);
        sections_.push_back(info);
      }
      segments_.push_back(s);
    } else if (cmd == kLoadDylib) {
      const uint32_t nameOffset = read<uint32_t>(command + 8);
      if (nameOffset >= size) throw LoadError("bad dylib name");
      // Binds name a library by its position among these commands, counted from 1, so the order of
      // this list must be kept.
      dylibs_.emplace_back(reinterpret_cast<const char*>(command + nameOffset),
                           strnlen(reinterpret_cast<const char*>(command + nameOffset), size - nameOffset));
    } else if (cmd == kDyldInfoOnly) {
      rebaseOff_ = read<uint32_t>(command + 8);
      rebaseSize_ = read<uint32_t>(command + 12);
      bindOff_ = read<uint32_t>(command + 16);
      bindSize_ = read<uint32_t>(command + 20);
      weakOff_ = read<uint32_t>(command + 24);
      weakSize_ = read<uint32_t>(command + 28);
      lazyOff_ = read<uint32_t>(command + 32);
      lazySize_ = read<uint32_t>(command + 36);
      exportOff_ = read<uint32_t>(command + 40);
      exportSize_ = read<uint32_t>(command + 44);
    } else if (cmd == kDyldChainedFixups) {
      // Such an image keeps its pointers in another form than the opcode streams, and they would
      // stay unpatched here.
      throw LoadError("chained fixups are not supported");
    }
    command += size;
  }
  for (uint32_t off : {rebaseOff_ + rebaseSize_, bindOff_ + bindSize_, weakOff_ + weakSize_, lazyOff_ + lazySize_,
                       exportOff_ + exportSize_}) {
    if (sliceOffset_ + uint64_t{off} > file_.size()) throw LoadError("dyld information runs past the file");
  }
  if (segments_.empty()) throw LoadError("no segments");
}

// Reserves one block for the whole address range, so the segments keep their distances. Code
// reaches data by relative addresses and would miss it otherwise.
void Image::map() {
  uint64_t highest = 0;
  lowest_ = UINT64_MAX;
  for (const Segment& s : segments_) {
    if (s.vmsize == 0) continue;
    lowest_ = std::min(lowest_, s.vmaddr);
    highest = std::max(highest, s.vmaddr + s.vmsize);
  }
  const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with pages of 0x1000, a span of 0x5200 becomes 0x6000.
  size_ = static_cast<size_t>((highest - lowest_ + page - 1) / page * page);
  // Writable for now, for the copies and the pointer patching. Anonymous memory starts as zeros,
  // which is what the part of a segment beyond its file bytes must contain.
  void* at = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw LoadError("cannot map the image");
  base_ = static_cast<unsigned char*>(at);
  for (const Segment& s : segments_) {
    if (s.filesize == 0) continue;
    // File bytes beyond vmsize would spill into the next segment or past the mapping.
    if (s.filesize > s.vmsize || sliceOffset_ + s.fileoff + s.filesize > file_.size()) {
      throw LoadError("segment " + s.name + " runs past the file");
    }
    std::memcpy(base_ + (s.vmaddr - lowest_), file_.data() + sliceOffset_ + s.fileoff, s.filesize);
  }
}

// Adds the distance between the linked and the real address to the pointers that the opcodes point
// out.
void Image::rebase(const unsigned char* opcodes, size_t size) {
  Cursor c{opcodes, opcodes + size};
  // With lowest_ at 0 and the mapping at 0x7f0000000000, a stored 0x4010 becomes 0x7f0000004010. A
  // negative slide works too, as the addition wraps modulo 2^64.
  const int64_t slide = reinterpret_cast<intptr_t>(base_) - static_cast<int64_t>(lowest_);
  uint64_t address = 0;
  auto apply = [&](uint64_t at) {
    // The address comes from the opcode stream, so it is tested before each write.
    if (at < lowest_ || at + 8 > lowest_ + size_) throw LoadError("rebase outside the image");
    unsigned char* where = base_ + (at - lowest_);
    const uint64_t value = read<uint64_t>(where) + static_cast<uint64_t>(slide);
    std::memcpy(where, &value, sizeof(value));
  };
  while (!c.done()) {
    const unsigned char byte = *c.at++;
    // The high half of the byte is the operation and the low half a small operand: 0x53 patches
    // three pointers in a row.
    const unsigned opcode = byte & 0xF0u, immediate = byte & 0x0Fu;
    switch (opcode) {
      case 0x00:  // done
        return;
      // The type is ignored; the locations are treated as 8-byte pointers.
      case 0x10:  // set type
        break;
      case 0x20:  // set segment and offset
        if (immediate >= segments_.size()) throw LoadError("rebase names a missing segment");
        address = segments_[immediate].vmaddr + c.uleb();
        break;
      case 0x30:
        address += c.uleb();
        break;
      case 0x40:
        address += immediate * 8;
        break;
      case 0x50:
        for (unsigned i = 0; i < immediate; ++i, address += 8) apply(address);
        break;
      case 0x60: {
        const uint64_t count = c.uleb();
        for (uint64_t i = 0; i < count; ++i, address += 8) apply(address);
        break;
      }
      case 0x70:
        apply(address);
        address += 8 + c.uleb();
        break;
      case 0x80: {
        const uint64_t count = c.uleb(), skip = c.uleb();
        // The skip is added to the pointer's own 8 bytes: count 3 and skip 8 patch A, A + 16 and A
        // + 32.
        for (uint64_t i = 0; i < count; ++i, address += 8 + skip) apply(address);
        break;
      }
      default:
        throw LoadError("unknown rebase opcode");
    }
  }
}

// Runs a small state machine. Ordinal, name, addend and address keep their values from one bind to
// the next, so the stream states just what changes. `lazy` affects nothing but the meaning of
// opcode 0x00.
void Image::bind(const unsigned char* opcodes, size_t size, bool lazy, const Imports& imports) {
  Cursor c{opcodes, opcodes + size};
  int64_t ordinal = 0;
  std::string name;
  int64_t addend = 0;
  uint64_t address = 0;
  auto apply = [&](uint64_t at) {
    if (at < lowest_ || at + 8 > lowest_ + size_) throw LoadError("bind outside the image");
    const void* target = nullptr;
    // The ordinal starts at 0, so a stream that sets none, as weak binds do, resolves names among
    // the image's own exports.
    if (ordinal <= 0) {
      // The image itself (weak definitions it keeps).
      const uint64_t offset = exportOffset(name);
      if (offset == UINT64_MAX) throw LoadError("weak bind of a symbol the image does not export: " + name);
      target = base_ + offset;
    } else {
      // Ordinals count from 1, so ordinal 1 is dylibs_[0].
      if (static_cast<size_t>(ordinal) > dylibs_.size()) throw LoadError("bind to a missing library ordinal");
      const std::string& library = dylibs_[static_cast<size_t>(ordinal - 1)];
      const auto lib = imports.libraries.find(library);
      if (lib == imports.libraries.end()) throw LoadError("no imports supplied for " + library);
      const auto symbol = lib->second.find(name);
      if (symbol == lib->second.end()) throw LoadError("the test program does not supply " + name + " of " + library);
      target = symbol->second;
    }
    // The addend allows a pointer into the middle of an object, such as past the first words of a
    // vtable.
    const uint64_t value = reinterpret_cast<uintptr_t>(target) + static_cast<uint64_t>(addend);
    std::memcpy(base_ + (at - lowest_), &value, sizeof(value));
    // One entry per patched pointer, so a name bound at several places appears several times.
    bound_.push_back(name);
  };
  while (!c.done()) {
    const unsigned char byte = *c.at++;
    const unsigned opcode = byte & 0xF0u, immediate = byte & 0x0Fu;
    switch (opcode) {
      case 0x00:  // done; lazy entries each end with one
        if (!lazy) return;
        break;
      case 0x10:
        ordinal = immediate;
        break;
      case 0x20:
        ordinal = static_cast<int64_t>(c.uleb());
        break;
      case 0x30:
        // Special ordinals are small negative numbers stored in four bits: 0xE becomes 0xFE, which
        // is -2. Zero is kept apart, since filling its high bits would give -16.
        ordinal = immediate == 0 ? 0 : static_cast<int64_t>(static_cast<int8_t>(0xF0 | immediate));
        break;
      case 0x40:
        name = c.text();
        // The flags in the low bits are not looked at, so a symbol that nobody supplies is an
        // error whatever they say.
        break;
      case 0x50:
        if (immediate != 1) throw LoadError("only pointer binds are supported");
        break;
      case 0x60:
        addend = c.sleb();
        break;
      case 0x70:
        if (immediate >= segments_.size()) throw LoadError("bind names a missing segment");
        address = segments_[immediate].vmaddr + c.uleb();
        break;
      case 0x80:
        address += c.uleb();
        break;
      case 0x90:
        apply(address);
        address += 8;
        break;
      case 0xA0:
        apply(address);
        address += 8 + c.uleb();
        break;
      case 0xB0:
        apply(address);
        // The low half counts further pointers to pass over: 0xB2 binds one and moves on by 8 + 16
        // = 24 bytes.
        address += 8 + uint64_t{immediate} * 8;
        break;
      case 0xC0: {
        const uint64_t count = c.uleb(), skip = c.uleb();
        for (uint64_t i = 0; i < count; ++i, address += 8 + skip) apply(address);
        break;
      }
      default:
        throw LoadError("unknown bind opcode");
    }
  }
}

// Replaces the loading rights with the segment's own. No pointer can be patched in a read-only
// segment after this.
void Image::protect() {
  const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  for (const Segment& s : segments_) {
    if (s.vmsize == 0) continue;
    int prot = 0;
    if (s.initprot & 1) prot |= PROT_READ;
    if (s.initprot & 2) prot |= PROT_WRITE;
    if (s.initprot & 4) prot |= PROT_EXEC;
    // mprotect needs a page-aligned start, so that is rounded down and the end up. With pages of
    // 0x1000, offset 0x4000 and size 0x5200 give 0x4000 to 0xA000, held within the mapping.
    const uint64_t start = (s.vmaddr - lowest_) / page * page;
    const uint64_t end = std::min<uint64_t>((s.vmaddr - lowest_ + s.vmsize + page - 1) / page * page, size_);
    if (mprotect(base_ + start, end - start, prot) != 0) throw LoadError("cannot protect segment " + s.name);
  }
}

void Image::runInitialisers() {
  for (const SectionInfo& s : sections_) {
    if ((s.flags & 0xFFu) != kModInitFuncPointers) continue;
    for (uint64_t at = s.addr; at + 8 <= s.addr + s.size; at += 8) {
      // Read from the mapping and not from file_, because rebase has corrected the pointers there
      // alone.
      const auto function = reinterpret_cast<void (*)()>(read<uintptr_t>(base_ + (at - lowest_)));
      function();
    }
  }
}

// Walks the export trie, where a name is spelled out along the edges: "_foo" may be "_" followed
// by "foo". A node holds the length of its export data, that data, a child count, and per child an
// edge text with the child's offset from the start of the trie. Returns UINT64_MAX when the name
// is not exported.
uint64_t Image::exportOffset(const std::string& name) const {
  const unsigned char* trie = file_.data() + sliceOffset_ + exportOff_;
  const unsigned char* end = trie + exportSize_;
  size_t matched = 0;
  const unsigned char* node = trie;
  while (node < end) {
    Cursor c{node, end};
    const uint64_t terminal = c.uleb();
    // The children come after the export data, whose length is zero at a node that ends no name.
    const unsigned char* children = c.at + terminal;
    if (matched == name.size()) {
      if (terminal == 0) return UINT64_MAX;
      c.uleb();  // flags
      // The value counts from the start of the image, so callers add it to base_.
      return c.uleb();
    }
    if (children >= end) return UINT64_MAX;
    Cursor k{children, end};
    const unsigned count = *k.at++;
    const unsigned char* next = nullptr;
    for (unsigned i = 0; i < count; ++i) {
      const std::string edge = k.text();
      const uint64_t offset = k.uleb();
      // When fewer characters remain than the edge has, the comparison is unequal. Siblings in a
      // trie share no prefix, so the first match is the one to follow.
      if (name.compare(matched, edge.size(), edge) == 0) {
        matched += edge.size();
        if (offset >= exportSize_) return UINT64_MAX;
        next = trie + offset;
        break;
      }
    }
    if (next == nullptr) return UINT64_MAX;
    node = next;
  }
  return UINT64_MAX;
}

// Null stands both for a name that is not exported and for an offset outside the mapping.
void* Image::symbol(const std::string& name) const {
  const uint64_t offset = exportOffset(name);
  return offset == UINT64_MAX || offset >= size_ ? nullptr : base_ + offset;
}

// Gives the section's place in the mapping, after patching, and an empty Section if there is none.
// Both names must match, since two segments may have sections of the same name.
Image::Section Image::section(const std::string& segment, const std::string& name) const {
  for (const SectionInfo& s : sections_) {
    if (s.segment == segment && s.name == name) return {base_ + (s.addr - lowest_), static_cast<size_t>(s.size)};
  }
  return {};
}

}  // namespace macho
