#pragma once
// A look at a plug-in file before the system loader sees it, so that a
// library for another system or architecture gets a message that says so.

#include <string>

namespace brimrender {

// Why this program cannot load the file at path, or "" if nothing speaks
// against it (an unreadable or unknown file is left to the loader).
std::string architectureMismatch(const std::string& path);

}  // namespace brimrender
