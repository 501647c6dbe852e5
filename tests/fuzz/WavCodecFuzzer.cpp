// Any bytes as a WAV file for the Windows programs' codec: parsing ends (no
// hang, libFuzzer's timeout watches), reads stay within what the header
// promised, and a file that parses survives a write and a second read with
// every sample equal.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "FuzzOracle.h"

namespace {

// An in-memory file the codec opens by name, as it opens any file.
struct MemoryFile {
  int fd = memfd_create("wav", 0);
  std::string path = "/proc/self/fd/" + std::to_string(fd);

  void fill(const uint8_t* data, size_t size) {
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  }
  std::vector<uint8_t> contents() const {
    std::vector<uint8_t> bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
    return bytes;
  }
};

// Reads the whole file in slices of varying size; float or double samples.
template <typename T>
std::vector<T> readAll(brimrender::AudioReader& reader, const uint8_t* data, size_t size) {
  const auto& info = reader.info();
  std::vector<T> all;
  std::vector<T> slice;
  for (size_t round = 0;; ++round) {
    const int64_t want = 1 + static_cast<int64_t>(size > 0 ? data[round % size] : 0) * 3;
    // The slice is exactly as large as asked for: ASan sees any write past it.
    slice.assign(static_cast<size_t>(want) * static_cast<size_t>(info.channels), T{});
    const int64_t got = reader.read(slice.data(), want);
    check(got >= 0 && got <= want, "a read returns at most what was asked");
    if (got == 0) break;
    all.insert(all.end(), slice.begin(), slice.begin() + got * info.channels);
  }
  check(static_cast<int64_t>(all.size()) <= info.frames * info.channels, "no more frames than the header says");
  return all;
}

MemoryFile input, output;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input.fill(data, size);
  std::unique_ptr<brimrender::AudioReader> reader;
  try {
    reader = brimrender::openAudioReader(input.path);
  } catch (const brimrender::AudioError& error) {
    check(std::strncmp(error.what(), "unsupported format: ", 20) == 0 || std::strncmp(error.what(), "cannot ", 7) == 0,
          "errors carry a reason");
    return 0;
  }
  const brimrender::AudioInfo info = reader->info();
  check(info.channels >= 1 && info.sampleRate >= 1 && info.frames >= 0, "a parsed header is sane");
  // Bounded, so one input cannot take the whole memory.
  if (static_cast<uint64_t>(info.frames) * static_cast<uint64_t>(info.channels) > (1u << 20)) return 0;
  const std::vector<float> samples = (size > 0 && (data[size / 2] & 1) != 0) ? readAll<float>(*reader, data, size) : [&] {
    const std::vector<double> wide = readAll<double>(*reader, data, size);
    return std::vector<float>(wide.begin(), wide.end());
  }();
  if (info.channels > 8) return 0;

  // Written in the file's own encoding and read back: the same samples.
  if (ftruncate(output.fd, 0) != 0 || lseek(output.fd, 0, SEEK_SET) != 0) std::abort();
  const int fd = dup(output.fd);
  auto writer = brimrender::openAudioWriter(fd, info);
  writer->write(samples.data(), static_cast<int64_t>(samples.size() / static_cast<size_t>(info.channels)));
  writer->finish();
  auto again = brimrender::openAudioReader(output.path);
  check(again->info().channels == info.channels && again->info().sampleRate == info.sampleRate &&
            again->info().format == info.format,
        "the written header says what was read");
  std::vector<float> back(samples.size() + 1);
  const int64_t frames = static_cast<int64_t>(samples.size() / static_cast<size_t>(info.channels));
  check(again->read(back.data(), frames + 1) == frames, "every frame comes back");
  check(samples.empty() || std::memcmp(back.data(), samples.data(), samples.size() * sizeof(float)) == 0 || [&] {
          // NaN payloads may differ; everything else is bit for bit.
          for (size_t i = 0; i < samples.size(); ++i) {
            if (samples[i] == samples[i] && std::memcmp(&back[i], &samples[i], sizeof(float)) != 0) return false;
          }
          return true;
        }(),
        "a round trip keeps every sample");
  return 0;
}
