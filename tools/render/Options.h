#pragma once
// The command line of brimvolerant-render.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brimrender {

// A fault the user can mend: one line, naming what was wrong (exit code 2).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Mode { Render, Response, GenerateDemo, Help };

struct Options {
  Mode mode = Mode::Render;
  float distance = 0.5f;
  std::string plugin;  // empty: the plug-in installed beside the program
  int precision = 32;
  int32_t block = 512;
  std::string format;  // empty: the input's own format
  double rate = 44100.0;
  double seconds = 4.0;
  bool quiet = false;
  bool checkPlugin = false;  // the host's checks around every call into the plug-in
  std::string input;
  std::string output;
};

inline constexpr int32_t kMaxBlock = 1 << 20;

Options parseOptions(const std::vector<std::string>& args);
std::string usageText();

}  // namespace brimrender
