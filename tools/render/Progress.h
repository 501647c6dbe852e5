#pragma once
// A one-line progress bar on stderr, as command-line audio tools show it:
// only on a terminal, and only once the job has run for more than a second.

#include <chrono>
#include <cstdint>
#include <string>

namespace brimrender {

class Progress {
 public:
  // total: frames in the job; sampleRate turns them into seconds of audio.
  Progress(bool enabled, int64_t total, double sampleRate);
  void update(int64_t done);
  // Completes the line if one was drawn.
  void finish();

  static bool stderrIsTerminal();
  // The line for a given state, without the leading carriage return.
  static std::string line(int64_t done, int64_t total, double sampleRate, double elapsedSeconds);

 private:
  bool enabled_;
  bool drawn_ = false;
  int64_t total_;
  double sampleRate_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace brimrender
