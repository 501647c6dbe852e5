#pragma once
// The CLAP module under test, opened afresh as a host opens it: every program
// that runs the shared cases defines openModule() (the Linux .clap by path, or
// a macOS slice through the tests' Mach-O loader).

#include <memory>

#include "ClapHost.h"

namespace claptest {

std::unique_ptr<brimhost::ClapPlugin> openModule();

}  // namespace claptest
