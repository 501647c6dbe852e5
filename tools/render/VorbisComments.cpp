/*
 * Extracts "KEY=value" comment fields from FLAC and Ogg files and looks up single values among
 * them. vorbisComments reads the first mebibyte and picks a walker by the four-byte signature:
 * FLAC blocks are then fetched by offset through readAt, while Ogg pages are walked within the
 * bytes already read. Both walkers hand the comment bytes to the same parser.
 */
#include "VorbisComments.h"

#include <cctype>
#include <cstring>

namespace brimrender {
namespace {

// No comment block worth carrying is larger; a longer one is not read.
constexpr size_t kMostCommentBytes = 1 << 20;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// vendor length, vendor, count, then count times (length, "KEY=value").
std::vector<std::string> parseCommentBlock(const uint8_t* data, size_t size) {
  std::vector<std::string> fields;
  if (size < 4) return fields;
  const uint32_t vendor = le32(data);
  // Subtracting from size, rather than adding to vendor, keeps a huge length from wrapping around.
  // With a 5-byte vendor, the count sits at offset 9 and the first field length at 13.
  if (vendor > size - 4 || size - 4 - vendor < 4) return fields;
  size_t at = 4 + vendor;
  const uint32_t count = le32(data + at);
  at += 4;
  // The count comes from the file, so the remaining bytes bound the loop as well. A field running
  // past the end stops parsing, and the fields before it are kept.
  for (uint32_t i = 0; i < count && size - at >= 4; ++i) {
    const uint32_t length = le32(data + at);
    at += 4;
    if (length > size - at) break;
    fields.emplace_back(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  return fields;
}

std::vector<std::string> flacComments(void* source, ReadAt readAt) {
  // Skips the "fLaC" signature; the first metadata block header follows it.
  int64_t at = 4;
  for (int block = 0; block < 1024; ++block) {
    const std::vector<uint8_t> header = readAt(source, at, 4);
    if (header.size() != 4) break;
    const int type = header[0] & 0x7F;
    // The length is 24 bits, high byte first, unlike the little-endian numbers inside the comment
    // block. Header 84 00 01 00 means last block, type 4, 256 bytes.
    const size_t length = static_cast<size_t>(header[1]) << 16 | static_cast<size_t>(header[2]) << 8 | header[3];
    if (type == 4) {
      if (length > kMostCommentBytes) break;
      const std::vector<uint8_t> body = readAt(source, at + 4, length);
      return body.size() == length ? parseCommentBlock(body.data(), body.size()) : std::vector<std::string>{};
    }
    if ((header[0] & 0x80) != 0) break;  // the last metadata block
    at += 4 + static_cast<int64_t>(length);
  }
  return {};
}

// The second packet of the first logical stream: Vorbis and Opus keep their
// comments there.
std::vector<std::string> oggComments(const std::vector<uint8_t>& head) {
  std::vector<uint8_t> packet;
  int packets = 0;
  uint32_t serial = 0;
  size_t at = 0;
  while (head.size() - at >= 27 && std::memcmp(&head[at], "OggS", 4) == 0) {
    const uint32_t pageSerial = le32(head.data() + at + 14);
    const size_t segments = head[at + 26];
    if (head.size() - at - 27 < segments) break;
    const uint8_t* lacing = head.data() + at + 27;
    size_t body = at + 27 + segments;
    // The first page fixes the stream to follow; pages with other serials are stepped over without
    // counting their packets.
    if (at == 0) serial = pageSerial;
    for (size_t s = 0; s < segments; ++s) {
      const size_t length = lacing[s];
      if (head.size() - body < length) return {};
      if (pageSerial == serial) {
        if (packets == 1) packet.insert(packet.end(), head.data() + body, head.data() + body + length);
        // A segment shorter than 255 bytes ends a packet, and one of exactly 255 continues it,
        // even onto the next page. A 600-byte packet is laced 255, 255, 90. While packets is 1,
        // the second packet is being gathered.
        if (length < 255 && ++packets == 2) {
          if (packet.size() > 7 && std::memcmp(packet.data(), "\x03vorbis", 7) == 0) {
            return parseCommentBlock(packet.data() + 7, packet.size() - 7);
          }
          if (packet.size() > 8 && std::memcmp(packet.data(), "OpusTags", 8) == 0) {
            return parseCommentBlock(packet.data() + 8, packet.size() - 8);
          }
          return {};
        }
      }
      body += length;
    }
    at = body;
  }
  return {};
}

}  // namespace

std::vector<std::string> vorbisComments(void* source, ReadAt readAt) {
  const std::vector<uint8_t> head = readAt(source, 0, kMostCommentBytes);
  if (head.size() >= 4 && std::memcmp(head.data(), "fLaC", 4) == 0) {
    return flacComments(source, readAt);
  }
  if (head.size() >= 4 && std::memcmp(head.data(), "OggS", 4) == 0) {
    return oggComments(head);
  }
  return {};
}

std::string commentField(const std::vector<std::string>& fields, const std::string& key) {
  for (const std::string& field : fields) {
    const size_t equals = field.find('=');
    // A field without '=' gives npos and is skipped here too. Comparing lengths first keeps
    // "ARTIST" from matching "ARTISTS=x".
    if (equals != key.size()) continue;
    bool same = true;
    for (size_t i = 0; i < equals && same; ++i) {
      same = std::toupper(static_cast<unsigned char>(field[i])) == std::toupper(static_cast<unsigned char>(key[i]));
    }
    // Only the first '=' separates, so a value may itself contain more of them.
    if (same) return field.substr(equals + 1);
  }
  return "";
}

}  // namespace brimrender
