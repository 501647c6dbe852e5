/*
 * Splits the list from roads() by which pointer is set, keeping its order; a road with both would
 * appear in both results.
 */
#include "AuTestSupport.h"

namespace autest {

std::vector<brimhost::UnitRoad> entryRoads() {
  std::vector<brimhost::UnitRoad> out;
  for (const auto& road : roads()) {
    if (road.entry != nullptr) out.push_back(road);
  }
  return out;
}

std::vector<brimhost::UnitRoad> factoryRoads() {
  std::vector<brimhost::UnitRoad> out;
  for (const auto& road : roads()) {
    if (road.factory != nullptr) out.push_back(road);
  }
  return out;
}

}  // namespace autest
