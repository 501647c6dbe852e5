#pragma once
// The test executables that link the plug-in class define rand() themselves,
// so every draw the plug-in makes is counted and its values chosen.

#include <vector>

namespace brimtest {

// The next draws answer these values, then msvcrt's sequence from its start.
void scriptRand(std::vector<int> draws);
int randCalls();

}  // namespace brimtest
