#include "Progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define brimIsatty _isatty
#else
#include <unistd.h>
#define brimIsatty isatty
#endif

namespace brimrender {
namespace {

std::string clock(double seconds) {
  const long whole = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld.%01ld", whole / 60, whole % 60,
                static_cast<long>((seconds - static_cast<double>(whole)) * 10.0));
  return text;
}

}  // namespace

Progress::Progress(bool enabled, int64_t total, double sampleRate)
    : enabled_(enabled && total > 0),
      total_(total),
      sampleRate_(sampleRate),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

bool Progress::stderrIsTerminal() { return brimIsatty(2) != 0; }

std::string Progress::line(int64_t done, int64_t total, double sampleRate, double elapsedSeconds) {
  constexpr int kWidth = 30;
  const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  const int filled = static_cast<int>(fraction * kWidth);
  std::string bar(static_cast<size_t>(filled), '=');
  if (filled < kWidth) {
    bar += '>';
    bar.append(static_cast<size_t>(kWidth - filled - 1), ' ');
  }
  const double audio = static_cast<double>(done) / sampleRate;
  const double speed = elapsedSeconds > 0.0 ? audio / elapsedSeconds : 0.0;
  const double left = fraction > 0.0 ? elapsedSeconds * (1.0 - fraction) / fraction : 0.0;
  char text[160];
  std::snprintf(text, sizeof text, "[%s] %3d%%  %s of %s  %.1fx  ETA %s", bar.c_str(),
                static_cast<int>(fraction * 100.0), clock(audio).c_str(),
                clock(static_cast<double>(total) / sampleRate).c_str(), speed, clock(left).c_str());
  return text;
}

void Progress::update(int64_t done) {
  if (!enabled_) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < std::chrono::seconds(1) || (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100))) {
    return;
  }
  lastDraw_ = now;
  drawn_ = true;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::fprintf(stderr, "\r%s", line(done, total_, sampleRate_, elapsed).c_str());
  std::fflush(stderr);
}

void Progress::finish() {
  if (!drawn_) {
    return;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::fprintf(stderr, "\r%s\n", line(total_, total_, sampleRate_, elapsed).c_str());
  drawn_ = false;
}

}  // namespace brimrender
