#pragma once
// The comment fields of a FLAC or Ogg (Vorbis, Opus) file, read from its
// header: libsndfile maps only some of the field names, and the comment many
// tools write ("DESCRIPTION") is not among them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brimrender {

// "KEY=value" fields as the file holds them; empty for any other file, or
// one whose header does not parse. readAt(source, offset, count) returns the
// bytes there (fewer at the end of the file).
using ReadAt = std::vector<uint8_t> (*)(void* source, int64_t offset, size_t count);
std::vector<std::string> vorbisComments(void* source, ReadAt readAt);

// The value of the first field named `key` (any case), or "".
std::string commentField(const std::vector<std::string>& fields, const std::string& key);

}  // namespace brimrender
