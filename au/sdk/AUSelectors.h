#pragma once
// The Audio Unit selectors a unit answers. The entry's dispatch accepts these
// (with the Component Manager's own) and the factory's Lookup hands out one
// method for each: both read this one list, so the two roads cannot drift.

#include <algorithm>
#include <array>

#include "CoreAudioTypes.h"

inline constexpr std::array<SInt16, 15> kAUUnitSelectors = {
    kAudioUnitInitializeSelect,
    kAudioUnitUninitializeSelect,
    kAudioUnitGetPropertyInfoSelect,
    kAudioUnitGetPropertySelect,
    kAudioUnitSetPropertySelect,
    kAudioUnitGetParameterSelect,
    kAudioUnitSetParameterSelect,
    kAudioUnitResetSelect,
    kAudioUnitAddPropertyListenerSelect,
    kAudioUnitRemovePropertyListenerSelect,
    kAudioUnitRenderSelect,
    kAudioUnitAddRenderNotifySelect,
    kAudioUnitRemoveRenderNotifySelect,
    kAudioUnitScheduleParametersSelect,
    kAudioUnitRemovePropertyListenerWithUserDataSelect,
};

constexpr bool IsAUUnitSelector(SInt16 selector) {
  return std::find(kAUUnitSelectors.begin(), kAUUnitSelectors.end(), selector) != kAUUnitSelectors.end();
}
