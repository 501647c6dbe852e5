/*
 * Turns the command line into an Options value, or throws UsageError with a message that names the
 * offending argument. One pass over the arguments checks each option's value as it is met and
 * collects the bare arguments; what depends on several arguments is judged after the pass. The
 * response and demo modes take their output path from their own option, while a render takes
 * exactly two bare arguments.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace brimrender {
namespace {

// The whole text must be one finite number: "0.5x", "nan" and "inf" are refused, and so is
// "1e999", which is out of range.
double parseNumber(const std::string& option, const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod sets errno on failure but does not clear it on success, so an older error would
  // otherwise be taken for this one.
  errno = 0;
  const double value = std::strtod(begin, &end);
  if (text.empty() || end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
    throw UsageError(option + " '" + text + "': not a number");
  }
  return value;
}

// Reads base 10 throughout, so "010" is 10. "1e3" and "512.0" are refused, because strtol stops
// before their end.
long parseInteger(const std::string& option, const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (text.empty() || end == begin || *end != '\0' || errno == ERANGE) {
    throw UsageError(option + " '" + text + "': not a whole number");
  }
  return value;
}

}  // namespace

std::string usageText() {
  return "usage: brimvolerant-render [options] IN OUT\n"
         "       brimvolerant-render --response OUT.svg [--rate R] [--plugin PATH]\n"
         "       brimvolerant-render --generate-demo OUT [--seconds S]\n"
         "\n"
         "Renders an audio file (WAV, FLAC, AIFF, Ogg...) through the Brimvolerant plug-in,\n"
         "as a host does; OUT gets the format of IN unless --format says otherwise.\n"
         "\n"
         "  --distance X       the knob, 0 to 1 (default 0.5)\n"
         "  --plugin PATH      the VST 2.4 plug-in or an LV2 bundle (default: the VST one beside this program)\n"
         "  --precision 32|64  32- or 64-bit processing call (default 32)\n"
         "  --block N          frames per processing call (default 512)\n"
         "  --format F         wav, aiff, flac or ogg, optionally with -16, -24, -32, -float\n"
         "                     or -double (e.g. wav-float, flac-24)\n"
         "  --response OUT.svg plot the magnitude response for distance 0, 0.25, 0.5, 0.75, 1\n"
         "  --rate R           sample rate of the response measurement (default 44100)\n"
         "  --generate-demo OUT  write a short drum-and-tone demo signal (WAV)\n"
         "  --seconds S        length of the demo signal (default 4)\n"
         "  --check-plugin     check every call into the plug-in (writes past a buffer's end,\n"
         "                     changed floating-point modes); slower\n"
         "  -q                 no progress bar\n"
         "  -h, --help         this text\n";
}

// When an option is repeated, the later value replaces the earlier one.
Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::string> positional;
  bool response = false;
  bool demo = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument whatever it looks like, so "--distance -1" fails on its range and
    // not as an unknown option. It advances the loop's own index, which keeps the value from being
    // read as an argument again; arg still refers to the option, for the messages.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) {
        throw UsageError(arg + ": needs a value");
      }
      return args[++i];
    };
    if (arg == "-h" || arg == "--help") {
      // Returns at once, so what follows is not examined, but a bad argument before it has already
      // thrown.
      options.mode = Mode::Help;
      return options;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--check-plugin") {
      options.checkPlugin = true;
    } else if (arg == "--distance") {
      const std::string& text = value();
      const double distance = parseNumber(arg, text);
      // Both comparisons would let NaN through; parseNumber has already refused it.
      if (distance < 0.0 || distance > 1.0) {
        throw UsageError(arg + " '" + text + "': must lie between 0 and 1");
      }
      options.distance = static_cast<float>(distance);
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
      // Compared as long, before the narrowing to 32 bits could change the value.
      if (block < 1 || block > kMaxBlock) {
        throw UsageError(arg + " '" + text + "': must lie between 1 and " + std::to_string(kMaxBlock));
      }
      options.block = static_cast<int32_t>(block);
    } else if (arg == "--format") {
      // Stored as given; the name is not checked here.
      options.format = value();
    } else if (arg == "--rate") {
      const std::string& text = value();
      options.rate = parseNumber(arg, text);
      if (options.rate < 1000.0 || options.rate > 768000.0) {
        throw UsageError(arg + " '" + text + "': must lie between 1000 and 768000");
      }
    } else if (arg == "--seconds") {
      const std::string& text = value();
      options.seconds = parseNumber(arg, text);
      if (options.seconds <= 0.0 || options.seconds > 600.0) {
        throw UsageError(arg + " '" + text + "': must lie above 0 and at most 600");
      }
    } else if (arg == "--response") {
      response = true;
      options.output = value();
    } else if (arg == "--generate-demo") {
      demo = true;
      options.output = value();
    } else if (arg == "--") {
      // Everything after "--" is a file name, even when it begins with a dash.
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short to match and counts as a bare argument.
      throw UsageError(arg + ": unknown option (see --help)");
    } else {
      positional.push_back(arg);
    }
  }
  // Tested after the loop, so the order of the two options does not matter.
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
    return options;
  }
  if (positional.size() != 2) {
    // With three or more arguments the message names the third, the first one too many.
    throw UsageError(positional.size() < 2 ? "needs IN and OUT (see --help)"
                                           : positional[2] + ": unexpected argument");
  }
  options.input = positional[0];
  options.output = positional[1];
  return options;
}

}  // namespace brimrender
