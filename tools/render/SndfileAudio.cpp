#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <map>
#include <unistd.h>

#include "AudioFile.h"

namespace brimrender {
namespace {

// libsndfile's own words, told apart: the file is not there or not readable,
// or it is there and holds nothing libsndfile can decode.
std::string whyNotOpened(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return std::string("cannot open: ") + std::strerror(errno);
  }
  if (S_ISDIR(status.st_mode)) {
    return "cannot open: is a folder";
  }
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    return std::string("cannot open: ") + std::strerror(errno);
  }
  ::close(fd);
  std::string detail = sf_strerror(nullptr);
  while (!detail.empty() && (detail.back() == '.' || detail.back() == '\n')) {
    detail.pop_back();
  }
  return "unsupported format (" + detail + ")";
}

class SndfileReader final : public AudioReader {
 public:
  explicit SndfileReader(const std::string& path) {
    SF_INFO sf{};
    file_ = sf_open(path.c_str(), SFM_READ, &sf);
    if (file_ == nullptr) {
      throw AudioError(whyNotOpened(path));
    }
    info_ = {sf.samplerate, sf.channels, sf.frames, sf.format};
  }
  ~SndfileReader() override { sf_close(file_); }
  const AudioInfo& info() const override { return info_; }
  int64_t read(float* frames, int64_t count) override { return check(sf_readf_float(file_, frames, count)); }
  int64_t read(double* frames, int64_t count) override { return check(sf_readf_double(file_, frames, count)); }

 private:
  int64_t check(sf_count_t got) {
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
      throw AudioError(std::string("cannot read: ") + sf_strerror(file_));
    }
    return got;
  }
  SNDFILE* file_ = nullptr;
  AudioInfo info_;
};

class SndfileWriter final : public AudioWriter {
 public:
  SndfileWriter(int fd, const AudioInfo& info) {
    SF_INFO sf{};
    sf.samplerate = info.sampleRate;
    sf.channels = info.channels;
    sf.format = info.format;
    file_ = sf_open_fd(fd, SFM_WRITE, &sf, SF_TRUE);
    if (file_ == nullptr) {
      ::close(fd);
      throw AudioError(std::string("cannot write: ") + sf_strerror(nullptr));
    }
    // Out-of-range samples saturate in integer formats instead of wrapping round.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  ~SndfileWriter() override {
    if (file_ != nullptr) {
      sf_close(file_);
    }
  }
  void write(const float* frames, int64_t count) override { check(sf_writef_float(file_, frames, count), count); }
  void write(const double* frames, int64_t count) override { check(sf_writef_double(file_, frames, count), count); }
  void finish() override {
    sf_write_sync(file_);
    const int status = sf_close(file_);
    file_ = nullptr;
    if (status != 0) {
      throw AudioError(std::string("cannot write: ") + sf_error_number(status));
    }
  }

 private:
  void check(sf_count_t written, int64_t count) {
    if (written != count) {
      throw AudioError(std::string("cannot write: ") + sf_strerror(file_));
    }
  }
  SNDFILE* file_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioReader> openAudioReader(const std::string& path) {
  return std::make_unique<SndfileReader>(path);
}

std::unique_ptr<AudioWriter> openAudioWriter(int fd, const AudioInfo& info) {
  return std::make_unique<SndfileWriter>(fd, info);
}

int chooseOutputFormat(const std::string& name, const AudioInfo& input) {
  int format = input.format;
  if (!name.empty()) {
    static const std::map<std::string, int> containers = {
        {"wav", SF_FORMAT_WAV}, {"aiff", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC}, {"ogg", SF_FORMAT_OGG}};
    static const std::map<std::string, int> encodings = {{"16", SF_FORMAT_PCM_16},
                                                         {"24", SF_FORMAT_PCM_24},
                                                         {"32", SF_FORMAT_PCM_32},
                                                         {"float", SF_FORMAT_FLOAT},
                                                         {"double", SF_FORMAT_DOUBLE},
                                                         {"vorbis", SF_FORMAT_VORBIS}};
    const size_t dash = name.find('-');
    const auto container = containers.find(name.substr(0, dash));
    if (container == containers.end()) {
      throw AudioError("unknown output format '" + name + "' (wav, aiff, flac or ogg)");
    }
    int encoding = input.format & SF_FORMAT_SUBMASK;
    if (dash != std::string::npos) {
      const auto named = encodings.find(name.substr(dash + 1));
      if (named == encodings.end()) {
        throw AudioError("unknown sample encoding in '" + name + "' (16, 24, 32, float, double)");
      }
      encoding = named->second;
    }
    format = container->second | encoding;
    SF_INFO probe{};
    probe.samplerate = input.sampleRate;
    probe.channels = input.channels;
    probe.format = format;
    if (dash == std::string::npos && !sf_format_check(&probe)) {
      // The input's encoding does not fit the new container: take its usual one.
      const int fallback = container->second == SF_FORMAT_OGG    ? SF_FORMAT_VORBIS
                           : container->second == SF_FORMAT_FLAC ? SF_FORMAT_PCM_24
                                                                 : SF_FORMAT_FLOAT;
      format = container->second | fallback;
    }
  }
  SF_INFO probe{};
  probe.samplerate = input.sampleRate;
  probe.channels = input.channels;
  probe.format = format;
  if (!sf_format_check(&probe)) {
    throw AudioError("this format cannot be written" + (name.empty() ? std::string() : " ('" + name + "')"));
  }
  return format;
}

int demoFormat() { return SF_FORMAT_WAV | SF_FORMAT_PCM_16; }

}  // namespace brimrender
