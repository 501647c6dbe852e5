#pragma once
// The render loop: file in, blocks through the effect, file out.

#include <cstdint>
#include <vector>

#include "AudioFile.h"
#include "Progress.h"
#include "StereoProcessor.h"

namespace brimrender {

// A read failure in the middle of a render: the input is to blame, not OUT.
struct ReadError : AudioError {
  using AudioError::AudioError;
};

struct RenderResult {
  int64_t frames = 0;       // written, the tail included
  int64_t inputFrames = 0;  // read from IN
  double peak = 0.0;  // largest magnitude written, before any integer conversion
};

// Mono goes through the left channel (the right one gets silence) and comes
// out mono; stereo goes through as it is. Read failures throw ReadError; the
// progress line ends where the render stopped, whatever happened. A preset
// chunk, when given, is handed to the plug-in after the knob is set, as a
// host loads a preset. tailFrames of silence follow IN's last frame.
RenderResult renderFile(AudioReader& reader, AudioWriter& writer, StereoProcessor& processor, float distance,
                        const std::vector<uint8_t>* presetChunk, int32_t block, int precision, int64_t tailFrames,
                        Progress& progress);

}  // namespace brimrender
