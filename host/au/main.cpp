// Drives the Audio Unit bundle through its entry as a host does: open,
// configure, initialise, render a test tone, save and restore the state, close.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <stdexcept>
#include <string>

#include "AudioUnitHost.h"
#include "BrimvolerantIdentity.h"

namespace {

// The generator's state, handed to renderTone as its refCon. position counts the frames produced
// so far, so the sine carries on across slices without a jump in phase.
struct Tone {
  double rate;
  UInt32 channels;
  UInt64 position = 0;
};

// Called by the unit when it needs input during a render. It writes a 1 kHz sine of amplitude 0.5,
// the same in each channel: at 44100 Hz, frame 11 is 0.249 of a cycle in, so its value is close to
// 0.5. It expects one buffer per channel, which holds because main asks for a format that is not
// interleaved.
OSStatus renderTone(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                    AudioBufferList* data) {
  auto& tone = *static_cast<Tone*>(refCon);
  AudioBuffer* buffers = buffersOf(*data);
  for (UInt32 k = 0; k < frames; ++k) {
    const auto value = static_cast<Float32>(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(tone.position + k) / tone.rate));
    for (UInt32 c = 0; c < tone.channels; ++c) static_cast<Float32*>(buffers[c].mData)[k] = value;
  }
  tone.position += frames;
  return noErr;
}

// Turns a status into an exception, so that main can list its steps in a row and leave the
// reporting to its one catch block.
void check(OSStatus status, const char* what) {
  if (status != noErr) {
    throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
  }
}

// Returns 2 so that a bad command line can be told from a failed run, which exits with 1.
int usage() {
  std::fprintf(stderr,
               "usage: brimvolerant-au-driver BUNDLE [--distance D] [--rate HZ] [--channels N] [--frames N]\n"
               "                              [--save FILE.aupreset] [--load FILE.aupreset]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string bundle = argv[1];
  float distance = 0.5f;
  double rate = 44100.0;
  UInt32 channels = 2;
  UInt32 totalFrames = 44100;
  std::string saveTo, loadFrom;
  // Options come in pairs. An option at the end without its value is caught before the index moves
  // on to it.
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (option == "--distance") distance = std::strtof(value, nullptr);
    else if (option == "--rate") rate = std::strtod(value, nullptr);
    else if (option == "--channels") channels = static_cast<UInt32>(std::strtoul(value, nullptr, 10));
    else if (option == "--frames") totalFrames = static_cast<UInt32>(std::strtoul(value, nullptr, 10));
    else if (option == "--save") saveTo = value;
    else if (option == "--load") loadFrom = value;
    else return usage();
  }
  // Written as a negation so that a NaN rate is refused too. Text that is not a number parses as
  // 0, so "--channels abc" also ends here.
  if (channels == 0 || !(rate > 0.0)) return usage();

  try {
    brimhost::AudioUnitLibrary library(bundle, brim::identity::kAuFactoryFunction);
    // Declared after the library and so destroyed before it: the instance's last close still needs
    // the entry.
    brimhost::AudioUnitInstance unit(library.entry());
    check(unit.open(), "open");
    // Not passed through check, because this selector answers with a version number in place of a
    // status.
    std::printf("version 0x%08X\n", static_cast<unsigned>(unit.version()));

    AudioUnitParameterInfo info{};
    UInt32 size = sizeof(info);
    check(unit.getProperty(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, &info, &size),
          "parameter info");
    std::printf("parameter 0 \"%s\" %g..%g, default %g, flags 0x%08X\n", info.name, info.minValue, info.maxValue,
                info.defaultValue, static_cast<unsigned>(info.flags));

    // A loaded preset overrides --distance. The parameter is read back into distance so that the
    // summary line shows the value the unit really ran with.
    if (!loadFrom.empty()) {
      void* preset = brimhost::readPresetFile(loadFrom);
      if (preset == nullptr) throw std::runtime_error("cannot read " + loadFrom);
      const OSStatus status = unit.restoreState(preset);
      // Freed before the status is checked, as a throw from check would otherwise leak it.
      brimhost::freePlist(preset);
      check(status, "restoring the preset");
      check(unit.getParameter(0, kAudioUnitScope_Global, 0, &distance), "reading the parameter");
    } else {
      check(unit.setParameter(0, kAudioUnitScope_Global, 0, distance), "setting the parameter");
    }

    constexpr UInt32 kSlice = 512;
    const AudioStreamBasicDescription format = brimhost::floatFormat(rate, channels, false);
    check(unit.setFormat(format), "setting the stream format");
    // Has to come before initialize, when the unit can still size its buffers. The render loop
    // below never asks for more than this many frames.
    check(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, kSlice),
          "setting the slice size");
    // The unit is given this object's address, so it must stay in place for as long as renders
    // run.
    Tone tone{rate, channels};
    check(unit.setInputCallback(&renderTone, &tone), "setting the input");
    check(unit.initialize(), "initialize");

    double peak = 0.0, energy = 0.0;
    for (UInt32 done = 0; done < totalFrames;) {
      // The last slice takes what is left: 44100 frames make 86 slices of 512 and one of 68.
      const UInt32 frames = std::min(kSlice, totalFrames - done);
      brimhost::OwnedBufferList slice(format, frames);
      AudioUnitRenderActionFlags flags = 0;
      AudioTimeStamp stamp{};
      stamp.mSampleTime = done;
      check(unit.render(&flags, &stamp, 0, frames, slice.list()), "render");
      for (UInt32 k = 0; k < frames; ++k) {
        // Only channel 0 is measured, as the tone is the same in each channel.
        const double s = slice.sample(0, k);
        peak = std::max(peak, std::fabs(s));
        energy += s * s;
      }
      done += frames;
    }
    // With --frames 0 the loop never runs, and the condition prints an rms of 0 where the division
    // would give NaN. For comparison, a sine of peak 0.5 has an rms of about 0.354.
    std::printf("distance %g at %g Hz: %u frames x %u channels, output peak %.6f, rms %.6f (input 0.5 peak)\n",
                distance, rate, static_cast<unsigned>(totalFrames), static_cast<unsigned>(channels), peak,
                totalFrames ? std::sqrt(energy / totalFrames) : 0.0);

    void* state = nullptr;
    check(unit.saveState(&state), "saving the state");
    if (!saveTo.empty() && !brimhost::writePresetFile(saveTo, state)) {
      brimhost::freePlist(state);
      throw std::runtime_error("cannot write " + saveTo);
    }
    // A fresh instance takes the state, so the value read from it below can only have come through
    // the saved dictionary or the unit's own default.
    brimhost::AudioUnitInstance other(library.entry());
    check(other.open(), "opening a second instance");
    const OSStatus restored = other.restoreState(state);
    brimhost::freePlist(state);
    check(restored, "restoring the state");
    // Starts at -1 so that a call that reports success without writing a value shows in the
    // output.
    float value = -1.0f;
    check(other.getParameter(0, kAudioUnitScope_Global, 0, &value), "reading the restored parameter");
    std::printf("state restored on a second instance: distance %g\n", value);

    check(unit.uninitialize(), "uninitialize");
    check(other.close(), "close");
    check(unit.close(), "close");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brimvolerant-au-driver: %s\n", e.what());
    return 1;
  }
}
