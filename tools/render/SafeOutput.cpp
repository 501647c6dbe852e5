#include "SafeOutput.h"

#include "FileNames.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// The temporary files in flight (a batch writes several at once), for the
// signal and console handlers, which may touch nothing but these.
constexpr int kSlots = 64;
struct PendingFile {
  std::atomic<int> state{0};  // 0 free, 1 being filled in, 2 in flight
  char path[4096];
};
PendingFile pendingFiles[kSlots];

int claimSlot(const std::string& path) {
  if (path.size() >= sizeof pendingFiles[0].path) {
    return -1;
  }
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (pendingFiles[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(pendingFiles[i].path, path.c_str(), path.size() + 1);
      pendingFiles[i].state.store(2);
      return i;
    }
  }
  return -1;
}

void releaseSlot(int slot) {
  if (slot >= 0) {
    pendingFiles[slot].state.store(0);
  }
}

std::string baseName(const std::string& path) { return fileNameOf(path); }

void closeDescriptor(int fd) {
#ifdef _WIN32
  _close(fd);
#else
  close(fd);
#endif
}

#ifdef _WIN32
// Windows cannot delete a file that is still open, unless it was opened for
// shared deletion, as the temporary files are: the handler then deletes each
// (the system removes it as the process ends and its handles close) and ends
// the process before the main thread can write again.
BOOL WINAPI onConsoleEvent(DWORD) {
  for (PendingFile& file : pendingFiles) {
    if (file.state.load() == 2) {
      DeleteFileA(file.path);
    }
  }
  TerminateProcess(GetCurrentProcess(), 0xC000013A);  // the status of a console interruption
  return TRUE;
}

DWORD WINAPI consoleEventThread(void* event) {
  return static_cast<DWORD>(onConsoleEvent(static_cast<DWORD>(reinterpret_cast<uintptr_t>(event))));
}
#else
extern "C" void onSignal(int signal) {
  for (PendingFile& file : pendingFiles) {
    if (file.state.load() == 2) {
      unlink(file.path);
    }
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}
#endif

#ifdef _WIN32
// mingw has no mkstemp: random names, created exclusively, open for shared
// deletion (see onConsoleEvent).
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
    const HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        continue;
      }
      errno = error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ENOENT
              : error == ERROR_ACCESS_DENIED                                 ? EACCES
              : error == ERROR_DISK_FULL                                     ? ENOSPC
                                                                             : EIO;
      return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      CloseHandle(handle);
      DeleteFileA(name.c_str());
      errno = EIO;
      return -1;
    }
    pattern = name;
    return fd;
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
  slot_ = claimSlot(temporary_);
}

SafeOutput::~SafeOutput() {
  if (fd_ >= 0) {
    closeDescriptor(fd_);
  }
  if (!committed_) {
    std::remove(temporary_.c_str());
  }
  releaseSlot(slot_);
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
  releaseSlot(slot_);
  slot_ = -1;
}

void removePendingOutputOnSignal() {
#ifdef _WIN32
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGHUP, onSignal);
#endif
}

void interruptHereForTest() {
  static const char* const event = std::getenv("BRIM_RENDER_TEST_INTERRUPT");
  if (event == nullptr) {
    return;
  }
#ifdef _WIN32
  // As the system delivers a console event: the handler on a thread of its own.
  const DWORD code = std::strcmp(event, "ctrl-break") == 0 ? CTRL_BREAK_EVENT
                     : std::strcmp(event, "close") == 0    ? CTRL_CLOSE_EVENT
                                                           : CTRL_C_EVENT;
  const HANDLE thread =
      CreateThread(nullptr, 0, consoleEventThread, reinterpret_cast<void*>(static_cast<uintptr_t>(code)), 0, nullptr);
  if (thread != nullptr) {
    WaitForSingleObject(thread, 10000);
  }
#else
  kill(getpid(), std::strcmp(event, "SIGTERM") == 0 ? SIGTERM : std::strcmp(event, "SIGHUP") == 0 ? SIGHUP : SIGINT);
#endif
}

}  // namespace brimrender
