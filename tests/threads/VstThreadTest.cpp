// The VST plug-in with audio running on one thread while the host's UI sets
// the parameter and the rate, saves and restores chunks and reads the
// display, and a second thread saves at the same time.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AEffect.h"
#include "ThreadTest.h"

extern "C" AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster);

namespace {

VstIntPtr VSTCALLBACK host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

// The host reads the block another thread may be refreshing: whole words.
uint32_t chunkWord(AEffect* effect) {
  void* block = nullptr;
  threadtest::check(effect->dispatcher(effect, effGetChunk, 0, 0, &block, 0.0f) == 4, "a chunk of four bytes");
  return std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(block)).load(std::memory_order_relaxed);
}

}  // namespace

int main() {
  AEffect* effect = VSTPluginMain(&host);
  threadtest::check(effect != nullptr, "an instance");
  effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
  std::vector<float> l(256, 0.3f), r(256, -0.2f);
  std::vector<double> l64(256, 0.1), r64(256, 0.4);
  float* io[2] = {l.data(), r.data()};
  double* io64[2] = {l64.data(), r64.data()};
  long block = 0;
  auto render = [&] {
    if (++block % 2 == 0) {
      effect->processReplacing(effect, io, io, 256);
    } else {
      effect->processDoubleReplacing(effect, io64, io64, 256);
    }
  };
  auto ui = [&](int i) {
    effect->setParameter(effect, 0, static_cast<float>(i % 11) / 10.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, i % 3 == 0 ? 96000.0f : 44100.0f);
    char text[kVstMaxParamStrLen + 1];
    effect->dispatcher(effect, effGetParamDisplay, 0, 0, text, 0.0f);
    threadtest::check(text[kVstMaxParamStrLen] == '\0', "display text ends");
    const uint32_t word = chunkWord(effect);
    float value;
    std::memcpy(&value, &word, 4);
    effect->dispatcher(effect, effSetChunk, 0, 4, &value, 0.0f);
    threadtest::check(effect->getParameter(effect, 0) >= 0.0f, "a parameter");
  };
  auto saver = [&](int) { chunkWord(effect); };
  const long renders = threadtest::runConcurrently(render, {ui, saver}, 20000);
  for (float s : l) threadtest::check(std::isfinite(s), "finite output");
  effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
  std::printf("vst: %ld blocks rendered during 2 x 20000 host requests\n", renders);
  return 0;
}
