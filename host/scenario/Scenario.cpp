/*
 * Parses the line-based scenario text into a list of actions and plays that list against a Target,
 * gathering output samples and reports as raw bytes. Parsing finishes before anything runs, so a
 * malformed line throws ScenarioError, with its line number, before the target is touched. Lines
 * starting with random are expanded while parsing, from a generator separate from the one
 * runScenario uses for signals. The order and number of draws from both generators decide the
 * bytes, so adding, dropping or moving a draw changes everything drawn after it.
 */
#include "Scenario.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace brimscenario {

namespace {

// splitmix64: the scenario's own generator, so that the host never touches
// the C library's rand(), which seeds the plug-in.
class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    // The step is odd, so the state passes through all 2^64 values before it repeats, and a seed
    // of 0 works like any other.
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Gives 0 to bound - 1. The bound must not be 0; the one bound that varies, maxFrames, is
  // checked in parseScenario.
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
  // Uniform in [-1, 1), exact in every build.
  double symmetric() { return static_cast<double>(static_cast<int32_t>(next() >> 32)) / 2147483648.0; }

 private:
  uint64_t state_;
};

// Being noreturn lets parseLayout end in a call to it without a return.
[[noreturn]] void fail(int line, const std::string& why) {
  throw ScenarioError("scenario line " + std::to_string(line) + ": " + why);
}

// The classic locale keeps the decimal point a dot. nan is matched by hand because stream
// extraction does not read it. The eof test refuses trailing characters, so 0.5x is an error
// rather than 0.5.
float parseFloat(const std::string& word, int line) {
  std::istringstream in(word);
  in.imbue(std::locale::classic());
  double value = 0.0;
  if (word == "nan") return std::numeric_limits<float>::quiet_NaN();
  if (!(in >> value) || !in.eof()) fail(line, "not a number: " + word);
  return static_cast<float>(value);
}

// Read as long long first, so the range can be tested before narrowing: 2147483647 passes and
// 2147483648 is refused.
int32_t parseInt(const std::string& word, int line) {
  std::istringstream in(word);
  long long value = 0;
  if (!(in >> value) || !in.eof() || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    fail(line, "not a 32-bit integer: " + word);
  }
  return static_cast<int32_t>(value);
}

void parseSignal(const std::string& word, Action& action, int line) {
  // The amplitude is what follows the 6 characters of the prefix, so noise:0.5 gives 0.5. The
  // other signals ignore the amplitude.
  if (word.rfind("noise:", 0) == 0) {
    action.signal = Signal::Noise;
    action.amplitude = parseFloat(word.substr(6), line);
  } else if (word == "silence") {
    action.signal = Signal::Silence;
  } else if (word == "tiny") {
    action.signal = Signal::Tiny;
  } else if (word == "specials") {
    action.signal = Signal::Specials;
  } else if (word == "impulse") {
    action.signal = Signal::Impulse;
  } else {
    fail(line, "unknown signal: " + word);
  }
}

Layout parseLayout(const std::string& word, int line) {
  if (word == "separate") return Layout::Separate;
  if (word == "inplace") return Layout::InPlace;
  if (word == "crossed") return Layout::Crossed;
  fail(line, "unknown layout: " + word);
}

