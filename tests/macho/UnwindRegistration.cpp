/*
 * Translates a Mach-O image's unwind tables into one buffer of DWARF CIEs and FDEs and hands that
 * buffer to the process's unwinder. The constructor reads __unwind_info page by page into a list
 * of functions, writes the CIEs first, then an FDE for each function whose encoding describes a
 * frame pointer. convertEhFrame then appends the entries of __eh_frame to the same buffer, and a
 * zero word closes it. FDEs find their CIE by distance within the buffer, so it is built whole and
 * registered last. The destructor withdraws it by the same start address.
 */
#include "UnwindRegistration.h"

#include <cstring>
#include <map>
#include <string>

#include "Leb128.h"

extern "C" {
// The unwinder keeps both pointers: the entries stay where they are and `object` is its own
// bookkeeping storage. Both must outlive the registration, which is why they are members of the
// class.
void __register_frame_info(const void* begin, void* object);
void* __deregister_frame_info(const void* begin);
}

namespace macho {

namespace {

// Copies through memcpy because fields in these tables need not be aligned for T. No bounds are
// checked here, so the caller must know that sizeof(T) bytes are readable.
template <typename T>
T read(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

// Compact unwind encodings (the fields Apple's compact_unwind_encoding.h
// documents).
constexpr uint32_t kModeMask = 0x0F000000u;
constexpr uint32_t kHasLsda = 0x40000000u;
// Two bits give the values 0 to 3: 0 is no personality, the others are one-based indexes into the
// personality table.
constexpr uint32_t kPersonalityMask = 0x30000000u;
constexpr uint32_t kX86RbpFrame = 0x01000000u;
constexpr uint32_t kArm64Frame = 0x04000000u;

// Seven bits a byte, lowest first, with the top bit set on every byte but the last. 300 becomes AC
// 02, and 0 still gives one byte because the test comes after the push.
void uleb(std::vector<unsigned char>& out, uint64_t v) {
  do {
    unsigned char byte = v & 0x7F;
    v >>= 7;
    if (v != 0) byte |= 0x80;
    out.push_back(byte);
  } while (v != 0);
}

// Stops only when the rest is pure sign and bit 6 of the last byte already shows that sign. -8
// fits in the single byte 78, while 64 needs C0 00, since 40 alone would read back as -64.
void sleb(std::vector<unsigned char>& out, int64_t v) {
  bool more = true;
  while (more) {
    unsigned char byte = v & 0x7F;
    v >>= 7;
    more = !((v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40)));
    if (more) byte |= 0x80;
    out.push_back(byte);
  }
}

// Overwrites four bytes in place, so the space must have been reserved. Entry lengths are written
// this way, after the entry's body is complete.
void put32(std::vector<unsigned char>& out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }
void append64(std::vector<unsigned char>& out, uint64_t v) {
  const size_t at = out.size();
  out.resize(at + 8);
  std::memcpy(out.data() + at, &v, 8);
}

// Register `reg` saved at CFA - 8 * factored.
void savedAt(std::vector<unsigned char>& out, unsigned reg, unsigned factored) {
  // DW_CFA_offset packs the register into its low six bits, so 64 and above need the extended
  // form. Register 6 becomes the byte 86; register 72 becomes 05 48.
  if (reg < 64) {
    out.push_back(static_cast<unsigned char>(0x80 | reg));
  } else {
    out.push_back(0x05);  // DW_CFA_offset_extended
    uleb(out, reg);
  }
  uleb(out, factored);
}

// DW_CFA_def_cfa takes its offset in plain bytes, whereas savedAt counts slots of 8 bytes.
void defCfa(std::vector<unsigned char>& out, unsigned reg, unsigned offset) {
  out.push_back(0x0C);
  uleb(out, reg);
  uleb(out, offset);
}

// The frame state at every call site of a function with a frame pointer, the
// only frames an exception unwinds through. False for encodings without one.
bool instructionsFor(Arch arch, uint32_t encoding, std::vector<unsigned char>& out) {
  const uint32_t mode = encoding & kModeMask;
  if (arch == Arch::X86_64) {
    if (mode != kX86RbpFrame) return false;
    defCfa(out, 6, 16);  // rbp + 16
    savedAt(out, 16, 1);  // return address
    savedAt(out, 6, 2);   // rbp
    // `offset` says how many 8-byte slots below rbp the saved registers begin, and the first field
    // is the lowest slot. As the CFA is rbp + 16, field i lies at CFA - 8 * (2 + offset - i): with
    // offset 5, field 0 is at rbp - 40, which is CFA - 56, so 7 slots.
    const uint32_t offset = (encoding >> 16) & 0xFF;
    const uint32_t registers = encoding & 0x7FFF;
    static constexpr unsigned kDwarf[7] = {0, 3, 12, 13, 14, 15, 6};  // none, rbx, r12..r15, rbp
    for (unsigned i = 0; i < 5; ++i) {
      const unsigned code = (registers >> (3 * i)) & 7;
      if (code == 0) continue;
      // Three bits can also say 7, which names no register. Whatever is already in `out` is then
      // incomplete, so a caller must drop it on false.
      if (code > 6) return false;
      savedAt(out, kDwarf[code], 2 + offset - i);
    }
    return true;
  }
  if (mode != kArm64Frame) return false;
  defCfa(out, 29, 16);  // fp + 16
  savedAt(out, 30, 1);  // lr
  savedAt(out, 29, 2);  // fp
  // Slots 1 and 2 hold lr and fp, so the saved pairs start at 3 and run downwards without gaps for
  // pairs that are not saved. Encoding 0x04000101 puts x19 and x20 in slots 3 and 4, then d8 and
  // d9 in 5 and 6.
  unsigned at = 3;
  for (unsigned pair = 0; pair < 5; ++pair) {
    if (encoding & (1u << pair)) {
      savedAt(out, 19 + 2 * pair, at);
      savedAt(out, 20 + 2 * pair, at + 1);
      at += 2;
    }
  }
  // The floating-point pairs d8 to d15 follow the integer ones in the same run of slots, so this
  // loop must come second. Their DWARF numbers start at 72.
  for (unsigned pair = 0; pair < 4; ++pair) {
    if (encoding & (0x100u << pair)) {
      savedAt(out, 72 + 2 * pair, at);
      savedAt(out, 73 + 2 * pair, at + 1);
      at += 2;
    }
  }
  return true;
}

// Whole entries, length word included, end on 8 bytes (DW_CFA_nop fills).
void padTo8(std::vector<unsigned char>& out, size_t start) {
  while ((out.size() - start) % 8 != 0) out.push_back(0);
}

// A pointer of a DWARF EH encoding, read at `p` (which it passes).
uint64_t readPointer(uint8_t encoding, const unsigned char*& p) {
  // A relative pointer counts from its own field, so the base is taken before `p` moves on.
  const uintptr_t base = (encoding & 0x70) == 0x10 ? reinterpret_cast<uintptr_t>(p) : 0;
  if ((encoding & 0x70) != 0x10 && (encoding & 0x70) != 0) throw LoadError("unsupported pointer encoding");
  uint64_t raw = 0;
  switch (encoding & 0x0F) {
    case 0x00:
    case 0x04:
    case 0x0C:
      raw = read<uint64_t>(p);
      p += 8;
      break;
    case 0x03:
      raw = read<uint32_t>(p);
      p += 4;
      break;
    case 0x0B:
      raw = static_cast<uint64_t>(static_cast<int64_t>(read<int32_t>(p)));
      p += 4;
      break;
    default:
      throw LoadError("unsupported pointer format");
  }
  uint64_t value = base + raw;
  // The top bit means the result is the address of a slot holding the pointer. That slot is read
  // now, so it must already be filled in.
  if (encoding & 0x80) value = read<uint64_t>(reinterpret_cast<const unsigned char*>(value));
  return value;
}

// The FDEs the linker kept in __eh_frame (arm64 functions whose frames
// compact entries cannot say), rewritten with absolute pointers into `out`.
size_t convertEhFrame(const Image& image, std::vector<unsigned char>& out) {
  const Image::Section eh = image.section("__TEXT", "__eh_frame");
  if (eh.address == nullptr) return 0;
  struct Cie {
    size_t at;
    uint8_t fdeEncoding;
    uint8_t lsdaEncoding;  // 0xFF: no LSDA
  };
  // Keyed by the CIE's address in the image, because that is what an FDE's back reference leads
  // to. The value remembers where the rewritten CIE went in `out` and how its FDEs encode their
  // pointers.
  std::map<const unsigned char*, Cie> cies;
  size_t fdes = 0;
  const unsigned char* end = eh.address + eh.size;
  for (const unsigned char* entry = eh.address; entry + 8 <= end;) {
    const uint32_t length = read<uint32_t>(entry);
    // A zero length is the terminator, and all ones announces the 64-bit form; either one ends the
    // walk.
    if (length == 0 || length == 0xFFFFFFFFu) break;
    const unsigned char* next = entry + 4 + length;
    const unsigned char* p = entry + 8;
    const uint32_t id = read<uint32_t>(entry + 4);
    if (id == 0) {
      const uint8_t version = *p++;
      const std::string augmentation(reinterpret_cast<const char*>(p));
      p += augmentation.size() + 1;
      const uint64_t codeAlign = readUleb128(p, next);
      const int64_t dataAlign = readSleb128(p, next);
      const uint64_t returnRegister = version == 1 ? *p++ : readUleb128(p, next);
      uint64_t personality = 0;
      Cie cie{out.size(), 0, 0xFF};
      if (!augmentation.empty() && augmentation[0] == 'z') {
        const uint64_t dataLength = readUleb128(p, next);
        const unsigned char* data = p;
        for (size_t i = 1; i < augmentation.size(); ++i) {
          if (augmentation[i] == 'P') {
            const uint8_t encoding = *p++;
            personality = readPointer(encoding, p);
          } else if (augmentation[i] == 'L') {
            cie.lsdaEncoding = *p++;
          } else if (augmentation[i] == 'R') {
            cie.fdeEncoding = *p++;
          } else {
            throw LoadError("unsupported CIE augmentation " + augmentation);
          }
        }
        // Goes by the stated length, not by where the loop stopped, so the initial instructions
        // start at the right byte.
        p = data + dataLength;
      }
      const size_t start = out.size();
      out.resize(start + 8, 0);
      out.push_back(1);
      std::string rewritten = "z";
      if (personality != 0) rewritten += 'P';
      if (cie.lsdaEncoding != 0xFF) rewritten += 'L';
      rewritten += 'R';
      out.insert(out.end(), rewritten.c_str(), rewritten.c_str() + rewritten.size() + 1);
      uleb(out, codeAlign);
      sleb(out, dataAlign);
      out.push_back(static_cast<unsigned char>(returnRegister));
      // The augmentation data is one encoding byte and an 8-byte pointer for a personality, one
      // byte for an LSDA encoding, and one for the FDE encoding: 11 with everything, 1 with none.
      uleb(out, (personality != 0 ? 9 : 0) + (cie.lsdaEncoding != 0xFF ? 1 : 0) + 1);
      if (personality != 0) {
        out.push_back(0x00);
        append64(out, personality);
      }
      if (cie.lsdaEncoding != 0xFF) out.push_back(0x00);
      out.push_back(0x00);
      // The instructions can be copied unchanged because the rewritten CIE keeps the alignment
      // factors that scale their operands.
      out.insert(out.end(), p, next);  // the initial instructions
      padTo8(out, start);
      put32(out, start, static_cast<uint32_t>(out.size() - start - 4));
      cies[entry] = cie;
    } else {
      // The id field of an FDE is the distance from that field back to its CIE, hence entry + 4 -
      // id.
      const auto cie = cies.find(entry + 4 - id);
      if (cie == cies.end()) throw LoadError("an FDE before its CIE");
      const uint64_t begin = readPointer(cie->second.fdeEncoding, p);
      // The range is a length, not an address, so only the number format of the encoding applies
      // and the relative and indirect bits are masked off.
      const uint64_t range = readPointer(cie->second.fdeEncoding & 0x0F, p);
      const uint64_t dataLength = readUleb128(p, next);
      const unsigned char* data = p;
      uint64_t lsda = 0;
      if (cie->second.lsdaEncoding != 0xFF) lsda = readPointer(cie->second.lsdaEncoding, p);
      p = data + dataLength;
      const size_t start = out.size();
      out.resize(start + 8, 0);
      put32(out, start + 4, static_cast<uint32_t>(start + 4 - cie->second.at));
      append64(out, begin);
      append64(out, range);
      if (cie->second.lsdaEncoding != 0xFF) {
        uleb(out, 8);
        append64(out, lsda);
      } else {
        uleb(out, 0);
      }
      out.insert(out.end(), p, next);
      padTo8(out, start);
      put32(out, start, static_cast<uint32_t>(out.size() - start - 4));
      ++fdes;
    }
    entry = next;
  }
  return fdes;
}

}  // namespace

UnwindRegistration::UnwindRegistration(const Image& image) {
  const Image::Section info = image.section("__TEXT", "__unwind_info");
  const unsigned char* base = image.base();
  // The header is seven 32-bit words, 28 bytes; with less than that nothing is built or
  // registered.
  if (info.address != nullptr && info.size >= 28) {
    const unsigned char* u = info.address;
    const uint32_t commonOffset = read<uint32_t>(u + 4), commonCount = read<uint32_t>(u + 8);
    const uint32_t personalityOffset = read<uint32_t>(u + 12), personalityCount = read<uint32_t>(u + 16);
    const uint32_t indexOffset = read<uint32_t>(u + 20), indexCount = read<uint32_t>(u + 24);
    auto common = [&](uint32_t i) { return read<uint32_t>(u + commonOffset + 4 * i); };

    // Function start -> LSDA, from every first-level entry's descriptors.
    std::map<uint32_t, uint32_t> lsda;
    // Each first-level entry is 12 bytes and its third word is the offset of its LSDA descriptors.
    // The last entry is a sentinel whose offset marks the end, so one run from first to last
    // covers all pages.
    if (indexCount >= 1) {
      const uint32_t first = read<uint32_t>(u + indexOffset + 8);
      const uint32_t last = read<uint32_t>(u + indexOffset + 12 * (indexCount - 1) + 8);
      for (uint32_t at = first; at + 8 <= last; at += 8) lsda[read<uint32_t>(u + at)] = read<uint32_t>(u + at + 4);
    }

    struct Function {
      uint32_t start, end, encoding;
    };
    std::vector<Function> functions;
    // Stops before the sentinel, which has no page of its own but supplies nextFirst for the last
    // real page. Writing i + 1 < indexCount also copes with a count of 0.
    for (uint32_t i = 0; i + 1 < indexCount; ++i) {
      const unsigned char* entry = u + indexOffset + 12 * i;
      const uint32_t firstFunction = read<uint32_t>(entry);
      const uint32_t nextFirst = read<uint32_t>(entry + 12);
      const unsigned char* page = u + read<uint32_t>(entry + 4);
      const uint32_t kind = read<uint32_t>(page);
      const uint16_t entriesOffset = read<uint16_t>(page + 4), count = read<uint16_t>(page + 6);
      std::vector<Function> pageFunctions;
      for (uint16_t k = 0; k < count; ++k) {
        if (kind == 2) {  // regular: start and encoding
          pageFunctions.push_back({read<uint32_t>(page + entriesOffset + 8 * k), 0,
                                   read<uint32_t>(page + entriesOffset + 8 * k + 4)});
        } else if (kind == 3) {  // compressed: offset from the first-level start, encoding index
          // The top byte selects the encoding and the low 24 bits are the function's offset. With
          // firstFunction 0x1000, commonCount 2 and word 0x03000120, the function starts at 0x1120
          // and uses entry 1 of the page's own encodings.
          const uint32_t word = read<uint32_t>(page + entriesOffset + 4 * k);
          const uint32_t index = word >> 24;
          const uint16_t pageEncodings = read<uint16_t>(page + 8);
          const uint32_t encoding =
              index < commonCount ? common(index) : read<uint32_t>(page + pageEncodings + 4 * (index - commonCount));
          pageFunctions.push_back({firstFunction + (word & 0x00FFFFFF), 0, encoding});
        }
      }
      for (size_t k = 0; k < pageFunctions.size(); ++k) {
        // The tables hold only starts, so a function ends where the next begins, and the last of a
        // page where the next page begins.
        pageFunctions[k].end = k + 1 < pageFunctions.size() ? pageFunctions[k + 1].start : nextFirst;
      }
      functions.insert(functions.end(), pageFunctions.begin(), pageFunctions.end());
    }

    // One CIE with the personality and an LSDA per function, one without.
    std::vector<unsigned char>& out = synthesised_;
    const unsigned char returnRegister = image.arch() == Arch::X86_64 ? 16 : 30;
    auto cie = [&](const void* personality) {
      const size_t start = out.size();
      out.resize(start + 8, 0);  // length, CIE id 0
      out.push_back(1);          // version
      const char* augmentation = personality != nullptr ? "zPLR" : "zR";
      out.insert(out.end(), augmentation, augmentation + std::strlen(augmentation) + 1);
      uleb(out, 1);
      // The data alignment of -8 is what makes savedAt's counts mean 8-byte slots below the CFA.
      sleb(out, -8);
      out.push_back(returnRegister);
      if (personality != nullptr) {
        uleb(out, 11);
        out.push_back(0x00);  // personality: absolute pointer
        append64(out, reinterpret_cast<uintptr_t>(personality));
        out.push_back(0x00);  // LSDA: absolute
        out.push_back(0x00);  // FDE addresses: absolute
      } else {
        uleb(out, 1);
        out.push_back(0x00);
      }
      padTo8(out, start);
      put32(out, start, static_cast<uint32_t>(out.size() - start - 4));
      return start;
    };
    std::vector<size_t> personalityCies;
    for (uint32_t i = 0; i < personalityCount; ++i) {
      const uint32_t slot = read<uint32_t>(u + personalityOffset + 4 * i);
      // The slot's content is copied into the CIE, so the image's pointers must be bound before
      // this object is constructed.
      personalityCies.push_back(cie(read<const void*>(base + slot)));
    }
    const size_t plainCie = cie(nullptr);

    for (const Function& f : functions) {
      std::vector<unsigned char> instructions;
      // Functions that instructionsFor cannot describe get no FDE. The instructions are collected
      // in a local vector, so a partial result never reaches `out`.
      if (!instructionsFor(image.arch(), f.encoding, instructions)) continue;
      const uint32_t personality = (f.encoding & kPersonalityMask) >> 28;
      if (personality > personalityCies.size()) continue;
      const size_t start = out.size();
      out.resize(start + 4, 0);
      const size_t ciePointer = out.size();
      const size_t cieStart = personality != 0 ? personalityCies[personality - 1] : plainCie;
      out.resize(ciePointer + 4);
      // An FDE refers to its CIE by the distance from this field back to the CIE's start, so the
      // CIEs must already be in the buffer.
      put32(out, ciePointer, static_cast<uint32_t>(ciePointer - cieStart));
      append64(out, reinterpret_cast<uintptr_t>(base + f.start));
      append64(out, f.end - f.start);
      if (personality != 0) {
        uleb(out, 8);
        const auto it = lsda.find(f.start);
        const bool has = (f.encoding & kHasLsda) != 0 && it != lsda.end();
        // The zPLR CIE promises an LSDA pointer in each of its FDEs, so the eight bytes are
        // written even when there is none; 0 then stands for no LSDA.
        append64(out, has ? reinterpret_cast<uintptr_t>(base + it->second) : 0);
      } else {
        uleb(out, 0);
      }
      out.insert(out.end(), instructions.begin(), instructions.end());
      padTo8(out, start);
      put32(out, start, static_cast<uint32_t>(out.size() - start - 4));
      ++compact_;
    }
    dwarf_ = convertEhFrame(image, out);
    out.resize(out.size() + 4, 0);  // the terminator
    // One object for everything: the unwinder expects registered objects not
    // to interleave.
    __register_frame_info(synthesised_.data(), objects_[0]);
    // Set only after registration. A LoadError from convertEhFrame leaves the constructor earlier,
    // with nothing registered to undo.
    registeredSynthesised_ = true;
  }
}

// The body runs before the members are destroyed, so the unwinder lets go of the buffer while it
// still exists.
UnwindRegistration::~UnwindRegistration() {
  if (registeredSynthesised_) __deregister_frame_info(synthesised_.data());
}

}  // namespace macho
