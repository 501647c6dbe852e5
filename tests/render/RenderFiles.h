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
void writeFile(const std::string& path, int format, int channels, int rate, const std::vector<float>& samples);
FileData readFile(const std::string& path);

// Seeds as a fresh process's rand() gives them, drawn as the plug-in draws.
brimvolerant::StereoEngine::Seeds seedsFromSequence(const std::vector<int>& draws);
std::vector<int> freshGlibcRand();
std::vector<int> freshMsvcrtRand();

// The engine fed the samples of IN, block by block, as the renderer feeds the
// plug-in; the result goes through libsndfile into OUT's format, so both have
// met the same sample conversion.
FileData engineRender(const std::string& input, const std::string& scratch, int outFormat, float distance,
                      int32_t block, int precision, const brimvolerant::StereoEngine::Seeds& seeds);

}  // namespace rendertest
