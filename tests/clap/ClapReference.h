#pragma once
// What a CLAP module's runs (host/clap/ClapRuns.h) must give, from the plain
// transcription of the signal path: a scenario's samples and the event run's.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "EventRunReference.h"
#include "ReferenceTarget.h"

namespace claptest {

// glibc's first two draws in a fresh process.
inline brimtest::Seeds glibcSeeds() {
  std::srand(1);
  const int first = std::rand();
  const int second = std::rand();
  return brimtest::seedsFromDraws({first, second});
}

inline std::vector<uint8_t> scenarioReference(const std::string& path, brimtest::Seeds seeds) {
  return brimtest::referenceRun(brimscenario::loadScenario(path), seeds, brimtest::OnRate::ClearFilter);
}

// What --events must write: the reference cut at every event.
inline std::vector<uint8_t> eventReference(brimtest::Seeds seeds) {
  return brimtest::eventRunReference(seeds, [](double v) { return static_cast<float>(v); });
}

}  // namespace claptest
