// Linked only into the test builds of the plug-in modules (never installed):
// pins the cascade path when the module loads, so the tests run each path
// whatever the processor would choose. The shipped plug-in reads nothing
// to choose; it asks the processor.

#include "CascadePath.h"

namespace {

const bool gPinned = brimvolerant::forceCascadePath(brimvolerant::CascadePath::BRIM_PINNED_PATH);

}  // namespace
