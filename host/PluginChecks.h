#pragma once
// What a host here checks of a plug-in around every call it makes: that the
// call hands the floating-point modes back as it found them (they belong to
// the host), and that processing writes nothing past the end of a buffer. The
// checks cost copies of every buffer, so a host that only wants the samples
// (the renderer, by default) switches them off.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace brimhost {

enum class PluginChecks { None, Full };

// A plug-in misbehaved; the message names the call.
struct PluginCheckError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The rounding, flush-to-zero and denormal modes (SSE and x87 control words),
// without the status flags; 0 where there are none to read.
uint32_t floatingPointModes();
void setFloatingPointModes(uint32_t modes);

// Runs call(); under Full, when the call changed the floating-point modes they
// are put back and PluginCheckError is thrown (by modesChanged).
[[noreturn]] void modesChanged(uint32_t modes, const char* what);

template <typename Call>
auto checkedCall(PluginChecks checks, const char* what, Call call) -> decltype(call()) {
  if (checks == PluginChecks::None) return call();
  const uint32_t modes = floatingPointModes();
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    if (floatingPointModes() != modes) modesChanged(modes, what);
  } else {
    auto result = call();
    if (floatingPointModes() != modes) modesChanged(modes, what);
    return result;
  }
}

// Copies of a processing call's channel buffers, each followed by guard
// samples, handed to the plug-in in place of the host's own and copied back
// after the call. A buffer given twice (in place, crossed) stays one copy;
// buffers that overlap without being the same are passed through unchecked.
template <typename Sample>
class GuardedBuffers {
 public:
  // False (nothing copied) when the buffers cannot be guarded: null pointers,
  // negative or no frames, overlapping buffers.
  bool prepare(Sample** inputs, int32_t inputCount, Sample** outputs, int32_t outputCount, int32_t frames);
  Sample** inputs() { return inputs_.data(); }
  Sample** outputs() { return outputs_.data(); }
  // Throws PluginCheckError naming `what` if a guard changed or, with
  // unchanged, any sample changed, or, with inputsKept, a buffer given only as
  // an input changed; copies the samples back to the host's buffers first
  // (but for inputs under inputsKept, which stay as the host gave them).
  void finish(const char* what, bool unchanged, bool inputsKept = false);

 private:
  struct Copy {
    Sample* host;
    bool inputOnly;
    std::vector<Sample> samples;  // frames, then the guard
  };
  std::vector<Copy> copies_;
  std::vector<Sample*> inputs_, outputs_;
  int32_t frames_ = 0;
};

// A processing call under the checks: call(inputs, outputs, frames) gets
// guarded copies under Full. unchanged: the call must leave every sample alone.
template <typename Sample, typename Call>
void checkedProcess(PluginChecks checks, GuardedBuffers<Sample>& guard, const char* what, Sample** inputs,
                    int32_t inputCount, Sample** outputs, int32_t outputCount, int32_t frames, bool unchanged,
                    Call call) {
  if (checks == PluginChecks::None) {
    call(inputs, outputs, frames);
    return;
  }
  if (!guard.prepare(inputs, inputCount, outputs, outputCount, frames)) {
    checkedCall(checks, what, [&] { call(inputs, outputs, frames); });
    return;
  }
  checkedCall(checks, what, [&] { call(guard.inputs(), guard.outputs(), frames); });
  guard.finish(what, unchanged);
}

}  // namespace brimhost
