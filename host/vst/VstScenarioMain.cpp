// brim-vsthost-run PLUGIN SCENARIO OUTPUT: loads the plug-in library as a host
// does, runs the scenario against one instance under every host-side check
// (PluginChecks::Full) and writes every processed sample, raw, to OUTPUT.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "MisalignedCall.h"
#include "VstHost.h"
#include "Scenario.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using brimhost::checkedCall;
using brimhost::checkedProcess;
using brimhost::PluginChecks;
using brimscenario::ScenarioError;

constexpr PluginChecks kChecks = PluginChecks::Full;

class LoadedPlugin final : public brimscenario::Target {
 public:
  explicit LoadedPlugin(const std::string& path) : plugin_(brimhost::VstPlugin::load(path, kChecks)) {}
  void setSampleRate(float rate) override { plugin_->setSampleRate(rate); }
  void setBlockSize(int32_t frames) override { plugin_->setBlockSize(frames); }
  void resume() override { plugin_->resume(); }
  void suspend() override { plugin_->suspend(); }
  // The scenario language has a single parameter, so index 0 is fixed here and in getParameter.
  void setParameter(float value) override { plugin_->setParameter(0, value); }
  float getParameter() override { return plugin_->getParameter(0); }
  // What the plug-in answers is dropped, since Target has no way to pass it on. A later report
  // action shows what the chunk did.
  void setChunk(const uint8_t* data, int32_t size) override { plugin_->setChunk(data, size); }
  std::vector<uint8_t> getChunk() override { return plugin_->getChunk(); }
  void processReplacing(float** in, float** out, int32_t n) override { plugin_->processReplacing(in, out, n); }
  void processDoubleReplacing(double** in, double** out, int32_t n) override {
    plugin_->processDoubleReplacing(in, out, n);
  }
  void process(float** in, float** out, int32_t n) override { plugin_->process(in, out, n); }

 private:
  std::unique_ptr<brimhost::VstPlugin> plugin_;
};

#ifdef BRIM_HAS_MISALIGNED_CALL

