// The Windows build's codec: no libsndfile exists for that toolchain here, so
// this reads and writes plain WAV (PCM 16 and 24 bit, 32-bit float, mono and
// stereo). Reading divides by 2^15 or 2^23 as libsndfile does; writing goes
// through the same SampleQuantizer as the Linux build, so both write the same
// files.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <vector>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "AudioFile.h"
#include "FileNames.h"
#include "SampleQuantizer.h"
#include "Spool.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace brimrender {
namespace {

// Reads and writes WAV behind the AudioReader and AudioWriter interfaces. On input the constructor
// walks the chunks up to the data chunk, so every later read continues from there and only counts
// frames down. On output the constructor writes a provisional header, the write calls append
// encoded samples, and finish must come last, because it sets the real sizes and reports late disk
// errors. The encoding numbers declared here travel through AudioInfo's format field, which lets
// an input's format be handed straight to a writer. Failures are thrown as AudioError.
enum Encoding { kPcm16 = 1, kPcm24 = 2, kFloat32 = 3 };

int bytesPerSample(int encoding) { return encoding == kPcm16 ? 2 : encoding == kPcm24 ? 3 : 4; }

// Bytes are combined one by one, so the result doesn't depend on the host's byte order or on the
// pointer's alignment. Each is widened first, as shifting a promoted int by 24 could reach its
// sign bit.
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void put32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Positions are 64-bit on every build: Windows' long is 32 bits, so a plain
// fseek would take a chunk of 2 GiB or more for a step backwards.
bool seekTo(FILE* file, int64_t position) {
#if defined(BRIM_WAV_NARROW_SEEK)
  // Tests and fuzzing on Linux: the offset width of Windows' fseek.
  return std::fseek(file, static_cast<long>(static_cast<int32_t>(position)), SEEK_SET) == 0;
#elif defined(_WIN32)
  return _fseeki64(file, position, SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

// The file's length, or -1 when it cannot be told (a pipe).
int64_t lengthOf(FILE* file) {
#ifdef _WIN32
  if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
  const int64_t length = _ftelli64(file);
#else
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  const int64_t length = ftello(file);
#endif
  // Measuring moved the position to the end, so it goes back to the start for the parser. If that
  // fails the length counts as unknown too.
  return seekTo(file, 0) ? length : -1;
}

void put16(std::vector<unsigned char>& out, uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

class WavReader final : public AudioReader {
 public:
  explicit WavReader(const std::string& path) {
    // Standard input has to be seekable, since parse measures the length and jumps over chunks it
    // doesn't use.
    if (path == "-") {
      // Through a pipe the chunks before the data could not be skipped.
      std::string why;
      const int fd = seekableStandardInput(why);
      if (fd < 0) {
        throw AudioError(why);
      }
#ifdef _WIN32
      file_ = _fdopen(fd, "rb");
#else
      file_ = fdopen(fd, "rb");
#endif
      if (file_ == nullptr) {
        // Without a stream nothing else owns the descriptor, so it is closed here before the
        // shared check below throws.
        closeDescriptor(fd);
      }
    } else {
      file_ = openFile(path, "rb");
    }
    if (file_ == nullptr) {
      throw AudioError(std::string("cannot open: ") + std::strerror(errno));
    }
    // A constructor that throws never gets its destructor run, so the file has to be closed here
    // before the error goes on.
    try {
      parse();
    } catch (...) {
      std::fclose(file_);
      throw;
    }
  }
  ~WavReader() override { std::fclose(file_); }
  const AudioInfo& info() const override { return info_; }
  int64_t read(float* frames, int64_t count) override { return readAs(frames, count); }
  int64_t read(double* frames, int64_t count) override { return readAs(frames, count); }

 private:
  // Walks the chunks from byte 12 and returns with the file standing on the first sample byte,
  // which is where readAs goes on. The fmt chunk must come before data, because the frame count
  // needs its channels and sample width.
  void parse() {
    const int64_t length = lengthOf(file_);
    unsigned char head[12];
    if (std::fread(head, 1, 12, file_) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
      throw AudioError("unsupported format: not a WAV file (this build reads WAV only)");
    }
    bool haveFormat = false;
    int64_t position = 12;
    for (;;) {
      unsigned char chunk[8];
      if (std::fread(chunk, 1, 8, file_) != 8) {
        throw AudioError("unsupported format: no data chunk");
      }
      const uint32_t size = le32(chunk + 4);
      // Both terms are below 2^33, so the sum is exact and always ahead.
      const int64_t next = position + 8 + static_cast<int64_t>(size) + (size & 1);
      if (std::memcmp(chunk, "fmt ", 4) == 0) {
        // The fields read below reach up to byte 16, and the upper limit keeps a damaged size from
        // asking for a huge buffer.
        if (size < 16 || size > 1024) {
          throw AudioError("unsupported format: bad fmt chunk");
        }
        // The pad byte is read along with the chunk, so the file already stands at the next chunk
        // and no seek is needed.
        std::vector<unsigned char> fmt(size + (size & 1));
        if (std::fread(fmt.data(), 1, fmt.size(), file_) != fmt.size()) {
          throw AudioError("unsupported format: truncated fmt chunk");
        }
        uint16_t tag = le16(fmt.data());
        // The extensible form keeps its real code at offset 24, hence at least 26 bytes. A shorter
        // chunk keeps 0xFFFE as its tag and is refused below.
        if (tag == 0xFFFE && size >= 26) {
          tag = le16(fmt.data() + 24);  // the sub-format's leading code
        }
        const int channels = le16(fmt.data() + 2);
        const uint32_t rate = le32(fmt.data() + 4);
        const int bits = le16(fmt.data() + 14);
        if (tag == 1 && bits == 16) {
          encoding_ = kPcm16;
        } else if (tag == 1 && bits == 24) {
          encoding_ = kPcm24;
        } else if (tag == 3 && bits == 32) {
          encoding_ = kFloat32;
        } else {
          throw AudioError("unsupported format: this build reads 16/24-bit PCM and 32-bit float WAV");
        }
        if (channels < 1 || rate < 1 || rate > 0x7FFFFFFF) {
          throw AudioError("unsupported format: bad channel count or sample rate");
        }
        info_.channels = channels;
        info_.sampleRate = static_cast<int>(rate);
        info_.format = encoding_;
        haveFormat = true;
      } else if (std::memcmp(chunk, "data", 4) == 0) {
        if (!haveFormat) {
          throw AudioError("unsupported format: data before fmt");
        }
        const int64_t frameBytes = static_cast<int64_t>(bytesPerSample(encoding_)) * info_.channels;
        // Rounds down to whole frames: 10 bytes of 16-bit stereo at 4 bytes a frame give 2 frames,
        // and the last 2 bytes aren't counted.
        info_.frames = static_cast<int64_t>(size) / frameBytes;
        remaining_ = info_.frames;
        return;
      } else if (length >= 0 && position + 8 + static_cast<int64_t>(size) > length) {
        throw AudioError("unsupported format: chunk '" + chunkName(chunk) + "' of " + std::to_string(size) +
                         " bytes runs past the end of the file");
      } else if (!seekTo(file_, next)) {
        throw AudioError("unsupported format: truncated chunk");
      }
      position = next;
    }
  }

  // A chunk's four-character code as text, unprintable bytes as '?'.
  static std::string chunkName(const unsigned char* code) {
    std::string name;
    for (int i = 0; i < 4; ++i) name += code[i] >= 0x20 && code[i] < 0x7F ? static_cast<char>(code[i]) : '?';
    return name;
  }

  // Reads up to count interleaved frames, converts them to T and returns how many it got, 0 at the
  // end. The caller's array must hold count times the channel count.
  template <typename T>
  int64_t readAs(T* frames, int64_t count) {
    const int64_t want = std::min(count, remaining_);
    const size_t sampleBytes = static_cast<size_t>(bytesPerSample(encoding_));
    const size_t samples = static_cast<size_t>(want) * static_cast<size_t>(info_.channels);
    buffer_.resize(samples * sampleBytes);
    const size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    // A short read alone is just the end of a truncated file; only a stream error throws.
    if (got != buffer_.size() && std::ferror(file_)) {
      throw AudioError(std::string("cannot read: ") + std::strerror(errno));
    }
    // Drops a frame that was cut off. With 11 bytes of 16-bit stereo, 11 / 2 = 5 samples, 5 / 2 =
    // 2 frames, so 4 samples are converted.
    const size_t usable = got / sampleBytes / static_cast<size_t>(info_.channels) * static_cast<size_t>(info_.channels);
    const unsigned char* p = buffer_.data();
    for (size_t i = 0; i < usable; ++i, p += sampleBytes) {
      if (encoding_ == kPcm16) {
        // The cast to int16_t brings the sign back: 0x8000 becomes -32768 and so -1.0, while
        // 0x7FFF stays just under 1.0.
        frames[i] = static_cast<T>(static_cast<int16_t>(le16(p))) * static_cast<T>(1.0 / 32768.0);
      } else if (encoding_ == kPcm24) {
        // The three bytes go into the top of the word so that the shift back down copies the sign:
        // FF FF FF becomes 0xFFFFFF00, which is -256, and then -1.
        const int32_t s =
            static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                 (static_cast<uint32_t>(p[2]) << 24)) >>
            8;
        frames[i] = static_cast<T>(s) * static_cast<T>(1.0 / 8388608.0);
      } else {
        float f;
        // Float samples are taken as they are, without scaling or limiting, so values beyond 1.0
        // survive.
        std::memcpy(&f, p, 4);
        frames[i] = static_cast<T>(f);
      }
    }
    const int64_t read = static_cast<int64_t>(usable / static_cast<size_t>(info_.channels));
    remaining_ -= read;
    if (read < want) {
      remaining_ = 0;  // a truncated data chunk ends the file
    }
    return read;
  }

  FILE* file_ = nullptr;
  AudioInfo info_;
  int encoding_ = 0;
  // Frames still to be read from the data chunk. It keeps readAs from running into chunks that
  // follow the samples.
  int64_t remaining_ = 0;
  std::vector<unsigned char> buffer_;
};

class WavWriter final : public AudioWriter {
 public:
  // Takes over fd, which is closed even when no stream can be made from it. The quantizer gets 24
  // bits for float output as well, but writeAs doesn't call it there.
  WavWriter(int fd, const AudioInfo& info, Dither dither)
      : info_(info), quantizer_(info.format == kPcm16 ? 16 : 24, dither) {
#ifdef _WIN32
    _setmode(fd, _O_BINARY);
    // A pipe cannot seek back to the header: it gets the streaming sizes.
    seekable_ = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK;
    file_ = _fdopen(fd, "wb");
#else
    // A pipe makes lseek fail, and that decides whether finish may go back and rewrite the header.
    seekable_ = lseek(fd, 0, SEEK_CUR) != -1;
    file_ = fdopen(fd, "wb");
#endif
    if (file_ == nullptr) {
#ifdef _WIN32
      _close(fd);
#else
      close(fd);
#endif
      throw AudioError(std::string("cannot write: ") + std::strerror(errno));
    }
    // The length isn't known yet. A file gets 0 until finish fills it in; a pipe keeps the
    // all-ones size, as its header can't be changed later.
    writeHeader(seekable_ ? 0 : kStreamingSize);
  }
  ~WavWriter() override {
    // The stream is still open only if finish wasn't called or threw before closing it. The header
    // then keeps its provisional sizes.
    if (file_ != nullptr) std::fclose(file_);
  }
  void write(const float* frames, int64_t count) override { writeAs(frames, count); }
  void write(const double* frames, int64_t count) override { writeAs(frames, count); }
  int64_t clippedSamples() const override { return quantizer_.clipped(); }
  int integerBits() const override { return info_.format == kPcm16 ? 16 : info_.format == kPcm24 ? 24 : 0; }
  void finish() override {
    const uint64_t dataBytes = static_cast<uint64_t>(frames_) * static_cast<uint64_t>(info_.channels) *
                               static_cast<uint64_t>(bytesPerSample(info_.format));
    // The size fields have 32 bits, so the total is worked out in 64 and checked before it is
    // narrowed.
    if (dataBytes > 0xFFFFFFF0u) {
      fail("cannot write: more than 4 GB does not fit a WAV file");
    }
    // An odd data chunk needs a pad byte, which dataBytes leaves out. The result isn't checked
    // here because a failure stays in the stream's error flag, tested below.
    if (dataBytes & 1) std::fputc(0, file_);
    if (seekable_) {
      if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
        fail(std::string("cannot write: ") + std::strerror(errno));
      }
      writeHeader(static_cast<uint32_t>(dataBytes));
    }
    const bool bad = std::fflush(file_) != 0 || std::ferror(file_);
    const int closed = std::fclose(file_);
    // Cleared before the throw, so the destructor doesn't close the stream a second time.
    file_ = nullptr;
    if (bad || closed != 0) {
      throw AudioError(std::string("cannot write: ") + std::strerror(errno));
    }
  }

 private:
  [[noreturn]] void fail(const std::string& why) { throw AudioError(why); }

  // Writes the same 44 bytes in length each time, so the second call from finish covers the first
  // header exactly and leaves the samples alone.
  void writeHeader(uint32_t dataBytes) {
    const uint16_t bits = static_cast<uint16_t>(bytesPerSample(info_.format) * 8);
    const uint16_t blockAlign = static_cast<uint16_t>(info_.channels * bytesPerSample(info_.format));
    std::vector<unsigned char> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size covers everything after its own field: 36 header bytes, the data and its pad
    // byte. Three mono 24-bit frames are 9 bytes, giving 36 + 9 + 1 = 46.
    put32(h, dataBytes == kStreamingSize ? kStreamingSize : 36 + dataBytes + (dataBytes & 1));
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(h, 16);
    put16(h, info_.format == kFloat32 ? 3 : 1);
    put16(h, static_cast<uint16_t>(info_.channels));
    put32(h, static_cast<uint32_t>(info_.sampleRate));
    // Bytes per second: 44100 Hz in 16-bit stereo gives 44100 * 4 = 176400.
    put32(h, static_cast<uint32_t>(info_.sampleRate) * blockAlign);
    put16(h, blockAlign);
    put16(h, bits);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, dataBytes);
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) {
      fail(std::string("cannot write: ") + std::strerror(errno));
    }
  }

