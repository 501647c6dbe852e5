#pragma once
// File names as the renderer takes them apart, and the few file calls that
// must reach names in any script: names are UTF-8 everywhere in the program,
// and on Windows they go to the system through its wide calls.

#include <cstdio>
#include <string>

namespace brimrender {

// "a/B.FLAC" -> "flac"; "" when the name has none.
std::string lowerExtension(const std::string& path);
// "a/b.flac" -> "a/"; "" for a bare name.
std::string directoryOf(const std::string& path);
// "a/b.flac" -> "b.flac".
std::string fileNameOf(const std::string& path);
// "b.flac", ".wav" -> "b.wav".
std::string withExtension(const std::string& name, const std::string& extension);

// Both name one existing file.
bool sameFile(const std::string& a, const std::string& b);
// An existing folder (following links).
bool isFolder(const std::string& path);
// Something of that name exists (a file, a folder, a device).
bool exists(const std::string& path);

// std::fopen for a UTF-8 name.
std::FILE* openFile(const std::string& path, const char* mode);
// The folder and every missing folder above it, as mkdir -p makes them.
// Returns "" or the reason it could not.
std::string makeFolders(const std::string& path);

#ifdef _WIN32
std::wstring widened(const std::string& utf8);
std::string narrowed(const std::wstring& wide);
#endif

}  // namespace brimrender
