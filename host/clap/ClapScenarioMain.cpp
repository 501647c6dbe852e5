// brim-claphost-run PLUGIN SCENARIO OUTPUT: runs a host scenario (the format
// of host/scenario/Scenario.h) against one instance of a CLAP plug-in and
// writes every processed sample, raw, to OUTPUT.
// brim-claphost-run --describe PLUGIN OUTPUT: writes, as text, what a host
// learns of the plug-in before it lists it, and its answers to text, state
// and stream requests.
// brim-claphost-run --events PLUGIN OUTPUT: a fixed run of blocks of both
// widths and every layout, 0 to 4096 frames, with parameter events at offsets
// inside them, and writes every processed sample, raw.
//
// As a CLAP host does it: a rate is an activation (deactivate, activate at
// the new rate); resume and suspend start and stop processing; a parameter
// goes in as an event at the start of the next block, or through flush
// before any other request; blocks go through the main ports, with the
// floating-point modes and the buffers checked around every call.

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ClapRuns.h"

int main(int argc, char** argv) {
  const bool describing = argc == 4 && std::strcmp(argv[1], "--describe") == 0;
  const bool events = argc == 4 && std::strcmp(argv[1], "--events") == 0;
  if (argc != 4) {
    std::cerr << "usage: brim-claphost-run PLUGIN SCENARIO OUTPUT | --describe PLUGIN OUTPUT | --events PLUGIN OUTPUT\n";
    return 2;
  }
  const std::string plugin = describing || events ? argv[2] : argv[1];
  const brimclaprun::Opener open = [&plugin] { return brimhost::ClapPlugin::load(plugin); };
  try {
    std::string text;
    if (describing) {
      std::ostringstream report;
      brimclaprun::describe(open, report);
      text = report.str();
    } else if (events) {
      text = brimclaprun::eventRun(open);
    } else {
      const std::vector<uint8_t> output = brimclaprun::scenarioRun(brimscenario::loadScenario(argv[2]), open);
      text.assign(output.begin(), output.end());
    }
    const char* path = argv[3];
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) {
      std::cerr << "brim-claphost-run: cannot write " << path << "\n";
      return 1;
    }
  } catch (const std::exception& error) {
    std::cerr << "brim-claphost-run: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
