#pragma once
// File names as the renderer takes them apart.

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

}  // namespace brimrender
