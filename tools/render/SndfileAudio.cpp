/*
 * Reads and writes audio files through libsndfile and settles which format an output gets.
 * SndfileReader gathers the stream's properties and text fields into an AudioInfo,
 * chooseOutputFormat() derives a format code from that and the user's wishes, and SndfileWriter
 * encodes to a descriptor in that format. Samples for integer encodings pass through
 * SampleQuantizer on the way, while float encodings get them unchanged. A writer must be ended
 * with finish() for late failures to be reported, since its destructor closes silently.
 */
#include <sndfile.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <type_traits>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "AudioFile.h"
#include "FileNames.h"
#include "SampleQuantizer.h"
#include "Spool.h"
#include "VorbisComments.h"

namespace brimrender {
namespace {

// libsndfile's words without its decoration ("System error : ...", "Error : ...",
// the final dot).
std::string cleaned(std::string text) {
  for (const std::string prefix : {"System error : ", "Error : "}) {
    // rfind with position 0 matches at the very start only, so the same words further on in a
    // message stay.
    if (text.rfind(prefix, 0) == 0) {
      text.erase(0, prefix.size());
    }
  }
  while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// source points to an int descriptor. pread leaves the file offset alone, which matters because
// libsndfile reads through the same descriptor. At the end of the file or on an error the result
// is simply shorter than count.
std::vector<uint8_t> readAt(void* source, int64_t offset, size_t count) {
  std::vector<uint8_t> bytes(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(*static_cast<int*>(source), bytes.data() + done, count - done,
                              static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

class SndfileReader final : public AudioReader {
 public:
  explicit SndfileReader(const std::string& path) {
    // A pipe is spooled first: libsndfile reads most containers by seeking
    // about, and from a pipe it loses FLAC and MP3 and misreads CAF and W64.
    std::string why;
    fd_ = path == "-" ? seekableStandardInput(why) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      throw AudioError(path == "-" ? why : std::string("cannot open: ") + std::strerror(errno));
    }
    SF_INFO sf{};
    // SF_FALSE keeps the descriptor ours to close. That must also happen on the failure path
    // below, as a constructor that throws never reaches its destructor.
    file_ = sf_open_fd(fd_, SFM_READ, &sf, SF_FALSE);
    if (file_ == nullptr) {
      ::close(fd_);
      // With no handle to ask, a null argument yields the reason of the last failed open.
      throw AudioError("unsupported format (" + cleaned(sf_strerror(nullptr)) + ")");
    }
    info_.sampleRate = sf.samplerate;
    info_.channels = sf.channels;
    info_.frames = sf.frames;
    info_.format = sf.format;
    // Scales info_.frames, so that has to be set first.
    info_.promisedFrames = promisedFrames();
    // Each text is kept with its libsndfile kind number, which SndfileWriter hands back to
    // sf_set_string unchanged.
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind) {
      if (const char* text = sf_get_string(file_, kind); text != nullptr && *text != '\0') {
        info_.strings.emplace_back(kind, text);
      }
    }
    // Many tools write the comment of FLAC and Ogg files as DESCRIPTION,
    // which libsndfile does not read as one.
    const int container = sf.format & SF_FORMAT_TYPEMASK;
    if ((container == SF_FORMAT_FLAC || container == SF_FORMAT_OGG) && sf_get_string(file_, SF_STR_COMMENT) == nullptr) {
      // Passes the address of fd_, because readAt takes its source as a pointer to the descriptor.
      if (const std::string text = commentField(vorbisComments(&fd_, readAt), "DESCRIPTION"); !text.empty()) {
        info_.strings.emplace_back(SF_STR_COMMENT, text);
      }
    }
  }
  ~SndfileReader() override {
    // The handle goes first, as it still refers to the descriptor.
    sf_close(file_);
    ::close(fd_);
  }
  const AudioInfo& info() const override { return info_; }
  int64_t read(float* frames, int64_t count) override { return check(sf_readf_float(file_, frames, count)); }
  int64_t read(double* frames, int64_t count) override { return check(sf_readf_double(file_, frames, count)); }

 private:
  // libsndfile quietly shortens a data chunk that runs past the end of the
  // file; its log keeps what the header said ("data : 176400 (should be 99956)").
  // A length near 2^31 or 2^32 is what a writer puts in when it cannot seek
  // back (a pipe): it promises nothing.
  static constexpr long long kStreamingLength = 0x7FFFF000;
  int64_t promisedFrames() {
    std::vector<char> log(16384);
    sf_command(file_, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    // The leading newline ties the match to the start of a log line; the two keys are the sample
    // chunks of WAV and AIFF.
    for (const char* key : {"\ndata : ", "\nSSND : "}) {
      const char* at = std::strstr(log.data(), key);
      long long claimed = 0, held = 0;
      if (at != nullptr && std::sscanf(at + std::strlen(key), "%lld (should be %lld)", &claimed, &held) == 2 &&
          held > 0 && claimed > held && claimed < kStreamingLength) {
        // Scaling by the ratio of lengths avoids needing the size of a frame: 24989 frames held in
        // 99956 bytes, with 176400 claimed, give 44100 promised frames. A result of 0 means that
        // no shortfall was found.
        return static_cast<int64_t>(static_cast<double>(info_.frames) * static_cast<double>(claimed) /
                                    static_cast<double>(held));
      }
    }
    return 0;
  }

  // A short or zero count alone is the normal end of the file; only libsndfile's error state tells
  // a failure from it.
  int64_t check(sf_count_t got) {
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
      throw AudioError("cannot read: " + cleaned(sf_strerror(file_)));
    }
    return got;
  }
  int fd_ = -1;
  SNDFILE* file_ = nullptr;
  AudioInfo info_;
};

// Bits of an integer encoding that takes our integers directly; 16 for the
// encodings libsndfile builds from 16-bit samples (mu-law, A-law, ADPCM...);
// 0 for float encodings.
int integerBitsOf(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
      return 32;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return 0;
    default:
      // 16-bit PCM lands here as well, which is why takesShorts() has to tell it apart from the
      // companded encodings.
      return 16;
  }
}

// Encoders that take floats and keep no sample as it was.
bool isLossy(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return true;
    default:
      return false;
  }
}

// True for encodings such as mu-law or ADPCM, which are fed 16-bit samples. Plain PCM, the 16-bit
// kind included, goes through the int path of writeAs() instead.
bool takesShorts(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
      return false;
    default:
      return integerBitsOf(format) == 16;
  }
}

// Writes through our own calls on the descriptor, so a failure is reported
// with the system's reason (a full disk, a file too large) whatever the
// encoder makes of it.
struct Descriptor {
  int fd;
  // An errno value, or 0 while nothing has failed. When set, it is reported in place of
  // libsndfile's own message.
  int error = 0;
};

sf_count_t ioLength(void* user) {
  struct stat status {};
  return fstat(static_cast<Descriptor*>(user)->fd, &status) == 0 ? status.st_size : -1;
}
sf_count_t ioSeek(sf_count_t offset, int whence, void* user) {
  return lseek(static_cast<Descriptor*>(user)->fd, offset, whence);
}
sf_count_t ioRead(void* data, sf_count_t count, void* user) {
  const ssize_t got = ::read(static_cast<Descriptor*>(user)->fd, data, static_cast<size_t>(count));
  // The callback has no way to pass on an errno, so a failed read looks like the end of the data.
  return got < 0 ? 0 : got;
}
// Carries on after partial writes and interrupted calls. On failure it keeps the system's reason
// in error and returns the short count, from which libsndfile sees that the write failed.
sf_count_t ioWrite(const void* data, sf_count_t count, void* user) {
  auto& io = *static_cast<Descriptor*>(user);
  const char* bytes = static_cast<const char*>(data);
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(io.fd, bytes + done, static_cast<size_t>(count - done));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      // A write that takes no bytes sets no errno, so it is reported as a full disk.
      io.error = put < 0 ? errno : ENOSPC;
      break;
    }
    done += put;
  }
  return done;
}
sf_count_t ioTell(void* user) { return lseek(static_cast<Descriptor*>(user)->fd, 0, SEEK_CUR); }

