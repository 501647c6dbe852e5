// The VST 2.4 plug-in as a careless host drives it: random requests with
// random arguments, buffers of the sizes each request is entitled to, and
// processing in between with odd frame counts, buffer layouts and special
// samples. Oracles: no write past any buffer (ASan), text within its limit,
// outputs finite for finite input, the parameter and chunk round trips.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Brimvolerant.h"
#include "FuzzOracle.h"

namespace {

// Text requests and the limit N of each: the host's buffer holds N + 1.
int textLimit(VstInt32 opcode) {
  switch (opcode) {
    case effGetProgramName: return kVstMaxProgNameLen;
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName: return kVstMaxParamStrLen;
    case effGetEffectName: return kVstMaxEffectNameLen;
    case effGetVendorString: return kVstMaxVendorStrLen;
    case effGetProductString: return kVstMaxProductStrLen;
    default: return -1;
  }
}

template <typename T>
T sample(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return std::numeric_limits<T>::quiet_NaN();
    case 1: return std::numeric_limits<T>::infinity() * (in.ConsumeBool() ? 1 : -1);
    case 2: return std::numeric_limits<T>::denorm_min();
    case 3: return T(1e-30);
    case 4: return in.ConsumeBool() ? T(0) : -T(0);
    case 5: return std::numeric_limits<T>::max();
    default: return static_cast<T>(in.ConsumeFloatingPointInRange<double>(-2.0, 2.0));
  }
}

// Buffers exactly `frames` long, laid out separately, in place or crossed.
template <typename T>
void process(AEffect* effect, FuzzedDataProvider& in) {
  const VstInt32 frames = in.ConsumeBool() ? in.ConsumeIntegralInRange<VstInt32>(-3, 2100) : in.ConsumeIntegralInRange(0, 3);
  const size_t n = frames > 0 ? static_cast<size_t>(frames) : 0;
  std::vector<T> a(n), b(n), c(n), d(n);
  bool finite = true;
  for (auto* v : {&a, &b}) {
    for (T& s : *v) {
      s = sample<T>(in);
      finite = finite && std::isfinite(s) && std::fabs(s) < T(1e30);
    }
  }
  T* inputs[2] = {a.data(), b.data()};
  T* outputs[2] = {c.data(), d.data()};
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 1: outputs[0] = a.data(), outputs[1] = b.data(); break;  // in place
    case 2: outputs[0] = b.data(), outputs[1] = a.data(); break;  // crossed
    case 3: outputs[in.ConsumeIntegralInRange(0, 1)] = nullptr; break;
    default: break;
  }
  if constexpr (sizeof(T) == 4) {
    effect->processReplacing(effect, inputs, outputs, frames);
  } else {
    effect->processDoubleReplacing(effect, inputs, outputs, frames);
  }
  const float distance = effect->getParameter(effect, 0);
  if (finite && outputs[0] != nullptr && outputs[1] != nullptr && std::isfinite(distance)) {
    for (size_t i = 0; i < n; ++i) check(std::isfinite(outputs[0][i]) && std::isfinite(outputs[1][i]), "finite out");
  }
}

void request(AEffect* effect, FuzzedDataProvider& in) {
  const VstInt32 opcode = in.ConsumeIntegralInRange(0, 80);
  if (opcode == effClose) return;
  // Mostly index 0, the one parameter, so that its texts are made.
  const VstInt32 index = in.ConsumeBool() ? 0 : in.ConsumeIntegral<VstInt32>();
  const VstIntPtr value = in.ConsumeIntegral<VstIntPtr>();
  const float opt = in.ConsumeFloatingPoint<float>();
  if (const int limit = textLimit(opcode); limit >= 0) {
    std::vector<char> text(static_cast<size_t>(limit) + 1, 'x');
    effect->dispatcher(effect, opcode, index, value, text.data(), opt);
    check(text[static_cast<size_t>(limit)] == '\0' || text == std::vector<char>(text.size(), 'x'),
          "text ends with a zero at its limit");
    return;
  }
  switch (opcode) {
    case effCanDo:
    case effSetProgramName: {
      std::string text = in.ConsumeRandomLengthString(64);
      effect->dispatcher(effect, opcode, index, value, text.data(), opt);
      return;
    }
    case effGetChunk: {
      void* block = nullptr;
      const VstIntPtr size = effect->dispatcher(effect, opcode, index, value, &block, opt);
      check(size == 4 && block != nullptr, "a chunk of four bytes");
      const float distance = effect->getParameter(effect, 0);
      check(std::memcmp(block, &distance, 4) == 0, "the chunk holds the parameter");
      return;
    }
    case effSetChunk: {
      std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 8));
      effect->dispatcher(effect, opcode, index, static_cast<VstIntPtr>(bytes.size()),
                         bytes.empty() ? nullptr : bytes.data(), opt);
      return;
    }
    default: {
      // Requests that take no pointer, or a record the host fills: a zeroed
      // block of generous size, as hosts pass.
      std::vector<uint8_t> scratch(512, 0);
      effect->dispatcher(effect, opcode, index, value, in.ConsumeBool() ? scratch.data() : nullptr, opt);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  AEffect* effect = VSTPluginMain(&fuzzHost);
  check(effect != nullptr && effect->magic == kEffectMagic, "an instance");
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0: process<float>(effect, in); break;
      case 1: process<double>(effect, in); break;
      case 2: {
        const float value = in.ConsumeBool() ? in.ConsumeFloatingPoint<float>() : in.ConsumeProbability<float>();
        const VstInt32 index = in.ConsumeIntegralInRange(-1, 2);
        const float before = effect->getParameter(effect, 0);
        effect->setParameter(effect, index, value);
        const float back = effect->getParameter(effect, 0);
        const float expected = index == 0 ? value : before;
        check(std::memcmp(&back, &expected, sizeof back) == 0, "parameter stored unchanged, other indices ignored");
        check(effect->getParameter(effect, index == 0 ? 1 : index) == 0.0f || index == 0, "no other parameter");
        break;
      }
      default: request(effect, in); break;
    }
  }
  check(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f) == 1, "close answers 1");
  return 0;
}