  template <typename T>
  void writeAs(const T* frames, int64_t count) {
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(info_.channels);
    const size_t sampleBytes = static_cast<size_t>(bytesPerSample(info_.format));
    buffer_.resize(samples * sampleBytes);
    unsigned char* p = buffer_.data();
    for (size_t i = 0; i < samples; ++i, p += sampleBytes) {
      if (info_.format == kFloat32) {
        const float f = static_cast<float>(frames[i]);
        std::memcpy(p, &f, 4);
      } else {
        // Going through unsigned keeps the two's complement bits, so the low bytes can be stored
        // as they are: -2 becomes FE FF in 16 bits.
        const uint32_t v = static_cast<uint32_t>(quantizer_(static_cast<double>(frames[i])));
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
        if (info_.format == kPcm24) {
          p[2] = static_cast<unsigned char>(v >> 16);
        }
      }
    }
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      fail(std::string("cannot write: ") + std::strerror(errno));
    }
    // Counted only after the whole block was accepted, since finish derives the header sizes from
    // it.
    frames_ += count;
  }

  static constexpr uint32_t kStreamingSize = 0xFFFFFFFFu;

  FILE* file_ = nullptr;
  AudioInfo info_;
  SampleQuantizer quantizer_;
  bool seekable_ = true;
  int64_t frames_ = 0;
  std::vector<unsigned char> buffer_;
};

}  // namespace

