/*
 * Turns a running count of frames or files into a status line that is redrawn in place on stderr.
 * update() stores the count and decides whether a redraw is due, draw() has line() or filesLine()
 * build the text, and say() and finish() work around what is on screen. They share drawn_, which
 * tells whether a bar is showing, and lastLength_, which tells how much of it must be blanked.
 * These fields have no lock, so calls from several threads must be serialised by the caller.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define brimIsatty _isatty
#else
#include <sys/ioctl.h>
#include <unistd.h>
#define brimIsatty isatty
#endif

namespace brimrender {
namespace {

// Cuts to tenths instead of rounding, so no carry into the seconds can arise: 75.96 gives 1:15.9.
std::string clock(double seconds) {
  const long whole = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld.%01ld", whole / 60, whole % 60,
                static_cast<long>((seconds - static_cast<double>(whole)) * 10.0));
  return text;
}

constexpr int kWidestBar = 30;
constexpr int kNarrowestBar = 8;

// The bar of `width` cells for a share done.
std::string barOf(double fraction, int width) {
  // Half of 30 cells gives 15 '=', one '>' and 14 spaces; a full bar has no '>'. The result is
  // width + 2 characters with its brackets.
  const int filled = static_cast<int>(fraction * width);
  std::string bar(static_cast<size_t>(filled), '=');
  if (filled < width) {
    bar += '>';
    bar.append(static_cast<size_t>(width - filled - 1), ' ');
  }
  return "[" + bar + "]";
}

}  // namespace

Progress::Progress(Show show, int64_t total, double sampleRate)
    : enabled_(show == Show::Always || (show == Show::OnTerminal && stderrIsTerminal())),
      immediate_(show == Show::Always),
      total_(total),
      sampleRate_(sampleRate),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

Progress Progress::forFiles(Show show, int64_t files) {
  // The rate of 1.0 is only a filler, as filesLine() takes none. Setting immediate_ drops the
  // one-second wait under OnTerminal too.
  Progress progress(show, files, 1.0);
  progress.files_ = true;
  progress.immediate_ = progress.enabled_;
  return progress;
}

bool Progress::stderrIsTerminal() { return brimIsatty(2) != 0; }

int Progress::terminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO console;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &console)) {
    return console.srWindow.Right - console.srWindow.Left + 1;
  }
#else
  struct winsize size {};
  if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
#endif
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
    // Text that is no number parses as 0 and so falls through to 80.
    const long value = std::strtol(columns, nullptr, 10);
    if (value > 0 && value < 10000) {
      return static_cast<int>(value);
    }
  }
  return 80;
}

std::string Progress::line(int64_t done, int64_t total, double sampleRate, double elapsedSeconds, int columns) {
  // An empty job counts as complete, and a count beyond total is held at 100 %.
  const double fraction =
      total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 1.0;
  const double audio = static_cast<double>(done) / sampleRate;
  const double speed = elapsedSeconds > 0.0 ? audio / elapsedSeconds : 0.0;
  // Assumes the pace so far holds: a quarter done after 10 s leaves 10 * 0.75 / 0.25 = 30 s.
  const double left = fraction > 0.0 ? elapsedSeconds * (1.0 - fraction) / fraction : 0.0;
  char percent[16], times[64], rate[32], eta[32];
  std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(fraction * 100.0));
  std::snprintf(times, sizeof times, "  %s of %s", clock(audio).c_str(),
                clock(static_cast<double>(total) / sampleRate).c_str());
  std::snprintf(rate, sizeof rate, "  %.1fx", speed);
  std::snprintf(eta, sizeof eta, "  ETA %s", clock(left).c_str());
  // The richest tail that still leaves room for a bar; the fields go from the
  // end, and last of all the bar itself.
  const int room = std::max(1, columns - 1);
  const std::string tails[] = {std::string(percent) + times + rate + eta, std::string(percent) + times + rate,
                               std::string(percent) + times, std::string(percent)};
  for (const std::string& tail : tails) {
    // The 2 is for the brackets. At 40 columns room is 39: a full tail of 41 characters leaves -4,
    // but without its 12-character ETA the bar gets exactly 8 cells and is drawn.
    const int width = std::min(kWidestBar, room - 2 - static_cast<int>(tail.size()));
    if (width >= kNarrowestBar) {
      return barOf(fraction, width) + tail;
    }
  }
  std::string bare = std::string(percent).substr(1);
  return bare.substr(0, static_cast<size_t>(room));
}

std::string Progress::filesLine(int64_t done, int64_t total, double elapsedSeconds, int columns) {
  const double fraction = total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 1.0;
  const std::string count =
      "  " + std::to_string(done) + " of " + std::to_string(total) + (total == 1 ? " file" : " files");
  const int room = std::max(1, columns - 1);
  for (const std::string& tail : {count + "  " + clock(elapsedSeconds), count}) {
    const int width = std::min(kWidestBar, room - 2 - static_cast<int>(tail.size()));
    if (width >= kNarrowestBar) {
      return barOf(fraction, width) + tail;
    }
  }
  return count.substr(2, static_cast<size_t>(room));
}

void Progress::draw(std::chrono::steady_clock::time_point now) {
  lastDraw_ = now;
  drawn_ = true;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::string text = files_ ? filesLine(done_, total_, elapsed, terminalColumns())
                            : line(done_, total_, sampleRate_, elapsed, terminalColumns());
  // Measured before padding, so lastLength_ counts visible text only: after 60 characters, a line
  // of 55 gets 5 blanks.
  const size_t length = text.size();
  // In place: back to the start of the line, and blank what a longer line left.
  if (length < lastLength_) {
    text.append(lastLength_ - length, ' ');
  }
  lastLength_ = length;
  std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
}

void Progress::update(int64_t done) {
  // Stored ahead of the early returns, so that finish() shows the last count even if its redraw
  // was skipped.
  done_ = done;
  if (!enabled_ || total_ <= 0) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!drawn_ && !immediate_ && now - start_ < std::chrono::seconds(1)) {
    return;
  }
  // At most about ten redraws a second, however small the blocks are.
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) {
    return;
  }
  draw(now);
}

void Progress::say(const std::string& text) {
  if (!drawn_) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  // Blanks the bar, writes the text over it and moves down; the new line is empty, hence the zero
  // length before the redraw.
  std::fprintf(stderr, "\r%s\r%s\n", std::string(lastLength_, ' ').c_str(), text.c_str());
  lastLength_ = 0;
  draw(std::chrono::steady_clock::now());
}

void Progress::finish() {
  // An immediate bar gets its closing line even if update() was never called.
  if (!drawn_ && !(immediate_ && enabled_ && total_ > 0)) {
    return;
  }
  draw(std::chrono::steady_clock::now());
  std::fputc('\n', stderr);
  drawn_ = false;
  lastLength_ = 0;
}

}  // namespace brimrender
