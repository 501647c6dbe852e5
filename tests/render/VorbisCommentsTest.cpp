// The comment reader on FLAC and Ogg headers as files hold them, and on
// headers whose lengths lie: it returns what parses, never reads past the end.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VorbisComments.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds small FLAC and Ogg files in memory and has brimrender::vorbisComments read them through
// the readAt callback. One comment block serves as payload for each container, and the builders
// can write a false count or length in place of the true one. Integers in the comment block go out
// least significant byte first, while FLAC's own block length is written the other way round in
// flac. The table in the test pairs each file with the number of fields that must come back.
void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Writes the vendor string, the field count, then each field behind its 32-bit length. A
// claimedCount of 0 means the true count, so a false count of 0 cannot be asked for.
Bytes commentBlock(const std::vector<std::string>& fields, uint32_t claimedCount = 0) {
  Bytes out;
  put32(out, 6);
  putText(out, "vendor");
  put32(out, claimedCount != 0 ? claimedCount : static_cast<uint32_t>(fields.size()));
  for (const std::string& field : fields) {
    put32(out, static_cast<uint32_t>(field.size()));
    putText(out, field);
  }
  return out;
}

// fLaC, a STREAMINFO of 34 bytes, then the comment block, last.
Bytes flac(const Bytes& block, uint32_t claimedLength = 0) {
  Bytes out;
  putText(out, "fLaC");
  // A FLAC block header is a type byte and a 24-bit big-endian length; type 0 is STREAMINFO.
  out.insert(out.end(), {0x00, 0x00, 0x00, 34});
  out.resize(out.size() + 34, 0);
  const uint32_t length = claimedLength != 0 ? claimedLength : static_cast<uint32_t>(block.size());
  // 0x84 is the last-block flag 0x80 with type 4, the comment block.
  out.insert(out.end(), {0x84, static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length)});
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

// One Ogg page per packet (checksums are not looked at), the comment packet
// laced into 255-byte segments.
Bytes oggPage(const Bytes& packet, uint8_t claimedSegments = 0) {
  Bytes out;
  putText(out, "OggS");
  out.resize(out.size() + 10, 0);
  put32(out, 7);  // serial
  out.resize(out.size() + 8, 0);
  // A value below 255 ends the packet: 300 bytes are laced as 255, 45, and 510 as 255, 255, 0. The
  // segment count is a single byte, so a packet must stay under 65025 bytes.
  std::vector<uint8_t> lacing(packet.size() / 255, 255);
  lacing.push_back(static_cast<uint8_t>(packet.size() % 255));
  out.push_back(claimedSegments != 0 ? claimedSegments : static_cast<uint8_t>(lacing.size()));
  out.insert(out.end(), lacing.begin(), lacing.end());
  out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

Bytes vorbis(const Bytes& comments) {
  Bytes identification;
  putText(identification, "\x01vorbis");
  identification.resize(30, 0);
  Bytes packet;
  putText(packet, "\x03vorbis");
  packet.insert(packet.end(), comments.begin(), comments.end());
  Bytes out = oggPage(identification);
  const Bytes second = oggPage(packet);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

// Returns fewer bytes when the range crosses the end, and none from the end onwards or for a
// negative offset: 8 bytes asked at offset 10 of a 12-byte file give 2.
std::vector<uint8_t> readAt(void* source, int64_t offset, size_t count) {
  const Bytes& file = *static_cast<const Bytes*>(source);
  if (offset < 0 || static_cast<size_t>(offset) >= file.size()) return {};
  const size_t start = static_cast<size_t>(offset);
  return Bytes(file.begin() + static_cast<long>(start),
               file.begin() + static_cast<long>(std::min(file.size(), start + count)));
}

TEST(VorbisComments, ReadsFlacAndOggAndSurvivesLies) {
  // The 300-character name makes the comment packet longer than 255 bytes, so the Ogg cases need a
  // second lacing value.
  const std::vector<std::string> fields = {"TITLE=Rain", "DESCRIPTION=take 3", std::string(300, 'x') + "=long"};
  struct Case {
    const char* name;
    Bytes file;
    size_t expected;  // fields read
  };
  // The lengths in the headers still describe the whole block, so after the cut they run past the
  // end; no field is expected, not even those left intact.
  Bytes cut = flac(commentBlock(fields));
  cut.resize(cut.size() - 10);
  Bytes oggCut = vorbis(commentBlock(fields));
  oggCut.resize(oggCut.size() - 10);
  // The first packet is 19 zero bytes with no signature, so the reader has to recognise the stream
  // by OpusTags in the second.
  Bytes opus = oggPage(Bytes(19, 0));
  Bytes tags;
  putText(tags, "OpusTags");
  const Bytes block = commentBlock(fields);
  tags.insert(tags.end(), block.begin(), block.end());
  const Bytes tagsPage = oggPage(tags);
  opus.insert(opus.end(), tagsPage.begin(), tagsPage.end());
  const Case cases[] = {
      {"flac", flac(commentBlock(fields)), 3},
      {"vorbis", vorbis(commentBlock(fields)), 3},
      {"opus", opus, 3},
      {"flac_count_lies", flac(commentBlock(fields, 0xFFFFFFFF)), 3},
      {"flac_block_runs_past_the_end", flac(commentBlock(fields), 0xFFFFFF), 0},
      {"flac_cut", cut, 0},
      {"ogg_cut", oggCut, 0},
      {"ogg_lacing_past_the_end", oggPage(Bytes(10, 0), 200), 0},
      {"not_either", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, 0},
      {"empty", Bytes{}, 0},
  };
  for (const Case& c : cases) {
    // The callback's source is a plain void*, which cannot point to the const table entry, hence
    // the copy.
    Bytes file = c.file;
    const std::vector<std::string> got = brimrender::vorbisComments(&file, readAt);
    EXPECT_EQ(got.size(), c.expected) << c.name;
    if (c.expected == 3) {
      // Field names match without regard to case, but only as a whole: TITL must not find TITLE.
      EXPECT_EQ(brimrender::commentField(got, "description"), "take 3") << c.name;
      EXPECT_EQ(brimrender::commentField(got, "TITL"), "") << c.name;
    }
  }
  // A field whose length runs past the block ends the list there.
  Bytes lying = commentBlock({"TITLE=Rain"});
  // The only field takes the last 14 bytes, 4 of length and 10 of text. This changes the low byte
  // of the length from 10 to 255, while the FLAC block length stays true.
  lying[lying.size() - 14] = 0xFF;
  Bytes file = flac(lying);
  EXPECT_TRUE(brimrender::vorbisComments(&file, readAt).empty());
}

}  // namespace