std::unique_ptr<AudioReader> openAudioReader(const std::string& path) { return std::make_unique<WavReader>(path); }

std::unique_ptr<AudioWriter> openAudioWriter(int fd, const AudioInfo& info, Dither dither) {
  return std::make_unique<WavWriter>(fd, info, dither);
}

// An explicit wav-16, wav-24 or wav-float wins and the extension isn't looked at. Plain wav, or no
// name with standard output, keeps the input's encoding. With no name and a file, the extension
// decides: known foreign ones throw, and other unfamiliar ones are written as WAV with a note.
FormatChoice chooseOutputFormat(const std::string& name, const std::string& outPath, const AudioInfo& input) {
  FormatChoice choice{input.format, ""};
  if (name == "wav-16") {
    choice.format = kPcm16;
  } else if (name == "wav-24") {
    choice.format = kPcm24;
  } else if (name == "wav-float") {
    choice.format = kFloat32;
  } else if (!name.empty() && name != "wav") {
    throw AudioError("unknown output format '" + name + "' (this build writes wav, wav-16, wav-24, wav-float)");
  } else if (name.empty() && outPath != "-") {
    const std::string ext = lowerExtension(outPath);
    for (const char* other : {"flac", "aiff", "aif", "aifc", "ogg", "oga", "au", "snd", "caf", "w64"}) {
      if (ext == other) {
        throw AudioError("this build writes WAV only, not ." + ext + " (the Linux renderer writes more)");
      }
    }
    if (ext != "wav" && ext != "wave") {
      choice.note = (ext.empty() ? std::string("no extension") : "unknown extension '." + ext + "'") +
                    ": written as WAV, the input's format";
    }
  }
  return choice;
}

std::string formatExtension(int) { return ".wav"; }

std::string formatHelp() {
  return "  --format F         wav, wav-16, wav-24 or wav-float (this build reads and writes\n"
         "                     WAV only: 16/24-bit PCM and 32-bit float)\n";
}

int demoFormat() { return kPcm16; }

}  // namespace brimrender
