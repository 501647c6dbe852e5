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

// command[0] is the program's path; no search of PATH.
RunResult run(const std::vector<std::string>& command);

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
