#pragma once
// The command line of brimvolerant-render.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioFile.h"

namespace brimrender {

// A fault the user can mend: one line, naming what was wrong (exit code 2).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Mode { Render, Response, MeasureRates, GenerateDemo, SavePreset, Help, Version };

struct Options {
  Mode mode = Mode::Render;
  float distance = 0.5f;
  bool distanceGiven = false;
  std::string preset;      // .fxp to load the knob from
  std::string savePreset;  // .fxp to write the knob to
  std::string plugin;  // empty: the plug-in installed beside the program
  int precision = 32;
  int32_t block = 512;
  std::string format;  // empty: OUT's extension, else the input's own format
  Dither dither = Dither::None;
  double rate = 44100.0;
  double seconds = 4.0;
  double tail = 0.0;  // seconds of silence rendered after IN
  bool quiet = false;         // no progress bar and no report
  bool showProgress = false;  // the bar even off a terminal, from the start
  bool checkPlugin = false;  // the host's checks around every call into the plug-in
  std::string input;
  std::string output;
  // A batch: every IN rendered into outputDir under its own name.
  std::vector<std::string> inputs;
  std::string outputDir;
  int jobs = 1;
};

inline constexpr int32_t kMaxBlock = 1 << 20;
inline constexpr int kMaxJobs = 64;
inline constexpr double kMaxTail = 60.0;
// The host rates the renderer takes, for files and for --response alike.
inline constexpr double kMinRate = 1000.0;
inline constexpr double kMaxRate = 768000.0;

Options parseOptions(const std::vector<std::string>& args);
std::string usageText();

}  // namespace brimrender
