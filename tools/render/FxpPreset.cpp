/*
 * Converts between a preset in memory and the bytes of an .fxp file. Encoding writes the
 * big-endian fields in file order; decoding checks the kind and both size fields before it copies
 * the name and chunk out. Whether the preset fits a given plug-in is a separate check, made on the
 * decoded result.
 */
#include "FxpPreset.h"

#include <cstring>

namespace brimrender {
namespace {

constexpr size_t kNameBytes = 28;
// Seven 4-byte fields, the 28-byte name and the 4-byte chunk size: 28 + 28 + 4 = 60.
constexpr size_t kHeaderBytes = 60;  // up to and with the chunk's size field

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Does no bounds check: the caller must know that at + 4 bytes exist.
uint32_t be32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | static_cast<uint32_t>(bytes[at + 3]);
}

// The array of 5 is four characters and the closing zero, which is not used. "CcnK" gives
// 0x43636E4B.
constexpr uint32_t code(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

}  // namespace

std::string fourCharText(uint32_t value) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(value >> shift);
    // Bytes outside printable ASCII become '?', so a damaged code cannot garble an error message.
    text += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text;
}

std::vector<uint8_t> encodeFxp(const FxpProgram& program) {
  std::vector<uint8_t> out;
  put32(out, code("CcnK"));
  // A 100-byte chunk gives 60 - 8 + 100 = 152, in a file of 160 bytes.
  put32(out, static_cast<uint32_t>(kHeaderBytes - 8 + program.chunk.size()));  // what follows this field
  put32(out, code("FPCh"));
  put32(out, 1);  // the format's version
  put32(out, program.pluginId);
  put32(out, static_cast<uint32_t>(program.pluginVersion));
  put32(out, static_cast<uint32_t>(program.numParams));
  std::vector<uint8_t> name(kNameBytes, 0);
  // Copies at most 27 bytes, so the last byte of the zeroed field stays as the terminator.
  std::memcpy(name.data(), program.name.data(), std::min(program.name.size(), kNameBytes - 1));
  out.insert(out.end(), name.begin(), name.end());
  put32(out, static_cast<uint32_t>(program.chunk.size()));
  out.insert(out.end(), program.chunk.begin(), program.chunk.end());
  return out;
}

FxpProgram decodeFxp(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 8 || be32(bytes, 0) != code("CcnK")) {
    throw PresetError("not a VST preset (no 'CcnK' header)");
  }
  if (bytes.size() < 12) {
    throw PresetError("truncated: " + std::to_string(bytes.size()) + " bytes");
  }
  const uint32_t kind = be32(bytes, 8);
  if (kind == code("FxCk")) {
    throw PresetError("a preset of parameter values ('FxCk'); this plug-in's presets carry its chunk ('FPCh')");
  }
  if (kind == code("FxBk") || kind == code("FBCh")) {
    throw PresetError("a bank of presets (.fxb), not one preset");
  }
  if (kind != code("FPCh")) {
    throw PresetError("not a VST preset (kind '" + fourCharText(kind) + "')");
  }
  // Held in 64 bits so that adding 8 cannot wrap round. Bytes after the declared end are
  // tolerated.
  const uint64_t declared = be32(bytes, 4);
  if (bytes.size() < kHeaderBytes || declared + 8 > bytes.size()) {
    throw PresetError("truncated: " + std::to_string(bytes.size()) + " bytes, the header promises " +
                      std::to_string(declared + 8));
  }
  const uint64_t chunkSize = be32(bytes, 56);
  // With 152 declared, the chunk may take at most 160 - 60 = 100 bytes. This bounds the copy
  // below.
  if (kHeaderBytes + chunkSize > declared + 8) {
    throw PresetError("truncated: the chunk is said to be " + std::to_string(chunkSize) + " bytes, the file holds " +
                      std::to_string(declared + 8 - kHeaderBytes));
  }
  FxpProgram program;
  program.pluginId = be32(bytes, 16);
  program.pluginVersion = static_cast<int32_t>(be32(bytes, 20));
  program.numParams = static_cast<int32_t>(be32(bytes, 24));
  const char* name = reinterpret_cast<const char*>(&bytes[28]);
  // The length is capped at the field's 28 bytes, so a name without a closing zero does not run
  // into the chunk size.
  program.name.assign(name, strnlen(name, kNameBytes));
  program.chunk.assign(bytes.begin() + kHeaderBytes, bytes.begin() + static_cast<long>(kHeaderBytes + chunkSize));
  return program;
}

// The ID is compared first, so a foreign preset is reported as such even when its chunk size
// differs too.
void checkFxpFor(const FxpProgram& program, uint32_t pluginId, size_t chunkSize) {
  if (program.pluginId != pluginId) {
    throw PresetError("a preset of another plug-in ('" + fourCharText(program.pluginId) + "'; this one is '" +
                      fourCharText(pluginId) + "')");
  }
  if (program.chunk.size() != chunkSize) {
    throw PresetError("a chunk of " + std::to_string(program.chunk.size()) + " bytes; the plug-in's is " +
                      std::to_string(chunkSize));
  }
}

}  // namespace brimrender
