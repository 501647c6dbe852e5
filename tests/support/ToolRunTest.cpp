// The program runner's retry of a Wine start that Wine itself failed: a
// stand-in "wine" fails its first starts with Wine's message, then behaves
// as the case says; only a failed start is tried again, and a bounded number
// of times.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ToolRun.h"

namespace {

struct StartCase {
  const char* name;
  const char* launcher;  // the stand-in's file name
  int failedStarts;      // starts that end with Wine's message alone
  const char* then;      // what the program does once started
  int exitCode;
  int starts;  // how many times the runner starts it
  const char* out;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class WineStart : public testing::TestWithParam<StartCase> {};

constexpr char kWineMessage[] =
    "echo 'Application could not be started, or no application associated with the specified file.' >&2; "
    "echo 'ShellExecuteEx failed: Internal error.' >&2; exit 1";

TEST_P(WineStart, RetriedOnlyWhenWineCouldNotStartTheProgram) {
  const StartCase& c = GetParam();
  brimtest::ScratchDir dir;
  const std::string launcher = dir.file(c.launcher), count = dir.file("starts");
  {
    std::ofstream script(launcher);
    script << "#!/bin/sh\n"
           << "n=$(cat '" << count << "' 2>/dev/null || echo 0); n=$((n + 1)); echo $n > '" << count << "'\n"
           << "if [ $n -le " << c.failedStarts << " ]; then " << kWineMessage << "; fi\n"
           << c.then << "\n";
  }
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  testing::internal::CaptureStderr();
  const brimtest::RunResult result = brimtest::run({launcher, "program.exe"});
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.exitCode, c.exitCode) << result.log();
  EXPECT_EQ(result.out, c.out);
  std::ifstream starts(count);
  int n = 0;
  starts >> n;
  EXPECT_EQ(n, c.starts);
  // Each retry says why.
  size_t retries = 0;
  for (size_t at = logged.find("Wine could not start"); at != std::string::npos;
       at = logged.find("Wine could not start", at + 1)) {
    ++retries;
  }
  EXPECT_EQ(retries, static_cast<size_t>(c.starts - 1)) << logged;
  if (c.starts > 1) {
    EXPECT_NE(logged.find("ShellExecuteEx failed"), std::string::npos) << logged;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WineStart,
    testing::Values(StartCase{"starts_at_the_third_try", "wine", 2, "echo ran; exit 0", 0, 3, "ran\n"},
                    StartCase{"wine64_starts_at_the_second_try", "wine64", 1, "echo ran; exit 0", 0, 2, "ran\n"},
                    // Then the run fails with Wine's message, which the test shows.
                    StartCase{"never_starts", "wine", 99, "exit 0", 1, brimtest::kWineStarts, ""},
                    // Our program ran and was wrong: its failure stands at once.
                    StartCase{"ran_and_failed", "wine", 0, "echo ran; exit 1", 1, 1, "ran\n"},
                    StartCase{"ran_and_failed_saying_nothing", "wine", 0, "exit 3", 3, 1, ""},
                    StartCase{"ran_then_wine_message", "wine", 0,
                              "echo partial; echo 'ShellExecuteEx failed: x' >&2; exit 1", 1, 1, "partial\n"},
                    // Only a program under Wine is started again.
                    StartCase{"not_under_wine", "tool", 1, "exit 0", 1, 1, ""}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
