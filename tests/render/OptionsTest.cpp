// The renderer's command line and its progress line, without running it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Options.h"
#include "Progress.h"

namespace {

// Each entry is looked for as a plain substring, so the test pins that the text is present but not
// where it stands or how the lines wrap. A streamed name tells which entry was missing.
TEST(Options, HelpListsWhatThisBuildWrites) {
  const std::string help = brimrender::usageText();
  for (const char* listed : {"flac", "aiff", "ogg", "mp3", "-double", "--dither tpdf|none", "VST 2.4 .so", ".clap",
                             ".vst3", "LV2 bundle", "--tail S, --pad S", "Default 0"}) {
    EXPECT_NE(help.find(listed), std::string::npos) << listed;
  }
}

// Covers three things: the values left when only IN and OUT are given, each option carried to its
// own field, and command lines that must be refused whatever the mode.
TEST(Options, DefaultsAndValues) {
  using brimrender::parseOptions;
  const auto defaults = parseOptions({"in.flac", "out.flac"});
  // Exact comparison works here because 0.5 has an exact binary form.
  EXPECT_EQ(defaults.distance, 0.5f);
  EXPECT_EQ(defaults.precision, 32);
  EXPECT_EQ(defaults.block, 512);
  EXPECT_FALSE(defaults.quiet);
  EXPECT_TRUE(defaults.plugin.empty());
  const auto given = parseOptions({"-q", "--distance", "0.7", "--block", "1", "--precision", "64", "--plugin",
                                   "p.so", "--format", "wav-float", "a", "b"});
  EXPECT_EQ(given.distance, 0.7f);  // the float nearest 0.7, as a host would set it
  EXPECT_EQ(given.block, 1);
  EXPECT_EQ(given.precision, 64);
  EXPECT_EQ(given.plugin, "p.so");
  EXPECT_EQ(given.format, "wav-float");
  EXPECT_TRUE(given.quiet);
  EXPECT_EQ(given.input, "a");
  EXPECT_EQ(given.output, "b");
  // The bare "--" ends the options, so a path that begins with a dash is taken as the input and
  // not as an unknown option.
  const auto dashed = parseOptions({"--", "-in.wav", "out.wav"});
  EXPECT_EQ(dashed.input, "-in.wav");
  // The first element spells out its type because the element type of the braced list is deduced
  // from it alone; the nested braces after it could not supply one. The cases are a missing
  // output, a path too many, an option without its value, a distance above range, an unsupported
  // precision, an unknown option, and a stray path after --response.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"in"}, {"a", "b", "c"}, {"--distance"}, {"--distance", "1.5", "a", "b"},
        {"--precision", "16", "a", "b"}, {"--bogus", "a", "b"}, {"--response", "r.svg", "extra"}}) {
    EXPECT_THROW(parseOptions(bad), brimrender::UsageError) << bad.front();
  }
}

