#pragma once
// Audio files for the renderer's tests, and the engine render they must match.

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DistanceEngine.h"

namespace rendertest {

struct FileData {
  SF_INFO info{};
  std::vector<double> samples;  // interleaved, exactly as libsndfile reads them
};

// Noise with a silent stretch (the guard's case) and loud peaks.
std::vector<float> testSignal(int channels, int64_t frames, unsigned seed);
// clip: integer and float formats hold -1 to 1 (libsndfile's clipping);
// without it a float file keeps samples beyond full scale.
void writeFile(const std::string& path, int format, int channels, int rate, const std::vector<float>& samples,
               bool clip = true);
FileData readFile(const std::string& path);

// Seeds as a fresh process's rand() gives them, drawn as the plug-in draws.
brimvolerant::StereoEngine::Seeds seedsFromSequence(const std::vector<int>& draws);
std::vector<int> freshGlibcRand();
std::vector<int> freshMsvcrtRand();

// A sample as OUT's format stores it and libsndfile reads it back: integer
// formats round to nearest (ties to even) and saturate.
double stored(double sample, int format);
// Integer bits of a format's encoding, 0 for float.
int integerBits(int format);

// The engine fed the samples of IN, block by block, as the renderer feeds the
// plug-in, stored as OUT's format stores them.
FileData engineRender(const std::string& input, int outFormat, float distance, int32_t block, int precision,
                      const brimvolerant::StereoEngine::Seeds& seeds);
// ".wav", ".flac", ".mp3"... for a format.
std::string extensionOf(int format);

}  // namespace rendertest
