// The Audio Unit with audio running on one thread while the host's UI sets
// the parameter, toggles bypass, resets, schedules parameter events, saves
// and restores state and reads properties, and a second thread saves and
// restores presets at the same time.

#include <plist/plist.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "AudioUnitHost.h"
#include "Brimvolerant.h"
#include "ThreadTest.h"

namespace {

using threadtest::check;

// Input for the effect: samples 0, 9, 18 and so on are exact zeros and the others 0.25, so each
// slice mixes both. The pattern restarts with each call.
OSStatus feed(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* data) {
  for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
    auto* samples = static_cast<Float32*>(buffersOf(*data)[b].mData);
    for (UInt32 k = 0; k < frames; ++k) samples[k] = (k % 9 == 0) ? 0.0f : 0.25f;
  }
  return noErr;
}

// The saved state belongs to the caller, so it is freed here, after the restore has read it. Both
// host threads call this, so saves and restores overlap each other as well as the render.
void saveAndRestore(brimhost::AudioUnitInstance& unit) {
  void* state = nullptr;
  check(unit.saveState(&state) == noErr, "a save");
  check(unit.restoreState(state) == noErr, "a restore");
  brimhost::freePlist(state);
}

}  // namespace

int main() {
  brimhost::AudioUnitInstance unit(&ComponentEntryPoint<Brimvolerant>::Dispatch);
  check(unit.open() == noErr, "open");
  const AudioStreamBasicDescription format = brimhost::floatFormat(48000, 2, false);
  check(unit.setFormat(format) == noErr, "format");
  // The slices rendered below are 256 frames, within this maximum of 512.
  check(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, UInt32{512}) == noErr, "slice");
  check(unit.setInputCallback(&feed, nullptr) == noErr, "callback");
  check(unit.initialize() == noErr, "initialize");

  brimhost::OwnedBufferList out(format, 256);
  // A plain bool is enough: the render thread alone writes it, and main reads it after that thread
  // has been joined.
  bool finite = true;
  auto render = [&] {
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp stamp{};
    check(unit.render(&flags, &stamp, 0, 256, out.list()) == noErr, "render");
    // Samples one value per channel and slice, the last of channel 0 and the first of channel 1.
    // Once false, the flag stays false.
    finite = finite && std::isfinite(out.sample(0, 255)) && std::isfinite(out.sample(1, 0));
  };
  auto ui = [&](int i) {
    unit.setParameter(0, kAudioUnitScope_Global, 0, static_cast<Float32>(i % 7) / 6.0f);
    if (i % 5 == 0) {
      // Request 0 sends 0, request 5 sends 1, request 10 sends 0 again.
      const UInt32 bypass = (i / 5) % 2;
      check(unit.set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, bypass) == noErr, "bypass");
    }
    if (i % 7 == 0) check(unit.reset() == noErr, "reset");
    AudioUnitParameterEvent events[3]{};
    for (int e = 0; e < 3; ++e) {
      events[e].scope = kAudioUnitScope_Global;
      events[e].eventType = e == 2 ? kParameterEvent_Ramped : kParameterEvent_Immediate;
      if (e == 2) {
        // The ramp's start runs from -5 to 294, so some ramps begin before the slice and some past
        // its 256 frames.
        events[e].eventValues.ramp = {-5 + i % 300, 64, 0.0f, 0.5f};
      } else {
        // Offsets reach 399, also past the slice: i = 10 and e = 1 give 370 + 101 = 471, so 71.
        events[e].eventValues.immediate = {static_cast<UInt32>((i * 37 + e * 101) % 400), 0.1f * static_cast<Float32>(e)};
      }
    }
    const OSStatus scheduled = unit.scheduleParameters(events, 3);
    check(scheduled == noErr || scheduled == kAudioUnitErr_CannotDoInCurrentContext, "scheduled or queue full");
    Float32 value = 0.0f;
    check(unit.getParameter(0, kAudioUnitScope_Global, 0, &value) == noErr, "a parameter");
    // Starts at 1.0 so that a call which succeeds without writing a value still fails the check.
    Float64 latency = 1.0;
    check(unit.get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, latency) == noErr && latency == 0.0,
          "latency");
    if (i % 3 == 0) saveAndRestore(unit);
  };
  auto presets = [&](int) { saveAndRestore(unit); };
  // Returns after the host threads and then the renderer have been joined, so the close below runs
  // with no request or render in progress.
  const long renders = threadtest::runConcurrently(render, {ui, presets}, 6000);
  check(finite, "finite output");
  check(unit.close() == noErr, "close");
  std::printf("au: %ld slices rendered during 2 x 6000 host requests\n", renders);
  return 0;
}
