#pragma once
// What brim-claphost-run does with a CLAP plug-in, for any way of opening
// one: a description of it, the fixed event run of host/scenario/EventRun.h,
// and a host scenario (host/scenario/Scenario.h), one instance each.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "ClapHost.h"
#include "Scenario.h"

namespace brimclaprun {

// Makes a fresh instance, as ClapPlugin::load or ClapPlugin::open do.
using Opener = std::function<std::unique_ptr<brimhost::ClapPlugin>()>;

// What a host learns of the plug-in before it lists it, and its answers to
// text, state and stream requests, as text.
void describe(const Opener& open, std::ostream& out);
// Every processed sample of the event run, raw.
std::string eventRun(const Opener& open);
// Every processed sample of the scenario, raw.
std::vector<uint8_t> scenarioRun(const brimscenario::Scenario& scenario, const Opener& open);

}  // namespace brimclaprun
