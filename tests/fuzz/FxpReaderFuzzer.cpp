// Any bytes as the renderer's .fxp preset: the reader takes them or refuses
// them with a PresetError, never reads past them (ASan), and what it takes
// encodes back to a preset that reads to the same program; the check for a
// plug-in refuses exactly the presets of another ID or chunk size.

#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzOracle.h"
#include "FxpPreset.h"

using brimrender::FxpProgram;
using brimrender::PresetError;

namespace {

bool sameProgram(const FxpProgram& a, const FxpProgram& b) {
  return a.pluginId == b.pluginId && a.pluginVersion == b.pluginVersion && a.numParams == b.numParams &&
         a.name == b.name && a.chunk == b.chunk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The last four bytes, when there are more, name the plug-in to check against.
  const std::vector<uint8_t> bytes(data, data + size);
  FxpProgram program;
  try {
    program = brimrender::decodeFxp(bytes);
  } catch (const PresetError& error) {
    check(std::strlen(error.what()) > 0, "a reason");
    return 0;
  }
  check(bytes.size() >= 60 + program.chunk.size(), "the chunk lies within the file");
  check(program.name.size() <= 28 && program.name.find('\0') == std::string::npos, "a name of 28 bytes at most");
  check(program.chunk.empty() || std::memcmp(program.chunk.data(), bytes.data() + 60, program.chunk.size()) == 0,
        "the chunk as stored");
  // Written again (the name then keeps 27 bytes), it reads back the same.
  FxpProgram shorter = program;
  if (shorter.name.size() > 27) shorter.name.resize(27);
  const std::vector<uint8_t> again = brimrender::encodeFxp(shorter);
  check(sameProgram(brimrender::decodeFxp(again), shorter), "a round trip");
  const uint32_t id = size >= 4 ? static_cast<uint32_t>(data[size - 4]) << 24 | data[size - 3] << 16 |
                                      data[size - 2] << 8 | data[size - 1]
                                : 0;
  for (const uint32_t plugin : {program.pluginId, id}) {
    for (const size_t chunkSize : {size_t{4}, program.chunk.size()}) {
      bool refused = false;
      try {
        brimrender::checkFxpFor(program, plugin, chunkSize);
      } catch (const PresetError&) {
        refused = true;
      }
      check(refused == (plugin != program.pluginId || chunkSize != program.chunk.size()), "the plug-in check");
    }
  }
  return 0;
}