class SndfileWriter final : public AudioWriter {
 public:
  // Takes over fd, closing it even if the constructor throws after a failed open. Float encodings
  // have bits_ 0, which the quantizer cannot scale by; it gets 16 as a filler there and is never
  // called, so clippedSamples() stays 0.
  SndfileWriter(int fd, const AudioInfo& info, Dither dither)
      : channels_(info.channels), bits_(integerBitsOf(info.format)), lossy_(isLossy(info.format)),
        shorts_(takesShorts(info.format)),
        quantizer_(bits_ == 0 ? 16 : bits_, dither) {
    // Set before opening, because the callbacks already use the descriptor while the header is
    // written.
    io_.fd = fd;
    SF_INFO sf{};
    sf.samplerate = info.sampleRate;
    sf.channels = info.channels;
    sf.format = info.format;
    struct stat status {};
    // A pipe cannot seek back to finish a header: libsndfile has its own way for it.
    regular_ = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (regular_) {
      static SF_VIRTUAL_IO calls = {ioLength, ioSeek, ioRead, ioWrite, ioTell};
      // libsndfile keeps the address of io_, so this object must not move while file_ is open.
      file_ = sf_open_virtual(&calls, SFM_WRITE, &sf, &io_);
    } else {
      // On this path our callbacks are not in play, so reasons for a failed write come from
      // libsndfile.
      file_ = sf_open_fd(fd, SFM_WRITE, &sf, SF_FALSE);
    }
    if (file_ == nullptr) {
      const std::string why = reason(nullptr);
      ::close(fd);
      throw AudioError("cannot write: " + why);
    }
    // Done before the first samples, since a container may need its text ahead of the audio data.
    for (const auto& [kind, text] : info.strings) {
      sf_set_string(file_, kind, text.c_str());
    }
  }
  ~SndfileWriter() override {
    // finish() sets file_ to null, so a finished writer is not closed twice. Reaching this with an
    // open file means that the write was abandoned, and errors are dropped.
    if (file_ != nullptr) {
      sf_close(file_);
      ::close(io_.fd);
    }
  }
  void write(const float* frames, int64_t count) override { writeAs(frames, count); }
  void write(const double* frames, int64_t count) override { writeAs(frames, count); }
  // Call once, after the last write(). Closing the handle can still write the final header, so
  // fsync and close on the descriptor come after it; either step can be the first to reveal a full
  // disk.
  void finish() override {
    sf_write_sync(file_);
    const int status = sf_close(file_);
    file_ = nullptr;
    // EINVAL means that the descriptor does not support syncing, which is not a loss of data. A
    // pipe is not synced at all.
    const bool synced = !regular_ || fsync(io_.fd) == 0 || errno == EINVAL;
    // The first failure is kept, since later ones tend to be its consequences.
    if (!synced && io_.error == 0) {
      io_.error = errno;
    }
    const bool closed = ::close(io_.fd) == 0;
    if (!closed && io_.error == 0) {
      io_.error = errno;
    }
    if (status != 0 || io_.error != 0) {
      // The handle is gone by now, so libsndfile's text is looked up by the status number that
      // sf_close returned.
      throw AudioError("cannot write: " +
                       (io_.error != 0 ? std::string(std::strerror(io_.error)) : cleaned(sf_error_number(status))));
    }
  }
  int64_t clippedSamples() const override { return quantizer_.clipped(); }
  int integerBits() const override { return bits_; }
  bool lossy() const override { return lossy_; }

