/*
 * Turns the argument list into an Options value in two stages. One pass over the arguments fills
 * the fields, checks each value by itself, and collects the bare file names and a record of every
 * option seen. Only then is the mode settled, because options may come in any order and what they
 * mean together is known at the end. Each mode's branch then has the record checked against the
 * table of what that mode takes. Every fault leaves as a UsageError, so a returned Options has
 * passed these checks; help and version return early and skip the second stage.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace brimrender {
namespace {

double parseNumber(const std::string& option, const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an older ERANGE would
  // make a good number fail.
  errno = 0;
  const double value = std::strtod(begin, &end);
  // The whole text must be used up: "0.5x" stops at the x and is refused. strtod also reads "inf"
  // and "nan", which isfinite turns away, so callers can rely on plain range comparisons.
  if (text.empty() || end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
    throw UsageError(option + " '" + text + "': not a number");
  }
  return value;
}

long parseInteger(const std::string& option, const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  // Base 10 is fixed, so "010" is ten and not octal, and "0x10" stops at the x and is refused.
  const long value = std::strtol(begin, &end, 10);
  if (text.empty() || end == begin || *end != '\0' || errno == ERANGE) {
    throw UsageError(option + " '" + text + "': not a whole number");
  }
  return value;
}

// What each mode takes. An option meant for another mode is refused: left
// alone, it would look as if it had done something.
enum : unsigned {
  // One bit for each mode, so that a table entry can hold several. kSaveAlone has to stay the
  // highest, as the loop that lists the modes in an error message ends with it.
  kRender = 1,
  kBatch = 2,
  kResponse = 4,
  kMeasure = 8,
  kDemo = 16,
  kSaveAlone = 32,
};

struct Applies {
  const char* option;
  unsigned modes;
};

// Options are listed by their long names, the form that short ones are turned into before the
// lookup. An option without an entry, such as -q, passes in every mode, so a new one that suits
// only some modes needs a line here.
constexpr Applies kApplies[] = {
    {"--distance", kRender | kBatch | kSaveAlone},
    {"--preset", kRender | kBatch | kSaveAlone},
    {"--plugin", kRender | kBatch | kResponse | kMeasure | kSaveAlone},
    {"--precision", kRender | kBatch},
    {"--block", kRender | kBatch},
    {"--format", kRender | kBatch | kDemo},
    {"--dither", kRender | kBatch | kDemo},
    {"--rate", kResponse},
    {"--seconds", kDemo},
    {"--tail", kRender | kBatch},
    {"--check-plugin", kRender | kBatch | kResponse},
    {"--show-progress", kRender | kBatch},
    {"--jobs", kBatch},
    {"--output-dir", kBatch},
};

std::string modeName(unsigned mode) {
  switch (mode) {
    case kRender:
      return "a render of IN to OUT";
    case kBatch:
      return "a batch (-o)";
    case kResponse:
      return "--response";
    case kMeasure:
      return "--measure-rates";
    case kDemo:
      return "--generate-demo";
    default:
      return "--save-preset alone";
  }
}

// given: (the option's long name, as the user typed it).
void refuseWhatDoesNotApply(const std::vector<std::pair<std::string, std::string>>& given, unsigned mode) {
  for (const auto& [option, typed] : given) {
    for (const Applies& a : kApplies) {
      // Passes over entries for other options and entries that allow this mode; whatever gets
      // beyond this line is a misplaced option. With --jobs in a plain render, the entry holds 2
      // and the mode is 1, so the AND is 0 and the error names the batch as the only place for it.
      if (option != a.option || (a.modes & mode) != 0) continue;
      std::string modes;
      // Doubling m visits each mode bit in turn, 1 to 32, and joins the names of those the option
      // does allow.
      for (unsigned m = 1; m <= kSaveAlone; m <<= 1) {
        if ((a.modes & m) != 0) modes += (modes.empty() ? "" : ", ") + modeName(m);
      }
      // The message shows the spelling the user typed, so -j is reported as -j and not as --jobs.
      throw UsageError(typed + ": does not apply to " + modeName(mode) + " (only to " + modes + ")");
    }
  }
}

}  // namespace

// The defaults and limits in this text are written out by hand. A change to the defaults in
// Options or to constants such as kMaxTail and kMaxRate has to be repeated here.
std::string usageText() {
  // The GNU form ("Usage:", "  or:"), from which help2man makes the manual page.
  return std::string("Usage: brimvolerant-render [options] IN OUT\n"
         "  or:  brimvolerant-render [options] IN... -o FOLDER [-j N]\n"
         "  or:  brimvolerant-render --response OUT.svg [--rate R] [--plugin PATH]\n"
         "  or:  brimvolerant-render --generate-demo OUT [--seconds S]\n"
         "  or:  brimvolerant-render [--distance X | --preset FILE.fxp] --save-preset FILE.fxp\n"
         "\n"
         "Renders an audio file through the Brimvolerant plug-in, as a host does. OUT's\n"
         "extension picks its container (as IN's encoding allows); an unknown one keeps\n"
         "IN's format, and says so.\n"
         "\n"
         "  --distance X       the knob, 0 to 1 (default 0.5)\n"
         "  --preset FILE.fxp  the knob from a VST 2.4 preset file (instead of --distance)\n"
         "  --save-preset FILE.fxp  write the knob as a VST 2.4 preset file (alone, or\n"
         "                     with a render)\n"
#ifdef _WIN32
         "  --plugin PATH      the plug-in: a VST 2.4 .dll, a .clap or a .vst3 (default: the\n"
         "                     VST 2.4 one installed with this program)\n"
#else
         "  --plugin PATH      the plug-in: a VST 2.4 .so, a .clap, a .vst3 or an LV2 bundle\n"
         "                     (default: the VST 2.4 one installed with this program)\n"
#endif
         "  --precision 32|64  32- or 64-bit processing call (default 32)\n"
         "  --block N          frames per processing call (default 512)\n"
         "  --tail S, --pad S  render S seconds of silence after IN (at most 60), for what\n"
         "                     the effect still holds at IN's end: its smoothing spreads an\n"
         "                     impulse over about 54 frames at 44.1 kHz, 270 at 192 kHz.\n"
         "                     Default 0: OUT keeps IN's length and lines up with it\n"
         "                     sample for sample, as a host's bounce of the same span does\n") +
         formatHelp() +
         "  --dither tpdf|none for integer output: samples are rounded to nearest and\n"
         "                     saturate; tpdf adds triangular dither of 1 LSB first\n"
         "                     (default none: renders stay exact and the same every time)\n"
         "  --response OUT.svg plot the magnitude response for distance 0, 0.25, 0.5, 0.75, 1\n"
         "  --rate R           host rate of the response measurement, 1000 to 768000\n"
         "                     (default 44100)\n"
         "  --measure-rates    print what the effect does at common host rates (a table)\n"
         "  --generate-demo OUT  write a short drum-and-tone demo signal (16-bit)\n"
         "  --seconds S        length of the demo signal (default 4)\n"
         "  --check-plugin     check every call into the plug-in (writes past a buffer's end,\n"
         "                     changed floating-point modes); slower\n"
         "  -q                 no progress bar (it shows on a terminal, for jobs over a\n"
         "                     second) and no report (duration, rate, peak, clipping, speed)\n"
         "  -S, --show-progress  the progress bar from the start, even off a terminal\n"
         "  -o, --output-dir FOLDER  render every IN into FOLDER under its own name (the\n"
         "                     extension follows --format when it is given); FOLDER is\n"
         "                     made when missing, as mkdir -p does\n"
         "  -j, --jobs N       render N files at once in a batch (default 1); above 1 the\n"
         "                     bar shows the files done\n"
         "  --version          the version\n"
         "  -h, --help         this text\n"
         "IN or OUT may be - for standard input or output. Exit code 2 on any failure.\n";
}

// Arguments are read from left to right, and when an option with a value is repeated the last one
// wins. A value out of range throws at once, before any later argument is looked at.
Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::string> positional;
  bool response = false;
  bool demo = false;
  bool measure = false;
  std::vector<std::pair<std::string, std::string>> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Other spellings are mapped to the long name only for the record that is checked against the
    // modes. The chain of comparisons below still tests what was typed, so a new short form has to
    // be added in both places.
    static const std::pair<const char*, const char*> kShort[] = {
        {"-S", "--show-progress"}, {"-j", "--jobs"}, {"-o", "--output-dir"}, {"--pad", "--tail"}};
    std::string option = arg;
    for (const auto& [shortName, longName] : kShort) {
      if (arg == shortName) option = longName;
    }
    given.emplace_back(option, arg);
    // Moves i on to the following argument, which the loop then does not see as an option. The
    // value is taken as it stands: in "--distance -1" the -1 reaches the range check instead of
    // being called an unknown option. arg was bound before the step, so messages still name the
    // option.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) {
        throw UsageError(arg + ": needs a value");
      }
      return args[++i];
    };
    // Returns at once, so later arguments and the rules on modes do not matter, but a fault
    // earlier on the line has already thrown.
    if (arg == "-h" || arg == "--help") {
      options.mode = Mode::Help;
      return options;
    } else if (arg == "--version") {
      options.mode = Mode::Version;
      return options;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--check-plugin") {
      options.checkPlugin = true;
    } else if (arg == "-S" || arg == "--show-progress") {
      options.showProgress = true;
    } else if (arg == "--distance") {
      const std::string& text = value();
      const double distance = parseNumber(arg, text);
      if (distance < 0.0 || distance > 1.0) {
        throw UsageError(arg + " '" + text + "': must lie between 0 and 1");
      }
      options.distance = static_cast<float>(distance);
      // Kept apart from the value, because a typed 0.5 equals the default and must still clash
      // with --preset.
      options.distanceGiven = true;
    } else if (arg == "--preset" || arg == "--save-preset") {
      (arg == "--preset" ? options.preset : options.savePreset) = value();
      // An empty path has to be refused here, since from now on an empty field means that the
      // option was not given.
      if ((arg == "--preset" ? options.preset : options.savePreset).empty()) {
        throw UsageError(arg + ": needs a path");
      }
    } else if (arg == "--plugin") {
      options.plugin = value();
      if (options.plugin.empty()) {
        throw UsageError(arg + ": needs a path");
      }
    } else if (arg == "--precision") {
      const std::string& text = value();
      if (text != "32" && text != "64") {
        throw UsageError(arg + " '" + text + "': must be 32 or 64");
      }
      options.precision = text == "32" ? 32 : 64;
    } else if (arg == "--block") {
      const std::string& text = value();
      const long block = parseInteger(arg, text);
      // The limits are tested on the long, before the cast to 32 bits could change the value.
      if (block < 1 || block > kMaxBlock) {
        throw UsageError(arg + " '" + text + "': must lie between 1 and " + std::to_string(kMaxBlock));
      }
      options.block = static_cast<int32_t>(block);
    } else if (arg == "--dither") {
      const std::string& text = value();
      if (text != "tpdf" && text != "none") {
        throw UsageError(arg + " '" + text + "': must be tpdf or none");
      }
      options.dither = text == "tpdf" ? Dither::Tpdf : Dither::None;
    } else if (arg == "-o" || arg == "--output-dir") {
      options.outputDir = value();
      if (options.outputDir.empty()) {
        throw UsageError(arg + ": needs a folder");
      }
    } else if (arg == "-j" || arg == "--jobs") {
      const std::string& text = value();
      const long jobs = parseInteger(arg, text);
      if (jobs < 1 || jobs > kMaxJobs) {
        throw UsageError(arg + " '" + text + "': must lie between 1 and " + std::to_string(kMaxJobs));
      }
      options.jobs = static_cast<int>(jobs);
    } else if (arg == "--format") {
      options.format = value();
    } else if (arg == "--rate") {
      const std::string& text = value();
      options.rate = parseNumber(arg, text);
      if (options.rate < kMinRate || options.rate > kMaxRate) {
        // The casts make the message read 1000 and 768000 without the six decimals to_string gives
        // a double.
        throw UsageError(arg + " '" + text + "': must lie between " + std::to_string(static_cast<int>(kMinRate)) +
                         " and " + std::to_string(static_cast<int>(kMaxRate)));
      }
    } else if (arg == "--seconds") {
      const std::string& text = value();
      options.seconds = parseNumber(arg, text);
      if (options.seconds <= 0.0 || options.seconds > 600.0) {
        throw UsageError(arg + " '" + text + "': must lie above 0 and at most 600");
      }
    } else if (arg == "--tail" || arg == "--pad") {
      const std::string& text = value();
      options.tail = parseNumber(arg, text);
      if (options.tail < 0.0 || options.tail > kMaxTail) {
        throw UsageError(arg + " '" + text + "': must lie between 0 and 60 seconds");
      }
    } else if (arg == "--response") {
      // --response and --generate-demo share the output field. Giving both would overwrite the
      // first path, but that combination is refused after the loop.
      response = true;
      options.output = value();
    } else if (arg == "--measure-rates") {
      measure = true;
    } else if (arg == "--generate-demo") {
      demo = true;
      options.output = value();
    } else if (arg == "--") {
      // Everything after "--" is a file name, even one that starts with a dash; the + 1 leaves out
      // the "--" itself.
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {  // "-" alone is standard input or output
      throw UsageError(arg + ": unknown option (see --help)");
    } else {
      positional.push_back(arg);
    }
  }
  if (!options.preset.empty() && options.distanceGiven) {
    throw UsageError("--preset and --distance: choose one (the preset holds the knob)");
  }
  if (measure) {
    if (!positional.empty() || response || demo) {
      throw UsageError("--measure-rates takes no files");
    }
    options.mode = Mode::MeasureRates;
    refuseWhatDoesNotApply(given, kMeasure);
    return options;
  }
  if (response && demo) {
    throw UsageError("--response and --generate-demo: choose one");
  }
  if (response || demo) {
    if (!positional.empty()) {
      throw UsageError(positional.front() + ": unexpected argument");
    }
    options.mode = response ? Mode::Response : Mode::GenerateDemo;
    if (options.output.empty()) {
      throw UsageError("the output path is empty");
    }
    refuseWhatDoesNotApply(given, response ? kResponse : kDemo);
    return options;
  }
  // --save-preset is a mode of its own only when there is nothing to render. With files or -o it
  // falls through, and the path stays set beside the render or batch.
  if (!options.savePreset.empty() && positional.empty() && options.outputDir.empty()) {
    options.mode = Mode::SavePreset;
    refuseWhatDoesNotApply(given, kSaveAlone);
    return options;
  }
  if (!options.outputDir.empty()) {
    if (positional.empty()) {
      throw UsageError("-o " + options.outputDir + ": needs at least one IN");
    }
    // The mode stays at Render for a batch; a filled outputDir is what tells the two apart. One IN
    // is enough here, while a render without -o needs exactly two names.
    options.inputs = positional;
    refuseWhatDoesNotApply(given, kBatch);
    return options;
  }
  if (positional.size() != 2) {
    // With the size neither 2 nor below it, there are at least three names, so index 2 exists and
    // is the first one too many.
    throw UsageError(positional.size() < 2 ? "needs IN and OUT (see --help)"
                                           : positional[2] + ": unexpected argument");
  }
  refuseWhatDoesNotApply(given, kRender);
  options.input = positional[0];
  options.output = positional[1];
  return options;
}

}  // namespace brimrender
