// The renderer's command line and its progress line, without running it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Options.h"
#include "Progress.h"

namespace {

// Options are given before the file names, in both short and long form; whatever is not named
// keeps the defaults checked first.
TEST(Options, DefaultsAndValues) {
  using brimrender::parseOptions;
  const auto defaults = parseOptions({"in.flac", "out.flac"});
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
  // After "--" a leading dash no longer marks an option, so such a file name can be given.
  const auto dashed = parseOptions({"--", "-in.wav", "out.wav"});
  EXPECT_EQ(dashed.input, "-in.wav");
  // In order: one file, three files, an option without its value, a distance above 1, an
  // unsupported precision, an unknown option, and a stray file beside --response.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"in"}, {"a", "b", "c"}, {"--distance"}, {"--distance", "1.5", "a", "b"},
        {"--precision", "16", "a", "b"}, {"--bogus", "a", "b"}, {"--response", "r.svg", "extra"}}) {
    EXPECT_THROW(parseOptions(bad), brimrender::UsageError) << bad.front();
  }
}

// 22050 of 88200 frames is 25%, and a quarter of 30 cells is 7.5, drawn as seven signs and the
// arrow. Half a second of sound in half a second is 1.0x, leaving 1.5 seconds.
TEST(Progress, LineShowsShareTimesAndSpeed) {
  EXPECT_EQ(brimrender::Progress::line(22050, 88200, 44100.0, 0.5),
            "[=======>                      ]  25%  0:00.5 of 0:02.0  1.0x  ETA 0:01.5");
  EXPECT_EQ(brimrender::Progress::line(88200, 88200, 44100.0, 2.0),
            "[==============================] 100%  0:02.0 of 0:02.0  1.0x  ETA 0:00.0");
}

}  // namespace