 private:
  std::string reason(SNDFILE* file) const {
    return io_.error != 0 ? std::string(std::strerror(io_.error)) : cleaned(sf_strerror(file));
  }

  // Picks one of three routes: floats as they are, 16-bit shorts, or left-aligned ints. count is
  // in frames, while the buffers are sized in samples, so 512 stereo frames need 1024 entries. The
  // buffers are members so that their memory is reused from block to block.
  template <typename T>
  void writeAs(const T* frames, int64_t count) {
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(channels_);
    sf_count_t written = 0;
    if (bits_ == 0) {
      if constexpr (std::is_same_v<T, float>) {
        written = sf_writef_float(file_, frames, count);
      } else {
        written = sf_writef_double(file_, frames, count);
      }
    } else if (shorts_) {
      shorts16_.resize(samples);
      for (size_t i = 0; i < samples; ++i) {
        shorts16_[i] = static_cast<short>(quantizer_(static_cast<double>(frames[i])));
      }
      written = sf_writef_short(file_, shorts16_.data(), count);
    } else {
      // libsndfile takes the top bits of an int: exactly our integer.
      ints_.resize(samples);
      for (size_t i = 0; i < samples; ++i) {
        // The shift goes through uint32_t because shifting a negative int left was undefined
        // before C++20. At 24 bits the shift is 8, so -1 becomes 0xFFFFFF00, or -256; at 32 bits
        // nothing moves.
        ints_[i] = static_cast<int>(static_cast<uint32_t>(quantizer_(static_cast<double>(frames[i])))
                                    << (32 - bits_));
      }
      written = sf_writef_int(file_, ints_.data(), count);
    }
    // Covers all three routes: whichever one ran, fewer frames than asked for is a failure.
    if (written != count) {
      throw AudioError("cannot write: " + reason(file_));
    }
  }

