#pragma once
// The render loop: file in, blocks through the effect, file out.

#include <cstdint>

#include "AudioFile.h"
#include "Progress.h"
#include "StereoProcessor.h"

namespace brimrender {

// Mono goes through the left channel (the right one gets silence) and comes
// out mono; stereo goes through as it is. Returns the frames rendered.
int64_t renderFile(AudioReader& reader, AudioWriter& writer, StereoProcessor& processor, float distance,
                   int32_t block, int precision, Progress& progress);

}  // namespace brimrender
