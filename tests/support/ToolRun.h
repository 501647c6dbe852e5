#pragma once
// Runs a program as a user would, with its output caught in files (never a
// pipe: Wine's background services would inherit it), and a scratch folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brimtest {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::string log() const { return out + err; }
};

struct RunSettings {
  long long fileSizeLimit = -1;          // bytes a file may grow to (RLIMIT_FSIZE), -1 for none
  std::vector<std::string> environment;  // NAME=value, added to ours
  std::string stdinPath = "/dev/null";
  std::string stdoutPath;  // where standard output goes instead of RunResult::out
};

// A command under Wine (wine or wine64 among its words) whose start Wine
// fails, by its own message with nothing from the program, is started again,
// up to kWineStarts times in all; each retry is logged on standard error.
inline constexpr int kWineStarts = 4;
RunResult run(const std::vector<std::string>& command, const RunSettings& settings = {});

// Runs with stdin, stdout and stderr on a new pseudo-terminal of this width;
// RunResult::out gets everything the terminal received.
RunResult runOnTerminal(const std::vector<std::string>& command, int columns);

// The names in a folder, sorted.
std::vector<std::string> entriesOf(const std::filesystem::path& folder);

std::vector<uint8_t> readBytes(const std::string& path);

// A fresh folder per test, removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

}  // namespace brimtest