void appendRandom(Scenario& scenario, Generator& generator, int32_t count, int32_t maxFrames) {
  static const float rates[] = {44100.0f, 48000.0f, 22050.0f, 88200.0f, 96000.0f,
                                192000.0f, 8000.0f, 32000.0f, 176400.0f, 11025.5f};
  static const float amplitudes[] = {1.0f, 0.5f, 1.0e-3f, 1.0e-20f, 1.0e-25f, 2.0f};
  // The 12 entries match the sizePick < 12 test below. The -1 gives targets a negative frame
  // count.
  static const int32_t sizes[] = {0, 1, 2, 3, 7, 64, 100, 511, 512, 1000, 2048, -1};
  for (int32_t i = 0; i < count; ++i) {
    Action action;
    const uint32_t pick = generator.below(100);
    // Of 100 picks, 35 give 32-bit blocks (0 to 30 and 96 to 99), 25 give 64-bit blocks, 20 a
    // parameter, 8 a rate, and 4 each a chunk, a suspend or resume, and a report.
    if (pick < 56 || pick >= 96) {
      action.kind = pick < 31 || pick >= 96 ? Action::Process32 : Action::Process64;
      const uint32_t sizePick = generator.below(16);
      // Twelve picks in 16 take a listed size; the rest draw from 1 to maxFrames.
      action.frames = sizePick < 12 ? sizes[sizePick] : 1 + static_cast<int32_t>(generator.below(
                                                                static_cast<uint32_t>(maxFrames)));
      // Listed sizes can exceed the limit: with a maxFrames of 100, 2048 becomes 100.
      if (action.frames > maxFrames) action.frames = maxFrames;
      const uint32_t signalPick = generator.below(20);
      // Out of 20: 14 noise, 2 silence, 2 tiny, 1 specials and 1 impulse. Noise takes a further
      // draw for its amplitude.
      if (signalPick < 14) {
        action.signal = Signal::Noise;
        action.amplitude = amplitudes[generator.below(6)];
      } else if (signalPick < 16) {
        action.signal = Signal::Silence;
      } else if (signalPick < 18) {
        action.signal = Signal::Tiny;
      } else if (signalPick < 19) {
        action.signal = Signal::Specials;
      } else {
        action.signal = Signal::Impulse;
      }
      // The cast needs the three Layout values to be numbered 0 to 2.
      action.layout = static_cast<Layout>(generator.below(3));
    } else if (pick < 76) {
      action.kind = Action::Param;
      const uint32_t valuePick = generator.below(10);
      // One value in ten is 1.25 and one is -0.1, both outside 0 to 1. The rest are multiples of
      // 2^-24 below 1, which a float holds exactly.
      action.value = valuePick == 0   ? 1.25f
                     : valuePick == 1 ? -0.1f
                                      : static_cast<float>(generator.below(1u << 24)) / 16777216.0f;
    } else if (pick < 84) {
      action.kind = Action::Rate;
      action.value = rates[generator.below(10)];
    } else if (pick < 88) {
      action.kind = Action::Chunk;
      // Values run from -1.5 to 1.5, so about a third fall outside -1 to 1.
      const float value = static_cast<float>(generator.symmetric() * 1.5);
      std::memcpy(action.bytes, &value, 4);
    } else if (pick < 92) {
      action.kind = generator.below(2) ? Action::Suspend : Action::Resume;
    } else {
      action.kind = Action::Report;
    }
    scenario.actions.push_back(action);
  }
}

}  // namespace