  SNDFILE* file_ = nullptr;
  Descriptor io_{-1};
  bool regular_ = false;
  int channels_;
  int bits_;
  bool lossy_;
  bool shorts_;
  SampleQuantizer quantizer_;
  std::vector<short> shorts16_;
  std::vector<int> ints_;
};

// code is a major format only, so a full format must be masked with SF_FORMAT_TYPEMASK before it
// is compared.
struct Container {
  const char* name;
  int code;
  const char* extension;
};
// The --format names, with the usual extension of each.
const Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, ".wav"}, {"aiff", SF_FORMAT_AIFF, ".aiff"}, {"flac", SF_FORMAT_FLAC, ".flac"},
    {"ogg", SF_FORMAT_OGG, ".ogg"}, {"au", SF_FORMAT_AU, ".au"},       {"caf", SF_FORMAT_CAF, ".caf"},
    {"w64", SF_FORMAT_W64, ".w64"}, {"mp3", SF_FORMAT_MPEG, ".mp3"},
};
// Extensions that name a container, as sox reads them.
const std::map<std::string, int> kExtensions = {
    {"wav", SF_FORMAT_WAV},  {"wave", SF_FORMAT_WAV}, {"aiff", SF_FORMAT_AIFF}, {"aif", SF_FORMAT_AIFF},
    {"aifc", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC}, {"ogg", SF_FORMAT_OGG}, {"oga", SF_FORMAT_OGG},
    {"au", SF_FORMAT_AU},    {"snd", SF_FORMAT_AU},   {"caf", SF_FORMAT_CAF},  {"w64", SF_FORMAT_W64},
    {"mp3", SF_FORMAT_MPEG},
};

// The table's short names come first, so that messages use the words --format accepts. Containers
// outside it, which an input may well have, get libsndfile's name.
std::string containerName(int format) {
  for (const Container& c : kContainers) {
    if ((format & SF_FORMAT_TYPEMASK) == c.code) return c.name;
  }
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_TYPEMASK;
  return sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 ? info.name : "its own";
}

