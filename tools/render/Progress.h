#pragma once
// A one-line progress bar on stderr, as command-line audio tools show it: on
// a terminal once the job has run for more than a second (or always, when
// asked), redrawn in place and never wider than the terminal.

#include <chrono>
#include <cstdint>
#include <string>

namespace brimrender {

class Progress {
 public:
  enum class Show { Never, OnTerminal, Always };
  // total: frames in the job; sampleRate turns them into seconds of audio.
  Progress(Show show, int64_t total, double sampleRate);
  // A batch: total files, counted as they are done; drawn from the start.
  static Progress forFiles(Show show, int64_t files);
  void update(int64_t done);
  // Draws where the job stopped (not 100 % unless it got there) and ends the line.
  void finish();
  // A line of text on stderr, above the bar while one is drawn.
  void say(const std::string& text);

  static bool stderrIsTerminal();
  // The width of the terminal on stderr; else $COLUMNS; else 80.
  static int terminalColumns();
  // The line for a given state, without the leading carriage return, at most
  // columns - 1 characters wide so that it never wraps.
  static std::string line(int64_t done, int64_t total, double sampleRate, double elapsedSeconds, int columns);
  // The same for a batch: files done of total, and the time so far.
  static std::string filesLine(int64_t done, int64_t total, double elapsedSeconds, int columns);

 private:
  void draw(std::chrono::steady_clock::time_point now);

  bool files_ = false;
  bool enabled_;
  bool immediate_;
  bool drawn_ = false;
  int64_t total_;
  int64_t done_ = 0;
  double sampleRate_;
  size_t lastLength_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace brimrender