Scenario parseScenario(std::istream& text) {
  Scenario scenario;
  std::string raw;
  int number = 0;
  bool first = true;
  // Random lines draw, in order, from a stream of their own off the seed.
  Generator random(0);
  // True once a random line has seeded the stream. Later random lines then draw on from where the
  // last one stopped, so two equal lines give different actions; a seed line makes the next one
  // start afresh.
  bool drawing = false;
  while (std::getline(text, raw)) {
    ++number;
    if (const auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Blank and comment-only lines still count in the line number but do not use up first, so
    // misalign may follow them.
    if (w.empty()) continue;
    const std::string& verb = w[0];
    auto need = [&](size_t low, size_t high) {
      if (w.size() < low || w.size() > high) fail(number, "wrong number of words for " + verb);
    };
    // Cleared for any verb, a seed line included, so misalign after seed is refused.
    const bool wasFirst = first;
    first = false;
    Action action;
    if (verb == "seed") {
      need(2, 2);
      std::istringstream in(w[1]);
      uint64_t seed = 0;
      if (!(in >> seed) || !in.eof()) fail(number, "not a seed: " + w[1]);
      // There is one seed per scenario, and runScenario reads it after parsing: the last seed line
      // sets the signals of the whole run, while a random line uses the seed known at its own
      // place.
      scenario.seed = seed;
      drawing = false;
      continue;
    } else if (verb == "misalign") {
      need(2, 2);
      if (!wasFirst) fail(number, "misalign must come first");
      scenario.misalign = parseInt(w[1], number);
      if (scenario.misalign != 4 && scenario.misalign != 8 && scenario.misalign != 12) {
        fail(number, "misalign takes 4, 8 or 12");
      }
      continue;
    } else if (verb == "random") {
      need(2, 3);
      // The XOR gives the actions a different starting state from the signal generator, which
      // takes the seed itself.
      if (!drawing) random = Generator(scenario.seed ^ 0x5eedu);
      drawing = true;
      const int32_t count = parseInt(w[1], number);
      const int32_t maxFrames = w.size() == 3 ? parseInt(w[2], number) : 4096;
      // A maxFrames of 0 would make below() divide by zero.
      if (count < 0 || maxFrames < 1 || maxFrames > (1 << 20)) fail(number, "random takes COUNT [MAXFRAMES]");
      appendRandom(scenario, random, count, maxFrames);
      // The drawn actions are already in the list; falling through would append an extra default
      // one.
      continue;
    } else if (verb == "rate") {
      need(2, 2);
      action.kind = Action::Rate;
      action.value = parseFloat(w[1], number);
    } else if (verb == "blocksize") {
      need(2, 2);
      action.kind = Action::BlockSize;
      action.frames = parseInt(w[1], number);
    } else if (verb == "resume" || verb == "suspend") {
      need(1, 1);
      action.kind = verb == "resume" ? Action::Resume : Action::Suspend;
    } else if (verb == "param") {
      need(2, 2);
      action.kind = Action::Param;
      action.value = parseFloat(w[1], number);
    } else if (verb == "chunk") {
      need(2, 2);
      action.kind = Action::Chunk;
      const float value = parseFloat(w[1], number);
      std::memcpy(action.bytes, &value, 4);
    } else if (verb == "chunkbytes") {
      need(2, 2);
      if (w[1].size() != 8) fail(number, "chunkbytes takes 8 hex digits");
      // The digits are in memory order: on a little-endian machine 0000003f is the same chunk as
      // the line chunk 0.5.
      for (int i = 0; i < 4; ++i) {
        const std::string pair = w[1].substr(static_cast<size_t>(2 * i), 2);
        char* end = nullptr;
        const unsigned long byte = std::strtoul(pair.c_str(), &end, 16);
        // strtoul stops at the first character it cannot use, so a pair such as 0g leaves end
        // short of the terminator and is refused.
        if (!end || *end != '\0') fail(number, "not hex: " + w[1]);
        action.bytes[i] = static_cast<uint8_t>(byte);
      }
      action.kind = Action::Chunk;
    } else if (verb == "report") {
      need(1, 1);
      action.kind = Action::Report;
    } else if (verb == "process32" || verb == "process64") {
      need(3, 4);
      action.kind = verb == "process32" ? Action::Process32 : Action::Process64;
      action.frames = parseInt(w[1], number);
      // Only the upper end is limited. A negative count is allowed and runs with empty buffers.
      if (action.frames > (1 << 24)) fail(number, "too many frames");
      parseSignal(w[2], action, number);
      if (w.size() == 4) action.layout = parseLayout(w[3], number);
    } else if (verb == "deprecated") {
      need(2, 2);
      action.kind = Action::Deprecated;
      action.frames = parseInt(w[1], number);
      // Negative counts are refused here because runScenario converts this count straight to
      // size_t to size its buffers.
      if (action.frames < 0 || action.frames > (1 << 24)) fail(number, "deprecated takes 0 to 2^24 frames");
    } else {
      fail(number, "unknown action: " + verb);
    }
    scenario.actions.push_back(action);
  }
  return scenario;
}

Scenario loadScenario(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw ScenarioError("cannot read scenario " + path);
  return parseScenario(file);
}

namespace {

template <typename Sample>
Sample special(Generator& generator) {
  switch (generator.below(8)) {
    case 0: return std::numeric_limits<Sample>::quiet_NaN();
    case 1: return std::numeric_limits<Sample>::infinity();
    case 2: return -std::numeric_limits<Sample>::infinity();
    case 3: return std::numeric_limits<Sample>::denorm_min();
    // Subnormal as a float but an ordinary normal number as a double.
    case 4: return static_cast<Sample>(-1.0e-40);
    case 5: return static_cast<Sample>(0.0);
    case 6: return std::numeric_limits<Sample>::max();
    default: return static_cast<Sample>(generator.symmetric());
  }
}

template <typename Sample>
void fill(const Action& action, Generator& generator, Sample* left, Sample* right) {
  // Left is drawn before right within each frame. Noise and tiny take one draw per sample, silence
  // and impulse none, so the kind of signal also decides what later blocks receive.
  for (int32_t i = 0; i < action.frames; ++i) {
    Sample* channel[2] = {left, right};
    for (Sample* samples : channel) {
      Sample value = 0;
      switch (action.signal) {
        case Signal::Noise:
          value = static_cast<Sample>(generator.symmetric() * static_cast<double>(action.amplitude));
          break;
        case Signal::Silence:
          break;
        case Signal::Tiny:
          value = static_cast<Sample>(generator.symmetric() * 1.0e-30);
          break;
        case Signal::Specials:
          value = special<Sample>(generator);
          break;
        case Signal::Impulse:
          // Both channels get the impulse, at frame 0 of the block.
          value = i == 0 ? static_cast<Sample>(1.0) : static_cast<Sample>(0.0);
          break;
      }
      samples[i] = value;
    }
  }
}

// Runs one block; the host's checks (PluginChecks.h) watch the buffers' ends.
template <typename Sample, typename Call>
void runBlock(const Action& action, Generator& generator, std::vector<uint8_t>& output, Call call) {
  // A negative count gives empty buffers, yet the call below still passes it on unchanged, so the
  // target sees the -1 itself.
  const size_t frames = action.frames > 0 ? static_cast<size_t>(action.frames) : 0;
  std::vector<Sample> buffers[4];
  for (auto& buffer : buffers) buffer.assign(frames, Sample{});
  fill(action, generator, buffers[0].data(), buffers[1].data());
  Sample* inputs[2] = {buffers[0].data(), buffers[1].data()};
  Sample* outputs[2] = {buffers[2].data(), buffers[3].data()};
  // Sharing is done by pointing the outputs at the input buffers; the other two buffers then go
  // unused. Crossed puts the left output where the right input was, and the reverse.
  if (action.layout == Layout::InPlace) {
    outputs[0] = inputs[0];
    outputs[1] = inputs[1];
  } else if (action.layout == Layout::Crossed) {
    outputs[0] = inputs[1];
    outputs[1] = inputs[0];
  }
  call(inputs, outputs, action.frames);
  // Reads through outputs, so the layout does not matter here. Left and right alternate: 8 bytes
  // per frame for float, 16 for double.
  for (size_t i = 0; i < frames; ++i) {
    for (const Sample* channel : outputs) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(&channel[i]);
      output.insert(output.end(), bytes, bytes + sizeof(Sample));
    }
  }
}

}  // namespace

