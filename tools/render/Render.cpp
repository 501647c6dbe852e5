#include "Render.h"

#include <vector>

namespace brimrender {
namespace {

template <typename T>
int64_t renderAs(AudioReader& reader, AudioWriter& writer, StereoProcessor& processor, int32_t block,
                 Progress& progress) {
  const int channels = reader.info().channels;
  const size_t frames = static_cast<size_t>(block);
  std::vector<T> interleaved(frames * static_cast<size_t>(channels));
  std::vector<T> inLeft(frames), inRight(frames), outLeft(frames), outRight(frames);
  T* inputs[2] = {inLeft.data(), inRight.data()};
  T* outputs[2] = {outLeft.data(), outRight.data()};
  int64_t done = 0;
  for (;;) {
    const int64_t got = reader.read(interleaved.data(), block);
    if (got <= 0) {
      break;
    }
    const size_t n = static_cast<size_t>(got);
    for (size_t i = 0; i < n; ++i) {
      inLeft[i] = interleaved[i * static_cast<size_t>(channels)];
      inRight[i] = channels == 2 ? interleaved[i * 2 + 1] : T(0);
    }
    processor.process(inputs, outputs, static_cast<int32_t>(got));
    for (size_t i = 0; i < n; ++i) {
      if (channels == 2) {
        interleaved[i * 2] = outLeft[i];
        interleaved[i * 2 + 1] = outRight[i];
      } else {
        interleaved[i] = outLeft[i];
      }
    }
    writer.write(interleaved.data(), got);
    done += got;
    progress.update(done);
  }
  return done;
}

}  // namespace

int64_t renderFile(AudioReader& reader, AudioWriter& writer, StereoProcessor& processor, float distance,
                   int32_t block, int precision, Progress& progress) {
  processor.start(static_cast<float>(reader.info().sampleRate), block, distance);
  const int64_t done = precision == 64 ? renderAs<double>(reader, writer, processor, block, progress)
                                       : renderAs<float>(reader, writer, processor, block, progress);
  processor.stop();
  progress.finish();
  return done;
}

}  // namespace brimrender
