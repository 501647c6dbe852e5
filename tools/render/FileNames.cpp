/*
 * Takes paths apart as plain text and puts questions about files to the system, with one branch
 * for each platform. fileNameOf and lowerExtension cut the folder off through directoryOf, so the
 * separators they obey are set in one place. On Windows a name is widened to UTF-16 right before a
 * system call; elsewhere its bytes go through unchanged. makeFolders works from the outside in: it
 * recurses to the parent first and creates a folder only when everything above it is there.
 */
#include "FileNames.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace brimrender {

std::string directoryOf(const std::string& path) {
#ifdef _WIN32
  const size_t slash = path.find_last_of("/\\");
#else
  const size_t slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileNameOf(const std::string& path) { return path.substr(directoryOf(path).size()); }

std::string lowerExtension(const std::string& path) {
  const std::string name = fileNameOf(path);
  const size_t dot = name.find_last_of('.');
  // A leading dot marks a hidden file, not an extension, so ".flac" gives "". Cutting the folder
  // off first keeps the dot of "a.b/c" out of the search.
  if (dot == std::string::npos || dot == 0) {
    return "";
  }
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    // tolower is undefined for negative values other than EOF, and bytes of a UTF-8 name can be
    // negative as plain char.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return ext;
}

std::string withExtension(const std::string& name, const std::string& extension) {
  const size_t dot = name.find_last_of('.');
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + extension;
}

#ifdef _WIN32
std::wstring widened(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string narrowed(const std::wstring& wide) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::wstring fullPath(const std::string& path) {
  const std::wstring wide = widened(path);
  std::wstring full(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // On success the second call returns the length without the terminator, which is less than the
  // size the first call asked for. Anything else becomes an empty string, which sameFile takes as
  // no match.
  full.resize(length < full.size() ? length : 0);
  return full;
}
#endif

bool sameFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
  const std::wstring fullA = fullPath(a), fullB = fullPath(b);
  return !fullA.empty() && !fullB.empty() && exists(a) && lstrcmpiW(fullA.c_str(), fullB.c_str()) == 0;
#else
  struct stat sa {}, sb {};
  // Device and inode together identify a file, so two links to one file count as the same.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

bool isFolder(const std::string& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(widened(path).c_str());
  // The failure value has every bit set, so it would pass the folder test by itself.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
#endif
}

bool exists(const std::string& path) {
#ifdef _WIN32
  return GetFileAttributesW(widened(path).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  return access(path.c_str(), F_OK) == 0;
#endif
}

std::FILE* openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  return _wfopen(widened(path).c_str(), widened(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

std::string makeFolders(const std::string& path) {
  if (isFolder(path)) {
    return "";
  }
  if (exists(path)) {
    return "not a folder (a file of that name is in the way)";
  }
  std::string parent = path;
  // "a/b/" must lose its last slash, or directoryOf would return the same folder again and the
  // recursion would not climb.
  while (!parent.empty() && (parent.back() == '/' || parent.back() == '\\')) {
    parent.pop_back();
  }
  parent = directoryOf(parent);
  if (!parent.empty() && parent != path) {
    if (std::string why = makeFolders(parent); !why.empty()) {
      return why;
    }
  }
#ifdef _WIN32
  if (CreateDirectoryW(widened(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
    return isFolder(path) ? "" : "not a folder (a file of that name is in the way)";
  }
  return GetLastError() == ERROR_ACCESS_DENIED ? "cannot create the folder: Permission denied"
                                               : "cannot create the folder";
#else
  // Another process may make the folder after the checks above, so a folder that exists by now
  // counts as success too.
  if (mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && isFolder(path))) {
    return "";
  }
  return errno == EEXIST ? "not a folder (a file of that name is in the way)"
                         : std::string("cannot create the folder: ") + std::strerror(errno);
#endif
}

}  // namespace brimrender