// libsndfile's format check passes some pairs its encoders then refuse (MP3
// in WAV): a format is writable when an encoder opens on it.
sf_count_t nullLength(void* user) { return *static_cast<sf_count_t*>(user); }
// The one number behind user is both position and length. Position plus offset therefore serves
// SEEK_CUR and SEEK_END alike.
sf_count_t nullSeek(sf_count_t offset, int whence, void* user) {
  auto& position = *static_cast<sf_count_t*>(user);
  position = whence == SEEK_SET ? offset : position + offset;
  return position;
}
sf_count_t nullRead(void*, sf_count_t, void*) { return 0; }
// Claims success and only advances the position, so that an encoder can write its header without a
// real file.
sf_count_t nullWrite(const void*, sf_count_t count, void* user) {
  *static_cast<sf_count_t*>(user) += count;
  return count;
}
sf_count_t nullTell(void* user) { return *static_cast<sf_count_t*>(user); }

// Probes with the input's own rate and channel count, since an encoder may take a format at one
// rate and refuse it at another. The quick check weeds out impossible pairs before an encoder is
// opened.
bool writable(int format, const AudioInfo& input) {
  SF_INFO probe{};
  probe.samplerate = input.sampleRate;
  probe.channels = input.channels;
  probe.format = format;
  if (sf_format_check(&probe) == 0) {
    return false;
  }
  static SF_VIRTUAL_IO calls = {nullLength, nullSeek, nullRead, nullWrite, nullTell};
  // Has to outlive the handle, which writes through its address until sf_close returns.
  sf_count_t position = 0;
  SNDFILE* file = sf_open_virtual(&calls, SFM_WRITE, &probe, &position);
  if (file != nullptr) {
    sf_close(file);
  }
  return file != nullptr;
}

std::string encodingName(int format) {
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_SUBMASK;
  return sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 ? info.name : "its encoding";
}

// The input's encoding in another container; where that cannot hold it, the
// container's lossy codec for Ogg and MP3, else its natural PCM: 16 bits for
// 8- and 16-bit and compressed input, 24 for 24-bit, float (or 24 bits where
// float cannot go) for wider input. Anything but the lossy codecs a name asks
// for is said in `note`.
int inContainer(int container, const AudioInfo& input, std::string& note) {
  const int encoding = input.format & SF_FORMAT_SUBMASK;
  // Staying with the input's encoding comes first and leaves note empty: 24-bit WAV to FLAC
  // remains 24-bit.
  if (writable(container | encoding, input)) {
    return container | encoding;
  }
  // Returned without a probe; chooseOutputFormat() makes the final check, for instance of a sample
  // rate that the codec refuses.
  if (container == SF_FORMAT_OGG || container == SF_FORMAT_MPEG) {
    return container | (container == SF_FORMAT_OGG ? SF_FORMAT_VORBIS : SF_FORMAT_MPEG_LAYER_III);
  }
  const int bits = integerBitsOf(input.format);
  // Lossy input also has 0 integer bits but is not wide: Vorbis going to WAV becomes 16-bit PCM,
  // whereas double input tries float first.
  const bool wide = bits == 32 || (bits == 0 && !isLossy(input.format));
  std::vector<int> choices;
  if (wide) choices = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24};
  else if (bits == 24) choices = {SF_FORMAT_PCM_24};
  choices.push_back(SF_FORMAT_PCM_16);
  // The first choice that an encoder accepts wins. 32-bit WAV to FLAC fails with its own encoding
  // and with float, and ends as 24-bit PCM with a note.
  for (int choice : choices) {
    if (writable(container | choice, input)) {
      note = containerName(container) + " cannot hold " + encodingName(encoding) + ": written as " +
             encodingName(choice);
      return container | choice;
    }
  }
  // Reached when no choice was writable; the caller's check then turns this format into an error.
  return container | SF_FORMAT_PCM_16;
}


}  // namespace

std::unique_ptr<AudioReader> openAudioReader(const std::string& path) {
  return std::make_unique<SndfileReader>(path);
}

// The descriptor belongs to the writer from here on, even when opening fails and this throws.
std::unique_ptr<AudioWriter> openAudioWriter(int fd, const AudioInfo& info, Dither dither) {
  return std::make_unique<SndfileWriter>(fd, info, dither);
}

