#pragma once
// The signal path of every build: a fixed internal clock, a crossfaded
// pre-average and a cascade of up to 52 half-sum stages per channel.

#include <array>
#include <cstdint>

namespace brimvolerant {

namespace detail {
struct BlockAccess;
}

inline constexpr int kStageCapacity = 52;
// The two internal clocks the engine runs on (which format takes which is not
// the engine's business).
inline constexpr double kBaseRate44k1 = 44100.0;
inline constexpr double kBaseRate48k = 48000.0;

// What one block runs with; derived from the host rate and distance.
struct BlockParameters {
  float rateStep = 0.0f;
  int32_t stageCount = 0;
  float stageFraction = 0.0f;
};

BlockParameters computeBlockParameters(double baseRate, double hostRate, float distance);

// A plain copy of everything an engine keeps between frames, for inspection.
template <int Channels>
struct EngineState {
  float preAverage[Channels];
  float stages[Channels][kStageCapacity];
  int32_t primedStages;
  float phase;
  float previousOut[Channels];
  float currentOut[Channels];
  uint32_t ditherState[Channels];
};

template <int Channels>
class DistanceEngine {
  static_assert(Channels == 1 || Channels == 2, "one or two channels share a clock");

 public:
  using Seeds = std::array<uint32_t, Channels>;

  // Seeds every channel from rand(), left first.
  explicit DistanceEngine(double baseRate);
  DistanceEngine(double baseRate, const Seeds& seeds);

  // Back to the initial state; new seeds from rand(), or the given ones.
  void reset();
  void reset(const Seeds& seeds);

  void beginBlock(double hostRate, float distance);
  // One host frame: inputs already guarded, outputs before dither.
  void stepFrame(const double (&guarded)[Channels], float (&out)[Channels]);

  uint32_t& ditherState(int channel) { return state_.ditherState[channel]; }
  const BlockParameters& block() const { return block_; }
  double baseRate() const { return baseRate_; }
  const EngineState<Channels>& state() const { return state_; }

 private:
  friend struct detail::BlockAccess;

  void tick(const double (&guarded)[Channels]);

  EngineState<Channels> state_{};
  BlockParameters block_{};
  double baseRate_;
  double reciprocalBaseRate_;
};

using StereoEngine = DistanceEngine<2>;
using MonoEngine = DistanceEngine<1>;

extern template class DistanceEngine<1>;
extern template class DistanceEngine<2>;

}  // namespace brimvolerant
