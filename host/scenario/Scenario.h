#pragma once
// A scenario is a small text file of host actions (rates, parameter and chunk
// changes, blocks of generated input); running it against a plug-in writes
// every processed sample, raw, so that runs of different builds can be
// compared byte for byte.
//
//   seed N                 input generator seed (default 1)
//   rate HZ | blocksize N | resume | suspend
//   param V                parameter 0 set to V
//   chunk V                the 4 bytes of the float V loaded as the chunk
//   chunkbytes HEX8        4 raw bytes loaded as the chunk
//   report                 writes the parameter's 4 bytes, then the chunk's
//   process32 N SIGNAL [LAYOUT] / process64 N SIGNAL [LAYOUT]
//                          SIGNAL: noise:AMP, silence, tiny, specials, impulse
//                          LAYOUT: separate (default), inplace, crossed
//   deprecated N           the accumulating entry, which must leave every buffer alone
//   random COUNT [MAXFRAMES]  COUNT actions drawn from the seed
//   misalign BYTES         first line only: call in with the stack off by BYTES

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace brimscenario {

struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Signal { Noise, Silence, Tiny, Specials, Impulse };
enum class Layout { Separate, InPlace, Crossed };

struct Action {
  enum Kind { Rate, BlockSize, Resume, Suspend, Param, Chunk, Report, Process32, Process64, Deprecated };
  Kind kind = Rate;
  float value = 0.0f;
  uint8_t bytes[4] = {};
  int32_t frames = 0;
  Signal signal = Signal::Silence;
  float amplitude = 1.0f;
  Layout layout = Layout::Separate;
};

struct Scenario {
  uint64_t seed = 1;
  int misalign = 0;
  std::vector<Action> actions;
};

// What a scenario drives: a loaded plug-in, or a reference model in a test.
class Target {
 public:
  virtual ~Target() = default;
  virtual void setSampleRate(float rate) = 0;
  virtual void setBlockSize(int32_t frames) = 0;
  virtual void resume() = 0;
  virtual void suspend() = 0;
  virtual void setParameter(float value) = 0;
  virtual float getParameter() = 0;
  virtual void setChunk(const uint8_t* data, int32_t size) = 0;
  virtual std::vector<uint8_t> getChunk() = 0;
  virtual void processReplacing(float** inputs, float** outputs, int32_t frames) = 0;
  virtual void processDoubleReplacing(double** inputs, double** outputs, int32_t frames) = 0;
  virtual void process(float** inputs, float** outputs, int32_t frames) = 0;
};

// Throws ScenarioError naming the line.
Scenario parseScenario(std::istream& text);

Scenario loadScenario(const std::string& path);

// Generates every input from the seed. What a plug-in must not do (write past
// a buffer, change a buffer in the deprecated entry, change the floating-point
// modes) the host's checks catch: a loaded plug-in runs under PluginChecks::Full.
std::vector<uint8_t> runScenario(const Scenario& scenario, Target& target);

}  // namespace brimscenario
