/*
 * Reads the start of a plug-in file and explains in one line why this build could not load it:
 * made for the other system, or for another pointer width. An empty result means only that no
 * mismatch was found; a file that cannot be opened or recognised gives one too, and openProcessor
 * then goes on to load it.
 */
#include "PluginBinary.h"

#include "FileNames.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace brimrender {
namespace {

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif
constexpr int kBits = sizeof(void*) * 8;

std::string otherWidth(int bits) {
  std::string text = "a " + std::to_string(bits) + "-bit plug-in cannot load in the " + std::to_string(kBits) +
                     "-bit renderer";
  if (kWindows) {
    text += bits == 32 ? "; use win32/brimvolerant-render.exe" : "; use win64/brimvolerant-render.exe";
  }
  return text;
}

}  // namespace

std::string architectureMismatch(const std::string& path) {
  std::FILE* file = openFile(path, "rb");
  if (file == nullptr) {
    return "";
  }
  std::vector<unsigned char> head(4096);
  // Shrinks the buffer to what was read, so the size checks below hold for short files.
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  if (head.size() >= 0x40 && head[0] == 'M' && head[1] == 'Z') {
    const uint32_t pe = le32(&head[0x3C]);
    // Six bytes are needed from pe on, four of signature and two of machine type. The size is at
    // least 64 here, so the subtraction cannot wrap.
    if (pe > head.size() - 6 || std::memcmp(&head[pe], "PE\0\0", 4) != 0) {
      return "";
    }
    const unsigned machine = head[pe + 4] | head[pe + 5] << 8;
    const int bits = machine == 0x8664 ? 64 : machine == 0x14C ? 32 : 0;
    if (!kWindows) {
      return "a Windows plug-in; this renderer loads Linux plug-ins (.so), brimvolerant-render.exe loads DLLs";
    }
    return bits != 0 && bits != kBits ? otherWidth(bits) : "";
  }
  if (head.size() >= 20 && std::memcmp(head.data(), "\x7f" "ELF", 4) == 0) {
    if (kWindows) {
      return "a Linux plug-in; the Windows renderer loads Windows plug-ins (.dll)";
    }
    const int bits = head[4] == 1 ? 32 : head[4] == 2 ? 64 : 0;
    return bits != 0 && bits != kBits ? otherWidth(bits) : "";
  }
  return "";
}

}  // namespace brimrender
