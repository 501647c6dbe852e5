#pragma once
// What the runner writes of a loaded VST3 plug-in, shared with the tests that
// load the macOS slices: a host's view of it as text, and the fixed event run.

#include <ostream>
#include <string>

#include "Vst3Host.h"

namespace brimhost {

// What a host learns of the plug-in before it lists it, and its answers to
// text, state, bus and life-cycle requests (tests/vst3/describe.txt).
void describeVst3(Vst3Plugin& plugin, std::ostream& out);

// The CLAP runner's fixed run of blocks (host/scenario/EventRun.h), its
// events as the knob's queue points: every output sample, raw.
std::string vst3EventRun(Vst3Plugin& plugin);

}  // namespace brimhost
