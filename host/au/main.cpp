// Drives the Audio Unit bundle through its entry as a host does: open,
// configure, initialise, render a test tone, save and restore the state
// (also through .aupreset files), close.

#include <plist/plist.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "AudioUnitHost.h"
#include "BrimvolerantIdentity.h"
#include "PresetBytes.h"

namespace {

// The state of the input tone between callbacks. The position counts the frames already delivered,
// so the phase runs on across slices. The channel count has to match the stream format, since the
// callback indexes the buffers by it.
struct Tone {
  double rate;
  UInt32 channels;
  UInt64 position = 0;
};

// Serves the unit's request for input with a 1 kHz sine of peak 0.5, the same in each channel. It
// expects one buffer per channel, which is the non-interleaved layout main asks for. At 44100 Hz a
// period is 44.1 frames, so the first crest falls near frame 11.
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

// Turns a status other than noErr into an exception, which main reports with exit code 1.
void check(OSStatus status, const char* what) {
  if (status != noErr) {
    throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
  }
}

// A fault the user can mend (exit 2, as the renderer), named in one line.
struct UserError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr int kUserError = 2;
constexpr int kUnitFailure = 1;

const char kUsage[] =
    "usage: brimvolerant-au-driver [BUNDLE] [--distance D] [--rate HZ] [--channels N] [--frames N]\n"
    "                              [--save FILE.aupreset] [--load FILE.aupreset]\n"
    "\n"
    "Drives the Audio Unit bundle (default: Brimvolerant.component beside this program)\n"
    "through its entry as a host does: open, configure, initialise, render a 1 kHz tone,\n"
    "save the state, restore it on a second instance, close.\n"
    "\n"
    "  --distance D   the parameter (default 0.5)\n"
    "  --rate HZ      the sample rate (default 44100)\n"
    "  --channels N   channels, 1 to 64 (default 2)\n"
    "  --frames N     frames to render (default 44100)\n"
    "  --save FILE    write the saved state as an .aupreset file\n"
    "  --load FILE    restore the state from an .aupreset file first (instead of --distance)\n"
    "  -h, --help     this text\n"
    "Exit codes: 0 done, 2 a fault in the command line or a file, 1 the unit failed.\n";

// Parses the whole text as a number within low and high, both included, or throws a UserError
// naming the option.
double number(const std::string& option, const char* text, double low, double high) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  // Empty text needs its own test, because strtod then stops at the terminator just as it does
  // after a complete number. The range test is written as a negation so that "nan", which fails
  // each comparison, is refused too.
  if (*text == '\0' || *end != '\0' || errno == ERANGE || !(value >= low && value <= high)) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", low, high);
    throw UserError(option + " '" + text + "': must be a number from " + range);
  }
  return value;
}

// Finds the folder of the running program through Linux's /proc. readlink adds no terminator, so
// the string is built from the returned length. A failed call gives an empty path and so "."; a
// program directly under the root gives "", to which main's "/" still joins correctly.
std::string programDirectory() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  const std::string self(path, length > 0 ? static_cast<size_t>(length) : 0);
  const size_t slash = self.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

// The .aupreset at path, checked to be this component's before the unit sees it.
plist_t readPreset(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw UserError(path + ": cannot open: " + std::strerror(errno));
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The parser knows only the bytes, so its reason gets the path in front here and becomes a fault
  // of the user's.
  try {
    return static_cast<plist_t>(brimhost::presetFromBytes(
        text, {brim::identity::kAuType, brim::identity::kAuSubtype, brim::identity::kAuManufacturer}));
  } catch (const brimhost::PresetBytesError& error) {
    throw UserError(path + ": " + error.what());
  }
}

