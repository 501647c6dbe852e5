// Compiled alone for every target hosts run on (tests/vst3/CMakeLists.txt):
// the layer's static_asserts on record sizes, field offsets, slot orders and
// ID bytes must hold on each.
#include "Vst3Module.h"
