/*
 * Gives the renderer a descriptor that can seek even when its input arrives through a pipe.
 * seekableStandardInput duplicates descriptor 0 when it is a disk file; otherwise it copies the
 * stream into a fresh spool and rewinds that. The shared copy loop reports failure as text, with
 * an empty string for success, and signals an input over the limit through a separate flag.
 * Descriptors handed back belong to the caller, who must close them.
 */
#include "Spool.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace brimrender {

int64_t readSome(int fd, void* data, size_t count) {
#ifdef _WIN32
  return _read(fd, data, static_cast<unsigned>(count));
#else
  return ::read(fd, data, count);
#endif
}

int64_t writeSome(int fd, const void* data, size_t count) {
#ifdef _WIN32
  return _write(fd, data, static_cast<unsigned>(count));
#else
  return ::write(fd, data, count);
#endif
}

int duplicate(int fd) {
#ifdef _WIN32
  const int copy = _dup(fd);
  if (copy >= 0) {
    // Text mode would translate line endings and corrupt binary data, so the copy is switched
    // explicitly.
    _setmode(copy, _O_BINARY);
  }
  return copy;
#else
  return dup(fd);
#endif
}

int closeDescriptor(int fd) {
#ifdef _WIN32
  return _close(fd);
#else
  return close(fd);
#endif
}

bool isDiskFile(int fd) {
#ifdef _WIN32
  return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK;
#else
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
#endif
}

int createSpool() {
#ifdef _WIN32
  // Deleted by the system with its last handle, however the process ends.
  static std::atomic<unsigned> counter{0};
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // A result above MAX_PATH is the size the call would have needed, not a length written, so the
  // folder text cannot be used.
  if (length == 0 || length > MAX_PATH) {
    errno = ENOENT;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = std::wstring(folder) + L"brimvolerant-render-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L".tmp";
    // CREATE_NEW fails on an existing name instead of opening it; the loop then takes the next
    // counter value, for up to 100 names.
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) {
        continue;
      }
      errno = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EACCES;
      return -1;
    }
    // On success the descriptor owns the handle, and closing the descriptor closes both. On
    // failure the handle is still ours, hence the CloseHandle below.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      CloseHandle(handle);
      errno = EIO;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
#else
  const char* folder = std::getenv("TMPDIR");
  std::string pattern =
      std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/brimvolerant-render.XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) {
    // Removing the name at once leaves the open file usable; the system frees its storage when the
    // last descriptor closes.
    unlink(pattern.c_str());
  }
  return fd;
#endif
}

int64_t standardInputLimit() {
  // The tests' way to meet the bound without gigabytes.
  if (const char* test = std::getenv("BRIM_RENDER_TEST_STDIN_LIMIT"); test != nullptr && *test != '\0') {
    return std::strtoll(test, nullptr, 10);
  }
  // The 64-bit operand matters: 4 << 30 is 4294967296, which does not fit a 32-bit int.
  return int64_t{4} << 30;
}

namespace {

// Whole multiples of 2^30 print as GiB: 4294967296 gives "4 GiB", while 1000 gives "1000 bytes".
std::string sizeText(int64_t bytes) {
  return bytes % (int64_t{1} << 30) == 0 ? std::to_string(bytes >> 30) + " GiB" : std::to_string(bytes) + " bytes";
}

bool rewound(int fd) {
#ifdef _WIN32
  return _lseeki64(fd, 0, SEEK_SET) == 0;
#else
  return lseek(fd, 0, SEEK_SET) == 0;
#endif
}

// Copies until the end of `from`, or until more than `limit` bytes came;
// "" or the reason.
std::string copyAll(int from, int to, int64_t limit, bool& overLimit) {
  std::vector<char> buffer(1 << 16);
  int64_t total = 0;
  overLimit = false;
  for (;;) {
    const int64_t got = readSome(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::string("cannot read: ") + std::strerror(errno);
    }
    if (got == 0) {
      return "";
    }
    total += got;
    // Tested before writing, so the chunk that crosses the limit never reaches `to`. The result is
    // still "", so a caller that sets a limit must look at overLimit too. A negative limit turns
    // the test off.
    if (limit >= 0 && total > limit) {
      overLimit = true;
      return "";
    }
    // A write may take only part of the chunk: if 40000 of 65536 bytes go out, the next pass sends
    // the remaining 25536 from offset 40000.
    for (int64_t done = 0; done < got;) {
      const int64_t put = writeSome(to, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) {
        continue;
      }
      // Zero bytes written sets no errno, so it is reported as a full disk; retrying could loop
      // forever.
      if (put <= 0) {
        return std::string("cannot write: ") + std::strerror(put < 0 ? errno : ENOSPC);
      }
      done += put;
    }
  }
}

}  // namespace

std::string copyFromStart(int from, int to) {
  if (!rewound(from)) {
    return std::string("cannot write: ") + std::strerror(errno);
  }
  bool overLimit = false;
  return copyAll(from, to, -1, overLimit);
}

int seekableStandardInput(std::string& why) {
#ifdef _WIN32
  _setmode(0, _O_BINARY);
#endif
  if (isDiskFile(0)) {
    // The duplicate shares its file position with descriptor 0, but closing it leaves descriptor 0
    // open.
    return duplicate(0);
  }
  const int spool = createSpool();
  if (spool < 0) {
    why = std::string("cannot make a temporary copy: ") + std::strerror(errno);
    return -1;
  }
  const int64_t limit = standardInputLimit();
  bool overLimit = false;
  std::string failed = copyAll(0, spool, limit, overLimit);
  // copyAll's write errors concern the spool, which the user never named, so the 14-character
  // prefix is swapped for one that explains it. Read errors keep their text.
  if (failed.rfind("cannot write: ", 0) == 0) {
    failed = "cannot make a temporary copy: " + failed.substr(14);
  }
  if (overLimit) {
    failed = "more than " + sizeText(limit) + " through a pipe (name the file instead)";
  }
  // Copying leaves the position at the end of the spool; without the rewind the caller's first
  // read would find nothing.
  if (failed.empty() && !rewound(spool)) {
    failed = std::string("cannot read: ") + std::strerror(errno);
  }
  if (!failed.empty()) {
    closeDescriptor(spool);
    why = failed;
    return -1;
  }
  return spool;
}

}  // namespace brimrender
