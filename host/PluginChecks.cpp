/*
 * Saves and restores the processor's floating-point control words, and lets a plug-in process
 * guarded copies instead of the host's buffers. prepare() makes one copy per distinct buffer,
 * appends guard bytes and builds the pointer lists the plug-in receives. finish() works on the
 * copies and frame count that prepare() left in the object, and it goes through every copy before
 * it throws.
 */
#include "PluginChecks.h"

#include <algorithm>
#include <cstring>

namespace brimhost {

// The upper half holds MXCSR without its six low bits, the lower half the x87 control word. Those
// six bits are sticky exception flags that ordinary arithmetic sets, so keeping them would make
// harmless calls look like mode changes: 0x1f80 and 0x1fa0 both give 0x1f80 here.
uint32_t floatingPointModes() {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t mxcsr = 0;
  uint16_t x87 = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  return ((mxcsr & 0xffc0u) << 16) | x87;
#else
  return 0;
#endif
}

void setFloatingPointModes(uint32_t modes) {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t mxcsr = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  // Only the mode bits are replaced. The status flags stay as they are now, because the saved
  // value does not contain them.
  mxcsr = (mxcsr & 0x3fu) | (modes >> 16);
  const auto x87 = static_cast<uint16_t>(modes & 0xffffu);
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
  __asm__ volatile("fldcw %0" : : "m"(x87));
#else
  (void)modes;
#endif
}

void modesChanged(uint32_t modes, const char* what) {
  // Restored before the throw, so whoever catches the error already runs in the host's modes.
  setFloatingPointModes(modes);
  throw PluginCheckError(std::string("the plug-in changed the floating-point modes in ") + what);
}

namespace {

constexpr int32_t kGuardSamples = 4;
constexpr unsigned char kGuardByte = 0xa5;

}  // namespace

template <typename Sample>
bool GuardedBuffers<Sample>::prepare(Sample** inputs, int32_t inputCount, Sample** outputs, int32_t outputCount,
                                     int32_t frames) {
  constexpr int32_t kMostChannels = 64;
  if ((!inputs && inputCount > 0) || !outputs || frames <= 0 || inputCount < 0 || outputCount < 0 || inputCount > kMostChannels ||
      outputCount > kMostChannels) {
    return false;
  }
  std::vector<Sample*> distinct;
  for (int32_t c = 0; c < inputCount; ++c) distinct.push_back(inputs[c]);
  for (int32_t c = 0; c < outputCount; ++c) distinct.push_back(outputs[c]);
  if (std::find(distinct.begin(), distinct.end(), nullptr) != distinct.end()) return false;
  // Once sorted and stripped of repeats, only neighbours need comparing. With 64 frames, starts at
  // samples 0, 64 and 100 are refused, since 100 is less than 64 + 64.
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (size_t i = 1; i < distinct.size(); ++i) {
    if (distinct[i] < distinct[i - 1] + frames) return false;
  }
  frames_ = frames;
  copies_.resize(distinct.size());
  for (size_t i = 0; i < distinct.size(); ++i) {
    Copy& copy = copies_[i];
    copy.host = distinct[i];
    copy.inputOnly = std::find(outputs, outputs + outputCount, copy.host) == outputs + outputCount;
    copy.samples.resize(static_cast<size_t>(frames + kGuardSamples));
    std::copy(copy.host, copy.host + frames, copy.samples.begin());
    std::memset(copy.samples.data() + frames, kGuardByte, sizeof(Sample) * kGuardSamples);
  }
  // Looks copies up by host pointer, so a buffer given as both input and output is a single buffer
  // for the plug-in too.
  auto copyOf = [&](Sample* host) {
    for (Copy& copy : copies_) {
      if (copy.host == host) return copy.samples.data();
    }
    return static_cast<Sample*>(nullptr);
  };
  inputs_.resize(static_cast<size_t>(inputCount));
  outputs_.resize(static_cast<size_t>(outputCount));
  for (int32_t c = 0; c < inputCount; ++c) inputs_[static_cast<size_t>(c)] = copyOf(inputs[c]);
  for (int32_t c = 0; c < outputCount; ++c) outputs_[static_cast<size_t>(c)] = copyOf(outputs[c]);
  return true;
}

template <typename Sample>
void GuardedBuffers<Sample>::finish(const char* what, bool unchanged, bool inputsKept) {
  bool pastTheEnd = false, changed = false, inputChanged = false;
  for (Copy& copy : copies_) {
    const auto* guard = reinterpret_cast<const unsigned char*>(copy.samples.data() + frames_);
    for (size_t b = 0; b < sizeof(Sample) * kGuardSamples; ++b) pastTheEnd |= guard[b] != kGuardByte;
    const bool kept = inputsKept && copy.inputOnly;
    // Compared before the copy back below, which would make both sides equal.
    if ((unchanged || kept) &&
        std::memcmp(copy.host, copy.samples.data(), sizeof(Sample) * static_cast<size_t>(frames_)) != 0) {
      (kept ? inputChanged : changed) = true;
    }
    if (kept) continue;
    std::copy(copy.samples.begin(), copy.samples.begin() + frames_, copy.host);
  }
  if (pastTheEnd) throw PluginCheckError(std::string("the plug-in wrote past the end of a buffer in ") + what);
  if (changed) throw PluginCheckError(std::string("the plug-in changed a buffer in ") + what);
  if (inputChanged) throw PluginCheckError(std::string("the plug-in changed an input buffer in ") + what);
}

// The member definitions are visible only in this file, so a further sample type needs its own
// line here. The byte form serves AudioUnitInstance::render.
template class GuardedBuffers<float>;
template class GuardedBuffers<double>;
template class GuardedBuffers<unsigned char>;

}  // namespace brimhost
