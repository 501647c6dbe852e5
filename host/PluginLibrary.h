#pragma once
// Opens a plug-in's shared library as hosts do: by path (UTF-8 on Windows
// too), every symbol bound at once, none of them made visible to the rest of
// the process.

#include <string>

namespace brimhost {

// The library, or null with `why` set to a one-line reason that starts with
// "cannot load library: ".
void* openPluginLibrary(const std::string& path, std::string& why);
// The address of an exported symbol, or null.
void* findPluginSymbol(void* library, const char* name);
void closePluginLibrary(void* library);

}  // namespace brimhost
