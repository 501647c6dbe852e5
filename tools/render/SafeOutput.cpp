#include "SafeOutput.h"

#include "FileNames.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace brimrender {
namespace {

// The one temporary file in flight, for the signal handler; a fixed buffer
// because the handler may touch nothing else.
char pendingPath[4096];
std::atomic<bool> pending{false};

std::string baseName(const std::string& path) { return fileNameOf(path); }

void closeDescriptor(int fd) {
#ifdef _WIN32
  _close(fd);
#else
  close(fd);
#endif
}

extern "C" void onSignal(int signal) {
  if (pending.load()) {
#ifdef _WIN32
    _unlink(pendingPath);
#else
    unlink(pendingPath);
#endif
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

#ifdef _WIN32
// mingw has no mkstemp: random names, created exclusively.
int createTemporary(std::string& pattern) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern;
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    unsigned long long value = static_cast<unsigned long long>(counter.QuadPart) ^
                               (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                               static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ull;
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
      name[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[value % 36];
      value /= 36;
    }
    const int fd = _open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) {
      pattern = name;
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}
#endif

}  // namespace

SafeOutput::SafeOutput(const std::string& target) : target_(target) {
  if (target.empty()) {
    throw OutputError("cannot write: empty path");
  }
  std::string pattern = directoryOf(target) + "." + baseName(target) + ".XXXXXX";
#ifdef _WIN32
  fd_ = createTemporary(pattern);
#else
  fd_ = mkstemp(pattern.data());
#endif
  if (fd_ < 0) {
    throw OutputError(std::string("cannot write: ") + std::strerror(errno));
  }
  temporary_ = pattern;
  if (temporary_.size() < sizeof pendingPath) {
    std::memcpy(pendingPath, temporary_.c_str(), temporary_.size() + 1);
    pending.store(true);
  }
}

SafeOutput::~SafeOutput() {
  if (fd_ >= 0) {
    closeDescriptor(fd_);
  }
  if (!committed_) {
    std::remove(temporary_.c_str());
  }
  pending.store(false);
}

int SafeOutput::releaseDescriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void SafeOutput::commit() {
  if (fd_ >= 0) {
    closeDescriptor(fd_);
    fd_ = -1;
  }
#ifdef _WIN32
  if (!MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    throw OutputError("cannot write: the finished file could not be renamed into place");
  }
#else
  // mkstemp made it 0600; a new file normally gets 0666 less the umask.
  const mode_t mask = umask(0);
  umask(mask);
  if (chmod(temporary_.c_str(), 0666 & ~mask) != 0 || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw OutputError(std::string("cannot write: ") + std::strerror(errno));
  }
#endif
  committed_ = true;
  pending.store(false);
}

void removePendingOutputOnSignal() {
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
#ifndef _WIN32
  std::signal(SIGHUP, onSignal);
#endif
}

}  // namespace brimrender
