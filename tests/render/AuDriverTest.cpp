// The Audio Unit driver as a user runs it: --help, .aupreset files saved and
// loaded, and one line with exit code 2 for every fault of the user's.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ToolRun.h"

namespace rendertest {
namespace {

using brimtest::run;
using brimtest::RunResult;
using brimtest::ScratchDir;

const std::string kDriver = BRIM_AU_DRIVER;
const std::string kBundle = BRIM_AU_BUNDLE;

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of the statement, so the file is complete on disk
// before the next program runs.
void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// text with what lies between `from` and the next `until` replaced by `with`.
std::string replaced(std::string text, const std::string& from, const std::string& until, const std::string& with) {
  // Both marks stay in the text and only what lies between them changes. If either is missing, the
  // text comes back as it was.
  const size_t start = text.find(from);
  const size_t end = text.find(until, start + from.size());
  if (start != std::string::npos && end != std::string::npos) {
    text.replace(start + from.size(), end - start - from.size(), with);
  }
  return text;
}

// Saves a preset, loads it in a second run, then runs a copied driver with no bundle argument.
TEST(AuDriver, SavesAndLoadsPresetsAndFindsTheBundleBesideIt) {
  ScratchDir dir;
  const RunResult help = run({kDriver, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--load FILE"), std::string::npos) << help.out;

  const RunResult saved = run({kDriver, kBundle, "--distance", "0.3", "--frames", "512", "--save", dir.file("s.aupreset")});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  // No --distance is given here, so the 0.3 reported below can only have come from the preset
  // file.
  const RunResult loaded = run({kDriver, kBundle, "--load", dir.file("s.aupreset"), "--frames", "512"});
  ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
  EXPECT_NE(loaded.out.find("distance 0.3 at 44100 Hz"), std::string::npos) << loaded.out;

  // As installed in dist/: the bundle beside the program is the default.
  std::filesystem::copy(kBundle, dir.path() / "Brimvolerant.component", std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(kDriver, dir.path() / "brimvolerant-au-driver");
  // Run from the scratch directory's copy, with no bundle named, so it has to find the component
  // copied next to it.
  const RunResult installed = run({dir.file("brimvolerant-au-driver"), "--frames", "512"});
  EXPECT_EQ(installed.exitCode, 0) << installed.err;
}

// The faulty presets are made from one the driver has just saved, so each differs from a good file
// only in the part under test.
TEST(AuDriver, UserFaultsGiveOneLineAndExitTwo) {
  ScratchDir dir;
  ASSERT_EQ(run({kDriver, kBundle, "--frames", "64", "--save", dir.file("good.aupreset")}).exitCode, 0);
  const std::string good = slurp(dir.file("good.aupreset"));
  // Another component's preset: the same dictionary with another subtype.
  spit(dir.file("other.aupreset"), replaced(good, "<key>subtype</key>\n\t<integer>", "</integer>", "1651666295"));
  // This component's, with a damaged "data" entry.
  spit(dir.file("damaged.aupreset"), replaced(good, "<data>", "</data>", "AAAA"));
  // Not even a property list, so this one fails as a file format, whereas the damaged one above
  // still parses and is refused by the unit itself.
  spit(dir.file("words.aupreset"), "not a property list");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The subtype 1651666295 is 0x62726D77, the four characters brmw, which is why the first message
  // sets brmw against brmv. Messages that depend on the system or the unit are given only as far
  // as their fixed beginning.
  const Case cases[] = {
      {{kBundle, "--load", dir.file("other.aupreset")},
       dir.file("other.aupreset") + ": a preset of another component (aufx brmw Qrvt; this one is aufx brmv Qrvt)"},
      {{kBundle, "--load", dir.file("damaged.aupreset")},
       dir.file("damaged.aupreset") + ": the unit refused the preset (status -10851: its state is damaged"},
      {{kBundle, "--load", dir.file("words.aupreset")}, dir.file("words.aupreset") + ": not an .aupreset"},
      {{kBundle, "--load", dir.file("gone.aupreset")}, dir.file("gone.aupreset") + ": cannot open: No such file"},
      {{kBundle, "--save", dir.file("no/such/s.aupreset")}, dir.file("no/such/s.aupreset") + ": cannot write"},
      {{dir.file("none.component")}, dir.file("none.component") + ": cannot load"},
      {{kBundle, "--rate", "fast"}, "--rate 'fast': must be a number from 1 to 768000"},
      {{kBundle, "--channels", "0"}, "--channels '0': must be a number from 1 to 64"},
      {{kBundle, "--bogus", "1"}, "--bogus: unknown option"},
      {{kBundle, "--load", dir.file("good.aupreset"), "--distance", "0.2"}, "--load and --distance: choose one"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command = {kDriver};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const RunResult result = run(command);
    EXPECT_EQ(result.exitCode, 2) << c.message;
    // rfind with position 0 can match only at the start, so this tests for a prefix: program name,
    // then message. The newline count below then makes sure that nothing follows on a second line.
    EXPECT_EQ(result.err.rfind("brimvolerant-au-driver: " + c.message, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

}  // namespace
}  // namespace rendertest
