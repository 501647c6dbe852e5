#pragma once
// What the effect does at a host rate, measured through it: the magnitude
// response (an impulse and an FFT), the delay, the internal clock's tick
// period and the images a tone leaves above half the tick rate; and the
// response chart as SVG.

#include <complex>
#include <string>
#include <vector>

#include "StereoProcessor.h"

namespace brimrender {

inline constexpr float kResponseDistances[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
inline constexpr double kResponseFloorDb = -120.0;

// In place, radix 2; the size must be a power of two.
void fft(std::vector<std::complex<double>>& data);

// Frames per tick of the effect's internal clock at this host rate, as the
// output shows it (distance 0, a ramp in: tick frames repeat an input sample).
int measureTickPeriod(StereoProcessor& processor, double sampleRate);

struct ResponseCurve {
  float distance = 0.0f;
  std::vector<double> frequencies;  // Hz, log-spaced from 20 Hz to half the rate
  std::vector<double> levels;       // dB
  double delayFrames = 0.0;         // the impulse response's centre of mass
  double minus3dBHz = 0.0;          // where the level first falls 3 dB below its start; 0 if it never does
};

// The left channel's response through a fresh instance at this distance.
ResponseCurve measureResponse(StereoProcessor& processor, double sampleRate, float distance, int tickPeriod);

struct ToneImage {
  double imageHz = 0.0;  // 0 when the clock ticks on every frame: no image
  double levelDb = 0.0;  // against the tone's own level in the output
};

// A sine of toneHz through a fresh instance at this distance.
ToneImage measureImage(StereoProcessor& processor, double sampleRate, double toneHz, float distance, int tickPeriod);

struct ChartText {
  double x = 0.0, y = 0.0;  // the anchor, baseline
  double size = 0.0;        // font size
  std::string anchor;       // start, middle or end
  bool vertical = false;    // rotated a quarter turn anticlockwise about its anchor
  std::string text;
};
struct Box {
  double left, top, right, bottom;
};
// The room a label takes, from its font size and length; the chart places its
// labels with it.
Box textBox(const ChartText& label);

// "host rate 48000 Hz: the engine ticks once every 2 frames, at 24000 Hz".
std::string tickRateWords(double sampleRate, int tickPeriod);

std::string responseSvg(const std::vector<ResponseCurve>& curves, double sampleRate, int tickPeriod);

}  // namespace brimrender
