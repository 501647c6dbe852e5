// The Windows programs' WAV codec on files whose chunk sizes lie: built here
// with the 32-bit seek offsets Windows has, and the Windows programs
// themselves under Wine. Every such file ends in an error, never a hang.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "AudioFile.h"
#include "ToolRun.h"

namespace rendertest {

using brimtest::run;
using brimtest::RunResult;
using brimtest::ScratchDir;
namespace {

using Bytes = std::vector<unsigned char>;

void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void putTag(Bytes& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(tag[i]));
}
void putChunk(Bytes& out, const char* tag, uint32_t size) {
  putTag(out, tag);
  put32(out, size);
}

// 16-bit PCM mono at 8000 Hz.
void putFormat(Bytes& out) {
  putChunk(out, "fmt ", 16);
  for (unsigned char b : {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0}) out.push_back(b);
}

Bytes riff(const Bytes& body) {
  Bytes out;
  putTag(out, "RIFF");
  put32(out, static_cast<uint32_t>(body.size() + 4));
  putTag(out, "WAVE");
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The file of the report: RIFF, 12, WAVE, then JUNK of 0xFFFFFFF8, 20 bytes.
Bytes junkSteppingBack() {
  Bytes out;
  putTag(out, "RIFF");
  put32(out, 12);
  putTag(out, "WAVE");
  putChunk(out, "JUNK", 0xFFFFFFF8u);
  return out;
}

// A size of 0xFFFFFFFF used to wrap to a skip of 0, so the chunk's body was
// read as chunks: here it holds a whole format and data of its own.
Bytes junkWrappingToZero() {
  Bytes body;
  putChunk(body, "JUNK", 0xFFFFFFFFu);
  putFormat(body);
  putChunk(body, "data", 4);
  for (unsigned char b : {0x00, 0x40, 0x00, 0xC0}) body.push_back(b);
  return riff(body);
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The reader's verdict on a file, with a bound on the time it may take.
std::string openError(const std::string& path) {
  auto opened = std::async(std::launch::async, [path]() -> std::string {
    try {
      brimrender::openAudioReader(path);
      return "";
    } catch (const brimrender::AudioError& error) {
      return error.what();
    }
  });
  if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the reader is still parsing after 10 s";
    std::quick_exit(1);
  }
  return opened.get();
}

struct LyingFile {
  const char* name;
  Bytes (*bytes)();
  const char* reason;
};

const LyingFile kLyingFiles[] = {
    {"junk_stepping_back", junkSteppingBack, "chunk 'JUNK' of 4294967288 bytes runs past the end of the file"},
    {"junk_wrapping_to_zero", junkWrappingToZero, "chunk 'JUNK' of 4294967295 bytes runs past the end of the file"},
    {"chunk_one_byte_too_long",
     [] {
       Bytes body;
       putFormat(body);
       putChunk(body, "LIST", 5);
       body.insert(body.end(), 4, 0);
       return riff(body);
     },
     "chunk 'LIST' of 5 bytes runs past the end of the file"},
    {"unprintable_code_named_safely",
     [] {
       Bytes body;
       body.insert(body.end(), {0x01, 'a', 0xFF, '\n'});
       put32(body, 100);
       return riff(body);
     },
     "chunk '?a\?\?' of 100 bytes runs past the end"},
};

class WavChunkSizes : public testing::TestWithParam<LyingFile> {};

TEST_P(WavChunkSizes, AreRefusedWithTheReason) {
  ScratchDir dir;
  writeBytes(dir.file("in.wav"), GetParam().bytes());
  EXPECT_NE(openError(dir.file("in.wav")).find(std::string("unsupported format: ") + GetParam().reason),
            std::string::npos)
      << openError(dir.file("in.wav"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WavChunkSizes, testing::ValuesIn(kLyingFiles),
                         [](const testing::TestParamInfo<LyingFile>& info) { return std::string(info.param.name); });

// Chunks that are skipped properly: odd sizes with their pad byte, one ending
// exactly at the end of the file, and data after them.
TEST(WavChunkSizes, HonestChunksAreSkipped) {
  ScratchDir dir;
  Bytes body;
  putChunk(body, "JUNK", 3);
  body.insert(body.end(), {'a', 'b', 'c', 0});
  putFormat(body);
  putChunk(body, "LIST", 0);
  putChunk(body, "data", 4);
  for (unsigned char b : {0x00, 0x40, 0x00, 0xC0}) body.push_back(b);
  writeBytes(dir.file("in.wav"), riff(body));
  const auto reader = brimrender::openAudioReader(dir.file("in.wav"));
  EXPECT_EQ(reader->info().sampleRate, 8000);
  EXPECT_EQ(reader->info().frames, 2);
  float samples[2] = {};
  ASSERT_EQ(reader->read(samples, 2), 2);
  EXPECT_EQ(samples[0], 0.5f);
  EXPECT_EQ(samples[1], -0.5f);

  Bytes trailing;
  putFormat(trailing);
  putChunk(trailing, "JUNK", 2);
  trailing.insert(trailing.end(), 2, 0);
  writeBytes(dir.file("nodata.wav"), riff(trailing));
  EXPECT_EQ(openError(dir.file("nodata.wav")), "unsupported format: no data chunk");
}

#ifdef BRIM_WINE
// Both Windows programs: exit 2 with the file's name and the reason, within
// seconds (the 20-byte file used to keep them seeking for ever).
TEST(WineWavChunkSizes, EndInAnErrorNotAHang) {
  ScratchDir dir;
  writeBytes(dir.file("back.wav"), junkSteppingBack());
  writeBytes(dir.file("wrap.wav"), junkWrappingToZero());
  for (const auto& [program, plugin] :
       {std::pair{BRIM_WIN64_RENDER, BRIM_WIN64_PLUGIN}, std::pair{BRIM_WIN32_RENDER, BRIM_WIN32_PLUGIN}}) {
    for (const char* name : {"back.wav", "wrap.wav"}) {
      const RunResult result = run({"/usr/bin/timeout", "-k", "5", "30", BRIM_WINE, program, "-q", "--plugin",
                                    std::string("Z:") + plugin, "Z:" + dir.file(name), "Z:" + dir.file("out.wav")});
      EXPECT_EQ(result.exitCode, 2) << program << " " << name << ": " << result.err;
      EXPECT_NE(result.err.find(name), std::string::npos) << result.err;
      EXPECT_NE(result.err.find("runs past the end of the file"), std::string::npos) << result.err;
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    }
  }
}
#endif

}  // namespace
}  // namespace rendertest