int usage(const std::string& problem) {
  std::fprintf(stderr, "brimvolerant-au-driver: %s (see --help)\n", problem.c_str());
  return kUserError;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bundle;
  float distance = 0.5f;
  bool distanceGiven = false;
  double rate = 44100.0;
  UInt32 channels = 2;
  UInt32 totalFrames = 44100;
  std::string saveTo, loadFrom;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string option = argv[i];
      if (option == "-h" || option == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      }
      // An argument without a leading dash is the bundle, and only one is accepted.
      if (option.rfind("-", 0) != 0) {
        if (!bundle.empty()) throw UserError(option + ": unexpected argument");
        bundle = option;
        continue;
      }
      // The options from here on take a value, so the last argument is reported as lacking one
      // before its name is even looked at.
      if (i + 1 >= argc) throw UserError(option + ": needs a value");
      // The value is consumed whatever it looks like, so "--distance -3" reads -3 as a number and
      // not as an option.
      const char* value = argv[++i];
      if (option == "--distance") {
        distance = static_cast<float>(number(option, value, -1e6, 1e6));
        distanceGiven = true;
      } else if (option == "--rate") {
        rate = number(option, value, 1.0, 768000.0);
      } else if (option == "--channels") {
        channels = static_cast<UInt32>(number(option, value, 1, 64));
      } else if (option == "--frames") {
        totalFrames = static_cast<UInt32>(number(option, value, 0, 1e9));
      } else if (option == "--save") {
        saveTo = value;
      } else if (option == "--load") {
        loadFrom = value;
      } else {
        throw UserError(option + ": unknown option");
      }
    }
    // The flag is needed because a distance of 0.5 given by hand looks the same as the default.
    if (!loadFrom.empty() && distanceGiven) throw UserError("--load and --distance: choose one");
  } catch (const UserError& error) {
    return usage(error.what());
  }
  if (bundle.empty()) bundle = programDirectory() + "/" + brim::identity::kProductName + ".component";

  try {
    // The preset is read first, so a bad file is reported before any of the bundle's code is
    // loaded.
    plist_t preset = loadFrom.empty() ? nullptr : readPreset(loadFrom);
    // Declared ahead of the units so that it is destroyed after them: their destructors still call
    // the entry inside this library.
    std::unique_ptr<brimhost::AudioUnitLibrary> library;
    // A bundle that cannot be loaded counts as a fault in the command line, so the error is
    // rethrown as a UserError for exit code 2. The preset has to be freed by hand on this path.
    try {
      library = std::make_unique<brimhost::AudioUnitLibrary>(bundle, brim::identity::kAuEntryFunction);
    } catch (const std::exception& error) {
      if (preset != nullptr) plist_free(preset);
      throw UserError(bundle + ": " + error.what());
    }
    brimhost::AudioUnitInstance unit(library->entry());
    check(unit.open(), "open");
    // The result is a version number and not an error status, so it does not go through check.
    std::printf("version 0x%08X\n", static_cast<unsigned>(unit.version()));

    AudioUnitParameterInfo info{};
    UInt32 size = sizeof(info);
    check(unit.getProperty(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, &info, &size),
          "parameter info");
    std::printf("parameter 0 \"%s\" %g..%g, default %g, flags 0x%08X\n", info.name, info.minValue, info.maxValue,
                info.defaultValue, static_cast<unsigned>(info.flags));

    if (preset != nullptr) {
      // The status is held back until the dictionary is freed, so that acceptance and refusal both
      // release it.
      const OSStatus status = unit.restoreState(preset);
      plist_free(preset);
      if (status != noErr) {
        throw UserError(loadFrom + ": the unit refused the preset (status " + std::to_string(status) +
                        (status == kAudioUnitErr_InvalidPropertyValue ? ": its state is damaged or of another version)"
                                                                      : ")"));
      }
      // Reads back what the preset set, so that the report below prints the distance in use and
      // not the default.
      check(unit.getParameter(0, kAudioUnitScope_Global, 0, &distance), "reading the parameter");
    } else {
      check(unit.setParameter(0, kAudioUnitScope_Global, 0, distance), "setting the parameter");
    }

    // The most frames one render asks for. The unit is told this number, the format and the input
    // before initialize, when it can still prepare for them.
    constexpr UInt32 kSlice = 512;
    const AudioStreamBasicDescription format = brimhost::floatFormat(rate, channels, false);
    check(unit.setFormat(format), "setting the stream format");
    check(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, kSlice),
          "setting the slice size");
    // The unit is given the address of this object, which therefore has to outlive the last
    // render.
    Tone tone{rate, channels};
    check(unit.setInputCallback(&renderTone, &tone), "setting the input");
    check(unit.initialize(), "initialize");

    double peak = 0.0, energy = 0.0;
    for (UInt32 done = 0; done < totalFrames;) {
      // The last slice takes what remains: 44100 frames make 86 slices of 512 and one of 68. With
      // zero frames the loop does not run.
      const UInt32 frames = std::min(kSlice, totalFrames - done);
      brimhost::OwnedBufferList slice(format, frames);
      AudioUnitRenderActionFlags flags = 0;
      AudioTimeStamp stamp{};
      stamp.mSampleTime = done;
      check(unit.render(&flags, &stamp, 0, frames, slice.list()), "render");
      for (UInt32 k = 0; k < frames; ++k) {
        // Only channel 0 is measured; the input is the same in each channel.
        const double s = slice.sample(0, k);
        peak = std::max(peak, std::fabs(s));
        energy += s * s;
      }
      done += frames;
    }
    // An unchanged tone of peak 0.5 would show an rms of about 0.354. The test for zero frames
    // avoids dividing by zero.
    std::printf("distance %g at %g Hz: %u frames x %u channels, output peak %.6f, rms %.6f (input 0.5 peak)\n",
                distance, rate, static_cast<unsigned>(totalFrames), static_cast<unsigned>(channels), peak,
                totalFrames ? std::sqrt(energy / totalFrames) : 0.0);

    void* state = nullptr;
    check(unit.saveState(&state), "saving the state");
    if (!saveTo.empty() && !brimhost::writePresetFile(saveTo, state)) {
      brimhost::freePlist(state);
      throw UserError(saveTo + ": cannot write: " + std::strerror(errno));
    }
    // Both instances are open at once and share the library, but this one is never given the
    // distance directly, so the value it reports comes from the state.
    brimhost::AudioUnitInstance other(library->entry());
    check(other.open(), "opening a second instance");
    // The status is checked only after the dictionary is freed, as check may throw.
    const OSStatus restored = other.restoreState(state);
    brimhost::freePlist(state);
    check(restored, "restoring the state");
    float value = -1.0f;
    check(other.getParameter(0, kAudioUnitScope_Global, 0, &value), "reading the restored parameter");
    std::printf("state restored on a second instance: distance %g\n", value);

    // Closing here lets a failing status be reported, which the destructors would drop. The second
    // instance was never initialised, so it is only closed.
    check(unit.uninitialize(), "uninitialize");
    check(other.close(), "close");
    check(unit.close(), "close");
    // UserError derives from std::exception, so its handler has to come first; otherwise a user's
    // fault would end with exit code 1.
    return 0;
  } catch (const UserError& e) {
    std::fprintf(stderr, "brimvolerant-au-driver: %s\n", e.what());
    return kUserError;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brimvolerant-au-driver: %s\n", e.what());
    return kUnitFailure;
  }
}