// An explicit name wins over the extension of outPath, and that over the input's own format.
// Whichever branch decides, the result passes the same writable() check at the end, so a returned
// format is one that an encoder has opened with this input's rate and channels.
FormatChoice chooseOutputFormat(const std::string& name, const std::string& outPath, const AudioInfo& input) {
  FormatChoice choice;
  if (!name.empty()) {
    static const std::map<std::string, int> encodings = {{"8", SF_FORMAT_PCM_U8},      {"16", SF_FORMAT_PCM_16},
                                                         {"24", SF_FORMAT_PCM_24},     {"32", SF_FORMAT_PCM_32},
                                                         {"float", SF_FORMAT_FLOAT},   {"double", SF_FORMAT_DOUBLE},
                                                         {"vorbis", SF_FORMAT_VORBIS}, {"ulaw", SF_FORMAT_ULAW},
                                                         {"alaw", SF_FORMAT_ALAW}};
    // "wav-float" splits into "wav" and "float". Without a dash, substr takes the whole name as
    // the container.
    const size_t dash = name.find('-');
    const std::string base = name.substr(0, dash);
    int container = 0;
    for (const Container& c : kContainers) {
      if (base == c.name) container = c.code;
    }
    if (container == 0) {
      throw AudioError("unknown output format '" + name + "' (wav, aiff, flac, ogg, au, caf, w64 or mp3)");
    }
    if (dash == std::string::npos) {
      // Only a bare container name leaves room for a substitute encoding, and so for a note.
      choice.format = inContainer(container, input, choice.note);
    } else {
      const auto named = encodings.find(name.substr(dash + 1));
      if (named == encodings.end()) {
        throw AudioError("unknown sample encoding in '" + name + "' (8, 16, 24, 32, float, double, ulaw, alaw)");
      }
      int encoding = named->second;
      // 8-bit WAV is unsigned; elsewhere it is signed.
      if (encoding == SF_FORMAT_PCM_U8 && container != SF_FORMAT_WAV && container != SF_FORMAT_W64) {
        encoding = SF_FORMAT_PCM_S8;
      }
      // A named encoding is never replaced: "flac-float" passes this point and is refused by the
      // check below.
      choice.format = container | encoding;
    }
  } else if (const std::string ext = lowerExtension(outPath); kExtensions.count(ext) != 0) {
    choice.format = inContainer(kExtensions.at(ext), input, choice.note);
  } else {
    choice.format = input.format;
    // Standard output has no extension to go by, so keeping the input's format there is not worth
    // a note.
    if (outPath != "-") {
      choice.note = (ext.empty() ? std::string("no extension") : "unknown extension '." + ext + "'") +
                    ": written in the input's format (" + containerName(input.format) + ")";
    }
  }
  if (!writable(choice.format, input)) {
    throw AudioError("this format cannot be written" + (name.empty() ? std::string() : " ('" + name + "')"));
  }
  return choice;
}

// Gives an empty string for a container outside the table, as can happen when the input's format
// was kept.
std::string formatExtension(int format) {
  for (const Container& c : kContainers) {
    if ((format & SF_FORMAT_TYPEMASK) == c.code) return c.extension;
  }
  return "";
}

// This text is written by hand, so a container added to kContainers has to be added here and to
// the error message in chooseOutputFormat() too.
std::string formatHelp() {
  return "  --format F         wav, aiff, flac, ogg, au, caf, w64 or mp3, optionally with -8,\n"
         "                     -16, -24, -32, -float, -double, -ulaw or -alaw (e.g.\n"
         "                     wav-float, flac-24); without it OUT's extension picks the\n"
         "                     container (.mp3 and .ogg are lossy: MPEG Layer III, Vorbis)\n";
}

int demoFormat() { return SF_FORMAT_WAV | SF_FORMAT_PCM_16; }

}  // namespace brimrender