// Narrowing to 32 bits loses nothing, because this section is built only for 32-bit x86, where a
// pointer fills exactly one stack slot.
uint32_t word(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// Copies the bits instead of converting the number: 1.0f must reach the plug-in as 0x3F800000,
// while a cast would pass the integer 1.
uint32_t word(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// Every call into the plug-in, its entry included, goes in on a skewed stack.
class MisalignedPlugin final : public brimscenario::Target {
 public:
  MisalignedPlugin(const std::string& path, uint32_t skew) : skew_(skew) {
    const uint32_t none[1] = {0};
    // Proves the skew before any plug-in code runs. The stub rounds the stack down to 16 bytes and
    // adds the skew, and the probe returns the address of its argument area mod 16, so a skew of 4
    // must come back as 4. A skew of 16 comes back as 0 and is refused. With a count of 0 no word
    // is copied.
    if (brimMisalignedCallInt(reinterpret_cast<const void*>(&brimStackProbe), none, 0, skew) != skew) {
      throw ScenarioError("the stack skew did not take");
    }
    library_ = LoadLibraryA(path.c_str());
    if (!library_) throw ScenarioError("cannot load library " + path);
    // Looks up this one name only; there is no fall-back to "main" as in VstPlugin::load.
    const void* entry = reinterpret_cast<const void*>(GetProcAddress(library_, "VSTPluginMain"));
    if (!entry) throw ScenarioError("no VSTPluginMain");
    const uint32_t args[1] = {word(reinterpret_cast<const void*>(&brimhost::hostCallback))};
    effect_ = checkedCall(kChecks, "the entry",
                          [&] { return reinterpret_cast<AEffect*>(brimMisalignedCallInt(entry, args, 1, skew_)); });
    // The magic is checked before any function pointer in the record is used.
    if (!effect_ || effect_->magic != kEffectMagic) throw ScenarioError("no instance");
  }
  // main checks the modes around loading and closing; nothing is thrown here.
  ~MisalignedPlugin() override {
    // effClose goes first because the dispatcher's code lives in the library that the next line
    // unloads.
    dispatchUnchecked(effClose, 0, 0, nullptr, 0.0f);
    FreeLibrary(library_);
  }
  void setSampleRate(float rate) override { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
  void setBlockSize(int32_t frames) override { dispatch(effSetBlockSize, 0, frames, nullptr, 0.0f); }
  // Resume and suspend are the same opcode; the value, 1 or 0, tells them apart.
  void resume() override { dispatch(effMainsChanged, 0, 1, nullptr, 0.0f); }
  void suspend() override { dispatch(effMainsChanged, 0, 0, nullptr, 0.0f); }
  void setParameter(float value) override {
    const uint32_t args[3] = {word(effect_), 0, word(value)};
    // The entry returns nothing, so the integer form of the stub serves and its result is ignored.
    checkedCall(kChecks, "setParameter", [&] {
      brimMisalignedCallInt(reinterpret_cast<const void*>(effect_->setParameter), args, 3, skew_);
    });
  }
  float getParameter() override {
    const uint32_t args[2] = {word(effect_), 0};
    return checkedCall(kChecks, "getParameter", [&] {
      // Needs the float form: cdecl returns a float in st0, not in eax. Both declarations name the
      // same assembly routine, and the declared return type alone decides which register is read.
      return brimMisalignedCallFloat(reinterpret_cast<const void*>(effect_->getParameter), args, 2, skew_);
    });
  }
  void setChunk(const uint8_t* data, int32_t size) override {
    // The byte count travels in the value argument. The const_cast is there only because the
    // dispatcher takes a plain void pointer.
    dispatch(effSetChunk, 0, size, const_cast<uint8_t*>(data), 0.0f);
  }
  std::vector<uint8_t> getChunk() override {
    void* block = nullptr;
    // The plug-in stores the address of its own block in `block` and returns the size. The cast
    // back to a signed type lets a negative answer be caught by the next line, which turns it,
    // zero or a null block into an empty chunk.
    const int32_t size = static_cast<int32_t>(dispatch(effGetChunk, 0, 0, &block, 0.0f));
    if (size <= 0 || !block) return {};
    const auto* bytes = static_cast<const uint8_t*>(block);
    // Copied at once, since the block belongs to the plug-in and later calls may change it.
    return std::vector<uint8_t>(bytes, bytes + size);
  }
  void processReplacing(float** in, float** out, int32_t n) override {
    // The lambda passes on the pointers it is given, not `in` and `out`, so that the plug-in works
    // on whichever arrays checkedProcess chooses.
    checkedProcess(kChecks, guard32_, "processReplacing", in, 2, out, 2, n, false, [&](float** i, float** o, int32_t k) {
      callProcess(reinterpret_cast<const void*>(effect_->processReplacing), i, o, k);
    });
  }
  void processDoubleReplacing(double** in, double** out, int32_t n) override {
    checkedProcess(kChecks, guard64_, "processDoubleReplacing", in, 2, out, 2, n, false,
                   [&](double** i, double** o, int32_t k) {
                     callProcess(reinterpret_cast<const void*>(effect_->processDoubleReplacing), i, o, k);
                   });
  }
  void process(float** in, float** out, int32_t n) override {
    // The flag is true here and false for the replacing entries, in line with the rule that the
    // deprecated entry must leave every buffer as it was.
    checkedProcess(kChecks, guard32_, "process", in, 2, out, 2, n, true, [&](float** i, float** o, int32_t k) {
      callProcess(reinterpret_cast<const void*>(effect_->process), i, o, k);
    });
  }

 private:
  uint32_t dispatchUnchecked(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // One slot for each dispatcher argument, in declaration order. `value` fits a slot because
    // intptr_t is 32 bits wide in this build, and `opt` goes in as raw float bits.
    const uint32_t args[6] = {word(effect_), static_cast<uint32_t>(opcode), static_cast<uint32_t>(index),
                              static_cast<uint32_t>(value), word(ptr), word(opt)};
    return brimMisalignedCallInt(reinterpret_cast<const void*>(effect_->dispatcher), args, 6, skew_);
  }
  uint32_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return checkedCall(kChecks, "the dispatcher", [&] { return dispatchUnchecked(opcode, index, value, ptr, opt); });
  }
  // Takes the channel arrays as plain pointers so that the float and double entries can share it;
  // only the address reaches the stack.
  void callProcess(const void* function, void* in, void* out, int32_t n) {
    const uint32_t args[4] = {word(effect_), word(in), word(out), static_cast<uint32_t>(n)};
    brimMisalignedCallInt(function, args, 4, skew_);
  }

  uint32_t skew_;
  HMODULE library_ = nullptr;
  AEffect* effect_ = nullptr;
  // One guard for each sample width; processReplacing and process share the 32-bit one.
  brimhost::GuardedBuffers<float> guard32_;
  brimhost::GuardedBuffers<double> guard64_;
};

#endif

// Zero picks the ordinary loader and any other value the skewed one. A build without the stub
// refuses the scenario instead of running it aligned.
std::unique_ptr<brimscenario::Target> openTarget(const std::string& path, int misalign) {
  if (misalign == 0) return std::make_unique<LoadedPlugin>(path);
#ifdef BRIM_HAS_MISALIGNED_CALL
  return std::make_unique<MisalignedPlugin>(path, static_cast<uint32_t>(misalign));
#else
  throw ScenarioError("misalign needs the 32-bit Windows host");
#endif
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 for any reported failure and 0 once the output is
// written.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: brim-vsthost-run PLUGIN SCENARIO OUTPUT\n";
    return 2;
  }
  try {
    const brimscenario::Scenario scenario = brimscenario::loadScenario(argv[2]);
    std::vector<uint8_t> output;
    // Read before the library is loaded and compared after the inner block has destroyed the
    // target, so that code run while loading and unloading is covered too.
    const uint32_t modes = brimhost::floatingPointModes();
    {
      std::unique_ptr<brimscenario::Target> target = openTarget(argv[1], scenario.misalign);
      output = brimscenario::runScenario(scenario, *target);
    }
    if (brimhost::floatingPointModes() != modes) {
      throw ScenarioError("loading or closing the plug-in changed the floating-point modes");
    }
    // Opened only after the run and the mode check have passed, so a failed scenario leaves an
    // earlier output file as it was.
    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size()));
    file.close();
    // Tested after close, which flushes, so one test covers a failed open, write or flush.
    if (!file) {
      std::cerr << "brim-vsthost-run: cannot write " << argv[3] << "\n";
      return 1;
    }
  } catch (const std::exception& error) {
    std::cerr << "brim-vsthost-run: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