// An option that does nothing in the mode at hand is refused, naming the
// modes it is for; in its own modes it is taken.
TEST(Options, RefusedOutsideTheirMode) {
  using brimrender::parseOptions;
  // One command line and the complete error text it must give.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each text has the same build: the option as typed, the mode the arguments select, then the
  // modes that accept it. The mode depends on the whole command line: "a" with "-o d" is a batch,
  // while "a b" is a render of IN to OUT.
  const Case refused[] = {
      {{"--rate", "48000", "a", "b"}, "--rate: does not apply to a render of IN to OUT (only to --response)"},
      {{"-j", "2", "a", "b"}, "-j: does not apply to a render of IN to OUT (only to a batch (-o))"},
      {{"--seconds", "2", "a", "-o", "d"}, "--seconds: does not apply to a batch (-o) (only to --generate-demo)"},
      {{"--response", "r.svg", "--distance", "0.3"},
       "--distance: does not apply to --response (only to a render of IN to OUT, a batch (-o), --save-preset "
       "alone)"},
      {{"--response", "r.svg", "-o", "d"}, "-o: does not apply to --response (only to a batch (-o))"},
      {{"--generate-demo", "d.wav", "--plugin", "p.so"}, "--plugin: does not apply to --generate-demo (only to a "
                                                         "render of IN to OUT, a batch (-o), --response, "
                                                         "--measure-rates, --save-preset alone)"},
      {{"--measure-rates", "--block", "64"}, "--block: does not apply to --measure-rates (only to a render of IN "
                                             "to OUT, a batch (-o))"},
      {{"--save-preset", "p.fxp", "--pad", "1"}, "--pad: does not apply to --save-preset alone (only to a render "
                                                 "of IN to OUT, a batch (-o))"},
      {{"--generate-demo", "d.wav", "-S"}, "-S: does not apply to --generate-demo (only to a render of IN to OUT, "
                                           "a batch (-o))"},
  };
  for (const Case& c : refused) {
    try {
      parseOptions(c.args);
      // Reached only when parsing returned normally. An exception of another type is not caught
      // here and ends the test, skipping the remaining cases.
      ADD_FAILURE() << c.message;
    } catch (const brimrender::UsageError& error) {
      // The whole text is compared, so rewording a mode's name or reordering the modes in the list
      // breaks these cases.
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // These are the counterparts of the refusals above. In the last one --save-preset comes with two
  // paths, so a render takes place and --tail and --precision have something to act on; with
  // --save-preset alone, --pad was refused.
  for (const std::vector<std::string>& taken :
       {std::vector<std::string>{"--response", "r.svg", "--rate", "48000", "--plugin", "p.so", "--check-plugin", "-q"},
        {"--generate-demo", "d.wav", "--seconds", "2", "--format", "flac", "--dither", "tpdf"},
        {"--measure-rates", "--plugin", "p.so"},
        {"--distance", "0.2", "--save-preset", "p.fxp", "--plugin", "p.so"},
        {"-j", "2", "--tail", "0.5", "-S", "--block", "64", "a", "b", "-o", "d"},
        {"--tail", "0.5", "--precision", "64", "--format", "wav", "--save-preset", "p.fxp", "a", "b"}}) {
    EXPECT_NO_THROW(parseOptions(taken)) << taken.front();
  }
  // --pad is a second spelling of --tail and fills the same field.
  EXPECT_EQ(parseOptions({"--pad", "0.25", "a", "b"}).tail, 0.25);
  // Two numbers outside the accepted range, one on either side, and a value that is no number.
  for (const char* bad : {"-1", "61", "x"}) {
    EXPECT_THROW(parseOptions({"--tail", bad, "a", "b"}), brimrender::UsageError) << bad;
  }
}

TEST(Progress, FilesLineCountsFilesAndTime) {
  EXPECT_EQ(brimrender::Progress::filesLine(1, 4, 2.5, 80), "[=======>                      ]  1 of 4 files  0:02.5");
  EXPECT_EQ(brimrender::Progress::filesLine(1, 1, 0.0, 30), "[==============]  1 of 1 file");
}

// 22050 of 88200 frames at 44100 Hz is 0.5 s of 2.0 s, or 25%. Rendering that took 0.5 s, so the
// speed is 1.0x and the 1.5 s left need another 1.5 s. A finished bar has no ">" head.
TEST(Progress, LineShowsShareTimesAndSpeed) {
  EXPECT_EQ(brimrender::Progress::line(22050, 88200, 44100.0, 0.5, 80),
            "[=======>                      ]  25%  0:00.5 of 0:02.0  1.0x  ETA 0:01.5");
  EXPECT_EQ(brimrender::Progress::line(88200, 88200, 44100.0, 2.0, 80),
            "[==============================] 100%  0:02.0 of 0:02.0  1.0x  ETA 0:00.0");
}

// Never wider than the terminal less one column, so the carriage return
// redraws it in place; fields go from the end as the terminal narrows.
TEST(Progress, LineFitsEveryWidth) {
  // A terminal width and a piece of the line that must still be there at that width.
  struct Width {
    int columns;
    const char* contains;
  };
  // The full line is 73 characters. At 60 columns it may have only 59, yet the ETA is still
  // expected, so the bar has to give way before any field does. Below that the ETA goes first,
  // then the speed, then the times.
  for (const Width& w : {Width{200, "ETA 0:01.5"}, Width{80, "ETA 0:01.5"}, Width{60, "ETA 0:01.5"},
                         Width{50, "1.0x"}, Width{40, "0:00.5 of 0:02.0"}, Width{20, " 25%"}, Width{16, "[==>"},
                         Width{8, "25%"}, Width{1, ""}}) {
    const std::string text = brimrender::Progress::line(22050, 88200, 44100.0, 0.5, w.columns);
    // For a one-column terminal the limit would come to 0, so it is raised to one character.
    EXPECT_LE(text.size(), static_cast<size_t>(std::max(1, w.columns - 1))) << w.columns << ": " << text;
    EXPECT_NE(text.find(w.contains), std::string::npos) << w.columns << ": " << text;
  }
}

}  // namespace
