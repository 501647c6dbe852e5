/*
 * Drives the audio from reader to writer through the effect, one block at a time. renderFile()
 * starts the processor, loads the preset and picks the sample type; renderAs() then splits each
 * block into left and right, processes it, joins it again in the same buffer, and measures and
 * writes it. Once the reader is exhausted, the same loop carries on with silence until the tail is
 * used up.
 */
#include "Render.h"

#include "SafeOutput.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brimrender {
namespace {

template <typename T>
RenderResult renderAs(AudioReader& reader, AudioWriter& writer, StereoProcessor& processor, int32_t block,
                      int64_t tailFrames, Progress& progress) {
  const int channels = reader.info().channels;
  const size_t frames = static_cast<size_t>(block);
  std::vector<T> interleaved(frames * static_cast<size_t>(channels));
  std::vector<T> inLeft(frames), inRight(frames), outLeft(frames), outRight(frames);
  T* inputs[2] = {inLeft.data(), inRight.data()};
  T* outputs[2] = {outLeft.data(), outRight.data()};
  RenderResult result;
  bool inputEnded = false;
  int64_t tailLeft = tailFrames;
  for (;;) {
    int64_t got = 0;
    if (!inputEnded) {
      try {
        got = reader.read(interleaved.data(), block);
      } catch (const ReadError&) {
        throw;
      } catch (const AudioError& error) {
        throw ReadError(error.what());
      }
      // A short block does not end the input; only a count of 0 or less does, and the reader is
      // not called again after that.
      inputEnded = got <= 0;
      result.inputFrames += std::max<int64_t>(got, 0);
    }
    if (inputEnded) {
      // The tail: silence, for what the effect still holds.
      got = std::min<int64_t>(tailLeft, block);
      // A tail of 1000 frames in blocks of 512 runs as 512, 488 and then 0, which ends the loop.
      tailLeft -= got;
      // Needed for each tail block, because the buffer holds the previous block's output.
      std::fill(interleaved.begin(), interleaved.end(), T(0));
    }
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
    for (size_t i = 0; i < n * static_cast<size_t>(channels); ++i) {
      // fmax ignores a NaN operand, so a NaN sample leaves the peak unchanged.
      result.peak = std::fmax(result.peak, std::fabs(static_cast<double>(interleaved[i])));
    }
    writer.write(interleaved.data(), got);
    if (result.frames == 0) {
      interruptHereForTest();
    }
    result.frames += got;
    progress.update(result.frames);
  }
  return result;
}

}  // namespace

RenderResult renderFile(AudioReader& reader, AudioWriter& writer, StereoProcessor& processor, float distance,
                        const std::vector<uint8_t>* presetChunk, int32_t block, int precision, int64_t tailFrames,
                        Progress& progress) {
  struct EndLine {
    Progress& progress;
    ~EndLine() { progress.finish(); }
  } endLine{progress};
  // Must come before the preset, which would otherwise reach a plug-in not yet started.
  processor.start(static_cast<float>(reader.info().sampleRate), block, distance);
  if (presetChunk != nullptr && processor.vstPresets() != nullptr) {
    processor.vstPresets()->setProgramChunk(*presetChunk);
  }
  const RenderResult result = precision == 64
                                  ? renderAs<double>(reader, writer, processor, block, tailFrames, progress)
                                  : renderAs<float>(reader, writer, processor, block, tailFrames, progress);
  processor.stop();
  return result;
}

}  // namespace brimrender
