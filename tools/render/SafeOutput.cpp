#include "SafeOutput.h"

#include "FileNames.h"
#include "Spool.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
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
#ifdef _WIN32
  std::atomic<intptr_t> handle{-1};  // the file's open handle, once known
  wchar_t path[4096];
#else
  char path[4096];
#endif
};
PendingFile pendingFiles[kSlots];

int claimSlot(const std::string& name) {
#ifdef _WIN32
  const std::wstring path = widened(name);
#else
  const std::string& path = name;
#endif
  if (path.size() >= std::size(pendingFiles[0].path)) {
    return -1;
  }
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (pendingFiles[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(pendingFiles[i].path, path.c_str(), (path.size() + 1) * sizeof path[0]);
      pendingFiles[i].state.store(2);
      return i;
    }
  }
  return -1;
}

void releaseSlot(int slot) {
  if (slot >= 0) {
#ifdef _WIN32
    pendingFiles[slot].handle.store(-1);
#endif
    pendingFiles[slot].state.store(0);
  }
}

std::string baseName(const std::string& path) { return fileNameOf(path); }

#ifdef _WIN32
// Windows cannot delete a file that is still open, unless it was opened for
// shared deletion, as the temporary files are: the handler then deletes each,
// closes its handle (the file goes with its last handle; left to the end of
// the process, that can come after the process is seen to have ended, as
// under Wine) and ends the process before the main thread can write again.
BOOL WINAPI onConsoleEvent(DWORD) {
  for (PendingFile& file : pendingFiles) {
    if (file.state.load() == 2) {
      DeleteFileW(file.path);
      const intptr_t handle = file.handle.exchange(-1);
      if (handle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle));
      }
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
    const HANDLE handle = CreateFileW(widened(name).c_str(), GENERIC_READ | GENERIC_WRITE,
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
      DeleteFileW(widened(name).c_str());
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

#ifndef _WIN32
// Where writing to path ends up: through every symbolic link to the file it
// names (which need not exist yet), as other tools write through links.
std::string throughLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return current;
    }
    std::string link(4096, '\0');
    const ssize_t length = readlink(current.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<size_t>(length) >= link.size()) {
      return current;
    }
    link.resize(static_cast<size_t>(length));
    current = link[0] == '/' ? link : directoryOf(current) + link;
  }
  throw OutputError("cannot write: too many levels of symbolic links");
}
#endif

}  // namespace

SafeOutput::SafeOutput(const std::string& target) : target_(target) {
  if (target.empty()) {
    throw OutputError("cannot write: empty path");
  }
  if (target == "-") {
    writeDirectly(1);
    return;
  }
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(widened(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    throw OutputError("is read-only; not replaced");
  }
#else
  target_ = throughLinks(target);
  struct stat status {};
  if (stat(target_.c_str(), &status) == 0) {
    // Even where the system would let us (as root), a file marked read-only is kept.
    if ((status.st_mode & 0222) == 0 || access(target_.c_str(), W_OK) != 0) {
      throw OutputError("is read-only; not replaced");
    }
    existingMode_ = static_cast<int>(status.st_mode & 07777);
    if (!S_ISREG(status.st_mode)) {
      // A FIFO, a device, a terminal: renaming would replace it, so it gets
      // the finished file written into it, as a stream.
      const int sink = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (sink < 0) {
        throw OutputError(std::string("cannot write: ") + std::strerror(errno));
      }
      ownedSink_ = true;
      writeDirectly(sink);
      return;
    }
  }
#endif
  std::string pattern = directoryOf(target_) + "." + baseName(target_) + ".XXXXXX";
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
#ifdef _WIN32
  if (slot_ >= 0) {
    pendingFiles[slot_].handle.store(_get_osfhandle(fd_));
  }
#endif
}

SafeOutput::~SafeOutput() {
  if (fd_ >= 0) {
    closeDescriptor(fd_);
  }
  if (spool_ >= 0) {
    closeDescriptor(spool_);
  }
  if (ownedSink_) {
    closeDescriptor(sink_);
  }
  if (direct_) {
    return;
  }
  if (!committed_) {
#ifdef _WIN32
    DeleteFileW(widened(temporary_).c_str());
#else
    std::remove(temporary_.c_str());
#endif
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
  if (direct_) {
    if (spool_ >= 0) {
      if (const std::string failed = copyFromStart(spool_, sink_); !failed.empty()) {
        throw OutputError(failed);
      }
    }
    if (ownedSink_) {
      ownedSink_ = false;
      if (closeDescriptor(sink_) != 0) {
        throw OutputError(std::string("cannot write: ") + std::strerror(errno));
      }
    }
    committed_ = true;
    return;
  }
#ifdef _WIN32
  if (!MoveFileExW(widened(temporary_).c_str(), widened(target_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    throw OutputError("cannot write: the finished file could not be renamed into place");
  }
#else
  // mkstemp made it 0600: a replaced file keeps its mode, and a new one gets
  // 0666 less the umask.
  const mode_t mask = umask(0);
  umask(mask);
  const mode_t mode = existingMode_ >= 0 ? static_cast<mode_t>(existingMode_) : 0666 & ~mask;
  if (chmod(temporary_.c_str(), mode) != 0 || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw OutputError(std::string("cannot write: ") + std::strerror(errno));
  }
#endif
  committed_ = true;
  releaseSlot(slot_);
  slot_ = -1;
}

void SafeOutput::writeDirectly(int sink) {
  sink_ = sink;
  direct_ = true;
#ifdef _WIN32
  _setmode(sink, _O_BINARY);
#endif
  if (isDiskFile(sink)) {
    fd_ = duplicate(sink);
  } else {
    // Most containers finish their header last, which a stream cannot take:
    // the file is made in a spool and copied out whole at the end.
    spool_ = createSpool();
    if (spool_ >= 0) {
      fd_ = duplicate(spool_);
    }
  }
  if (fd_ < 0) {
    throw OutputError(std::string("cannot write: ") + std::strerror(errno));
  }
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
