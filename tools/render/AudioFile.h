#pragma once
// Audio file reading and writing for the renderer. On Linux every format
// libsndfile knows; the Windows build carries a small WAV codec of its own.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace brimrender {

// The reason only; the caller adds the file's name.
struct AudioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct AudioInfo {
  int sampleRate = 0;
  int channels = 0;
  int64_t frames = 0;
  int format = 0;  // container and sample encoding, in the codec's own code
};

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
};

std::unique_ptr<AudioReader> openAudioReader(const std::string& path);
// Takes ownership of fd, a new empty file.
std::unique_ptr<AudioWriter> openAudioWriter(int fd, const AudioInfo& info);

// The output format: the input's, or the one --format names. Throws AudioError.
int chooseOutputFormat(const std::string& name, const AudioInfo& input);
// 16-bit PCM WAV, for the demo signal.
int demoFormat();

}  // namespace brimrender