std::vector<uint8_t> runScenario(const Scenario& scenario, Target& target) {
  std::vector<uint8_t> output;
  // Seeded once for the run, so each block's signal goes on from where the previous one ended.
  Generator generator(scenario.seed);
  for (const Action& action : scenario.actions) {
    switch (action.kind) {
      case Action::Rate: target.setSampleRate(action.value); break;
      case Action::BlockSize: target.setBlockSize(action.frames); break;
      case Action::Resume: target.resume(); break;
      case Action::Suspend: target.suspend(); break;
      case Action::Param: target.setParameter(action.value); break;
      case Action::Chunk: target.setChunk(action.bytes, 4); break;
      // Adds 8 bytes with no marker between the samples: the parameter as a float, then the 4-byte
      // chunk. Any other chunk size ends the run.
      case Action::Report: {
        const float value = target.getParameter();
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        output.insert(output.end(), bytes, bytes + 4);
        const std::vector<uint8_t> chunk = target.getChunk();
        if (chunk.size() != 4) throw ScenarioError("the chunk is not 4 bytes");
        output.insert(output.end(), chunk.begin(), chunk.end());
        break;
      }
      case Action::Process32:
        runBlock<float>(action, generator, output,
                        [&](float** in, float** out, int32_t n) { target.processReplacing(in, out, n); });
        break;
      case Action::Process64:
        runBlock<double>(action, generator, output,
                         [&](double** in, double** out, int32_t n) { target.processDoubleReplacing(in, out, n); });
        break;
      // Fills the four buffers with 0.25, 0.5, 0.75 and 1.0 and draws nothing from the generator.
      // The result is not added to the output, so an effect can show only in later blocks or
      // reports.
      case Action::Deprecated: {
        const size_t frames = static_cast<size_t>(action.frames);
        std::vector<float> buffers[4];
        for (size_t c = 0; c < 4; ++c) buffers[c].assign(frames, 0.25f * static_cast<float>(c + 1));
        float* inputs[2] = {buffers[0].data(), buffers[1].data()};
        float* outputs[2] = {buffers[2].data(), buffers[3].data()};
        target.process(inputs, outputs, action.frames);
        break;
      }
    }
  }
  return output;
}

}  // namespace brimscenario
