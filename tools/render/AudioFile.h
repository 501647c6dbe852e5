#pragma once
// Audio file reading and writing for the renderer. On Linux every format
// libsndfile knows; the Windows build carries a small WAV codec of its own.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brimrender {

// The reason only; the caller adds the file's name.
struct AudioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct AudioInfo {
  int sampleRate = 0;
  int channels = 0;
  int64_t frames = 0;
  // Frames the header claims when the file holds fewer (frames is what it holds).
  int64_t promisedFrames = 0;
  int format = 0;  // container and sample encoding, in the codec's own code
  // Title, artist, comment...: (the codec's code, text), carried from IN to OUT.
  std::vector<std::pair<int, std::string>> strings;
};

enum class Dither { None, Tpdf };

class AudioReader {
 public:
  virtual ~AudioReader() = default;
  virtual const AudioInfo& info() const = 0;
  // Interleaved frames; returns how many were read, 0 at the end.
  virtual int64_t read(float* frames, int64_t count) = 0;
  virtual int64_t read(double* frames, int64_t count) = 0;
};

class AudioWriter {
 public:
  virtual ~AudioWriter() = default;
  virtual void write(const float* frames, int64_t count) = 0;
  virtual void write(const double* frames, int64_t count) = 0;
  // Completes the headers and closes; throws if anything did not reach the file.
  virtual void finish() = 0;
  // Samples an integer format could not hold and saturated; 0 for float formats.
  virtual int64_t clippedSamples() const = 0;
  // Bits of the integer encoding, 0 for float and lossy formats.
  virtual int integerBits() const = 0;
  // A lossy encoding (MP3, Vorbis, Opus): no sample is kept as it was.
  virtual bool lossy() const { return false; }
};

// path "-" reads standard input, a pipe too.
std::unique_ptr<AudioReader> openAudioReader(const std::string& path);
// Takes ownership of fd, a new empty file (or standard output).
std::unique_ptr<AudioWriter> openAudioWriter(int fd, const AudioInfo& info, Dither dither);

struct FormatChoice {
  int format = 0;
  std::string note;  // said on stderr when not empty: how the format was chosen
};

// The output format: the one --format names, else the one OUT's extension
// names, else the input's. Throws AudioError.
FormatChoice chooseOutputFormat(const std::string& name, const std::string& outPath, const AudioInfo& input);
// The usual extension of a format, with its dot.
std::string formatExtension(int format);
// The --format line of --help for this build.
std::string formatHelp();
// 16-bit PCM WAV, for the demo signal; chooseOutputFormat moves it into the
// container OUT names.
int demoFormat();

}  // namespace brimrender
