/*
 * Makes the audio the renderer's tests read and computes the output they expect, by running the
 * engine directly instead of through the plug-in. The reference render reads a file as interleaved
 * doubles, splits it into left and right blocks, feeds them to one engine and passes every result
 * through the rounding of the output format. Its seeds can come from a list of draws replayed
 * through two file-level variables, so seeds must not be made on two threads at once.
 */
#include "RenderFiles.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <type_traits>

#include "BlockProcessing.h"
#include "DitherGenerator.h"

namespace rendertest {

// The same seed repeats the same signal. With 2048 frames, 683 to 1023 are silent and peaks fall
// on frames 0 and 1994; frame 997 would be one too, but silence is tested first.
std::vector<float> testSignal(int channels, int64_t frames, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
  std::vector<float> samples(static_cast<size_t>(frames * channels));
  for (int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // Drawn even when the value is then replaced, so silence and peaks do not shift the noise
      // that follows.
      float value = noise(generator);
      if (i > frames / 3 && i < frames / 2) {
        value = 0.0f;
      } else if (i % 997 == 0) {
        // Full scale on both sides: +1.0 lies one step above the highest integer level and has to
        // saturate, while -1.0 fits exactly.
        value = c == 0 ? 1.0f : -1.0f;
      }
      samples[static_cast<size_t>(i * channels + c)] = value;
    }
  }
  return samples;
}

namespace {

// Written with clipping on, as the renderer writes: integer formats saturate.
template <typename Sample>
void writeSamples(const std::string& path, int format, int channels, int rate, const std::vector<Sample>& samples,
                  bool clip = true) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    // There is no handle after a failed open, so the null argument asks libsndfile for the error
    // of that open.
    throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  }
  // Has to be set before the first write, since it governs how the samples are converted.
  sf_command(file, SFC_SET_CLIPPING, nullptr, clip ? SF_TRUE : SF_FALSE);
  const auto frames = static_cast<sf_count_t>(samples.size()) / channels;
  // Chosen at compile time, because each call accepts only its own sample type and the other
  // branch would not compile.
  if constexpr (std::is_same_v<Sample, double>) {
    sf_writef_double(file, samples.data(), frames);
  } else {
    sf_writef_float(file, samples.data(), frames);
  }
  sf_close(file);
}

}  // namespace

void writeFile(const std::string& path, int format, int channels, int rate, const std::vector<float>& samples,
               bool clip) {
  writeSamples(path, format, channels, rate, samples, clip);
}

FileData readFile(const std::string& path) {
  FileData data;
  // libsndfile wants the format field zero when it opens a file for reading; FileData's
  // initialiser sees to that.
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &data.info);
  if (file == nullptr) {
    throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  }
  data.samples.resize(static_cast<size_t>(data.info.frames * data.info.channels));
  sf_readf_double(file, data.samples.data(), data.info.frames);
  sf_close(file);
  return data;
}

namespace {
// Borrowed, not owned: it points at the caller's list and may be used only while seedsFromSequence
// runs.
const std::vector<int>* drawSequence = nullptr;
size_t drawNext = 0;
// The index is not checked, so the list must hold at least as many draws as the two seedings take
// together.
int drawFromSequence() { return (*drawSequence)[drawNext++]; }
}  // namespace

brimvolerant::StereoEngine::Seeds seedsFromSequence(const std::vector<int>& draws) {
  drawSequence = &draws;
  drawNext = 0;
  // Left draws first and right goes on where it stopped; swapping the two lines changes both
  // seeds.
  const uint32_t left = brimvolerant::seedDitherState(&drawFromSequence);
  const uint32_t right = brimvolerant::seedDitherState(&drawFromSequence);
  return {left, right};
}

// glibc's rand() in a process that never called srand().
std::vector<int> freshGlibcRand() { return {1804289383, 846930886, 1681692777, 1714636915, 1957747793}; }
// msvcrt's rand() on a thread that never called srand().
std::vector<int> freshMsvcrtRand() { return {41, 18467, 6334, 26500, 19169}; }

// Encodings not listed give 0, compressed ones such as Vorbis and MP3 included, not just float and
// double.
int integerBits(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
      return 32;
    default:
      return 0;
  }
}

double stored(double sample, int format) {
  const int bits = integerBits(format);
  if (bits == 0) {
    return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE ? sample : static_cast<float>(sample);
  }
  const double scale = std::ldexp(1.0, bits - 1);
  // In 16 bits the scale is 32768: 1.0 becomes 32768, is clamped to 32767 and reads back as
  // 32767/32768, while a sample of 1.5 steps rounds to 2 and one of 0.5 to 0. Ties go to even
  // under the default rounding mode.
  const double level = std::clamp(std::nearbyint(sample * scale), -scale, scale - 1.0);
  return level / scale;
}

std::string extensionOf(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
      return ".flac";
    case SF_FORMAT_AIFF:
      return ".aiff";
    case SF_FORMAT_OGG:
      return ".ogg";
    case SF_FORMAT_MPEG:
      return ".mp3";
    case SF_FORMAT_CAF:
      return ".caf";
    case SF_FORMAT_W64:
      return ".w64";
    default:
      return ".wav";
  }
}

// Expects mono or stereo input and a block of at least 1, as the loop advances by it. A precision
// other than 64 takes the float path.
FileData engineRender(const std::string& input, int outFormat, float distance, int32_t block, int precision,
                      const brimvolerant::StereoEngine::Seeds& seeds) {
  const FileData in = readFile(input);
  const int channels = in.info.channels;
  const int64_t frames = in.info.frames;
  const float rate = static_cast<float>(in.info.samplerate);
  // Built once, outside the loop, so that its state runs on from block to block.
  brimvolerant::StereoEngine engine(brimvolerant::kBaseRate44k1, seeds);
  FileData out;
  out.info = in.info;
  out.info.format = outFormat;
  out.samples.resize(in.samples.size());
  std::vector<float> fl(static_cast<size_t>(block)), fr(fl), gl(fl), gr(fl);
  std::vector<double> dl(static_cast<size_t>(block)), dr(dl), el(dl), er(dl);
  for (int64_t start = 0; start < frames; start += block) {
    // The last block may be short: 1000 frames in blocks of 512 give 512 and then 488.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, frames - start));
    for (int32_t i = 0; i < n; ++i) {
      const size_t at = static_cast<size_t>((start + i) * channels);
      dl[i] = in.samples[at];
      // A mono file feeds silence to the right side, and the right output is dropped below.
      dr[i] = channels == 2 ? in.samples[at + 1] : 0.0;
      fl[i] = static_cast<float>(dl[i]);
      fr[i] = static_cast<float>(dr[i]);
    }
    if (precision == 64) {
      brimvolerant::processStereo64(engine, rate, distance, dl.data(), dr.data(), el.data(), er.data(), n);
    } else {
      brimvolerant::processStereo32(engine, rate, distance, fl.data(), fr.data(), gl.data(), gr.data(), n);
      for (int32_t i = 0; i < n; ++i) {
        el[i] = gl[i];
        er[i] = gr[i];
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      const size_t at = static_cast<size_t>((start + i) * channels);
      out.samples[at] = stored(el[i], outFormat);
      if (channels == 2) {
        out.samples[at + 1] = stored(er[i], outFormat);
      }
    }
  }
  return out;
}

}  // namespace rendertest
