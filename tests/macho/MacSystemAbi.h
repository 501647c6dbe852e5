#pragma once
// The runtime's ABI objects for a slice's libc++ and libSystem imports; no
// standard header here, see MacSystemAbi.cpp.

namespace macsystem {

// Called once per symbol with its Mach-O name; `libcxx` tells the library.
using AbiSink = void (*)(void* context, bool libcxx, const char* name, const void* address);
void addRuntimeAbi(AbiSink sink, void* context);

}  // namespace macsystem
