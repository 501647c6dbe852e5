/*
 * Splits path strings and asks the system about the files they name. The string helpers build on
 * one another: the folder part runs through the last separator, the file name is what follows, and
 * the extension is sought in that name.
 */
#include "FileNames.h"

#include <cctype>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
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
  // A leading dot marks a hidden file, so ".flac" has no extension. Searching the bare name keeps
  // the dot in "a.b/c" out of it.
  if (dot == std::string::npos || dot == 0) {
    return "";
  }
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return ext;
}

std::string withExtension(const std::string& name, const std::string& extension) {
  const size_t dot = name.find_last_of('.');
  // Replaces the last extension: "b.tar.gz" with ".wav" gives "b.tar.wav", while ".flac" becomes
  // ".flac.wav".
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + extension;
}

bool sameFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
  char fullA[MAX_PATH], fullB[MAX_PATH];
  return GetFullPathNameA(a.c_str(), MAX_PATH, fullA, nullptr) != 0 &&
         GetFullPathNameA(b.c_str(), MAX_PATH, fullB, nullptr) != 0 && lstrcmpiA(fullA, fullB) == 0;
#else
  struct stat sa {}, sb {};
  // Device and inode together identify a file, so links to it match too.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

bool isFolder(const std::string& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
#endif
}

}  // namespace brimrender
