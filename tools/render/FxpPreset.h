#pragma once
// VST 2.4 preset files (.fxp) in the opaque-chunk program form, as hosts
// write them: a big-endian header ('CcnK', 'FPCh', the plug-in's ID and
// version, a program name) and the chunk the plug-in hands out.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace brimrender {

// Why a file is not a usable preset, in one line; the caller adds the name.
struct PresetError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct FxpProgram {
  uint32_t pluginId = 0;
  int32_t pluginVersion = 0;
  int32_t numParams = 0;
  std::string name;  // at most 27 characters are kept
  std::vector<uint8_t> chunk;
};

std::vector<uint8_t> encodeFxp(const FxpProgram& program);
// Checks the form; throws PresetError.
FxpProgram decodeFxp(const std::vector<uint8_t>& bytes);
// Checks that a decoded preset belongs to this plug-in: its ID, and a chunk of
// the size the plug-in's own has. Throws PresetError.
void checkFxpFor(const FxpProgram& program, uint32_t pluginId, size_t chunkSize);

// 'brmv' as text.
std::string fourCharText(uint32_t code);

}  // namespace brimrender
