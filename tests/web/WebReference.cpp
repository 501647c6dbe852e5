// The native engine run as the browser tests need it: given seeds, then blocks
// read from standard input as "FRAMES RATE DISTANCE" lines (rate and distance
// as the bits of their float32 values, so NaN and every value pass exactly),
// over interleaved stereo float32 samples from INPUT; the interleaved results
// go to OUTPUT.
//   brim-web-reference SEED_LEFT SEED_RIGHT INPUT OUTPUT < blocks

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "BlockProcessing.h"
#include "DistanceEngine.h"

namespace {

int fail(const std::string& text) {
  std::cerr << "brim-web-reference: " << text << '\n';
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    return fail("usage: brim-web-reference SEED_LEFT SEED_RIGHT INPUT OUTPUT < blocks");
  }
  const auto seedLeft = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const auto seedRight = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  std::ifstream in(argv[3], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || bytes.size() % 8 != 0) {
    return fail("cannot read whole stereo float32 frames from the input");
  }
  const size_t frames = bytes.size() / 8;
  std::vector<float> interleaved(frames * 2);
  std::memcpy(interleaved.data(), bytes.data(), bytes.size());

  brimvolerant::StereoEngine engine(brimvolerant::kBaseRate44k1, {seedLeft, seedRight});
  std::vector<float> inLeft(frames), inRight(frames), outLeft(frames), outRight(frames);
  for (size_t i = 0; i < frames; ++i) {
    inLeft[i] = interleaved[2 * i];
    inRight[i] = interleaved[2 * i + 1];
  }
  size_t done = 0;
  long long count = 0;
  uint32_t rateBits = 0, distanceBits = 0;
  while (std::cin >> count >> rateBits >> distanceBits) {
    const auto rate = std::bit_cast<float>(rateBits);
    const auto distance = std::bit_cast<float>(distanceBits);
    if (count < 0 || static_cast<size_t>(count) > frames - done) {
      return fail("the blocks ask for more frames than the input holds");
    }
    brimvolerant::processStereo32(engine, rate, distance, inLeft.data() + done, inRight.data() + done,
                                  outLeft.data() + done, outRight.data() + done, static_cast<int32_t>(count));
    done += static_cast<size_t>(count);
  }
  if (!std::cin.eof()) {
    return fail("a block line is not FRAMES RATE DISTANCE");
  }
  for (size_t i = 0; i < done; ++i) {
    interleaved[2 * i] = outLeft[i];
    interleaved[2 * i + 1] = outRight[i];
  }
  std::ofstream out(argv[4], std::ios::binary);
  out.write(reinterpret_cast<const char*>(interleaved.data()), static_cast<std::streamsize>(done * 2 * sizeof(float)));
  return out ? 0 : fail("cannot write the output");
}
