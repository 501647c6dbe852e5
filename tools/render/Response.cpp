/*
 * Measures what a stereo processor does to impulses and sines, and draws the curves as an SVG
 * chart. measureTickPeriod() finds how many frames apart the engine takes its input. That number
 * goes into measureResponse(), which averages over the positions in that grid, and into
 * measureImage(), which looks for the mirror tone the grid causes. responseSvg() turns the curves
 * into text and uses textBox() to keep frequency labels apart. A measurement starts the processor,
 * feeds it in blocks and stops it again, so measurements run one after another.
 */
#include "Response.h"

#include "BrimvolerantIdentity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

namespace brimrender {
namespace {

constexpr size_t kSegment = 8192;  // a multiple of kBlock, far longer than any response
constexpr int32_t kBlock = 512;
// Segments are fed and copied in whole blocks, so a remainder would write past the end of the
// segment buffer. fft() also needs kSegment to be a power of two.
static_assert(kSegment % kBlock == 0);
constexpr int kPoints = 480;
constexpr double kLowest = 20.0;
// Far above the tiny noise the input guard puts in for silence, well inside
// what a float holds; a power of two, so dividing it out is exact.
constexpr double kImpulse = 1024.0;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// A frequency in kHz from 1 kHz up, in Hz below, each in its own form.
std::string frequencyText(double hz, const char* kiloForm, const char* unitForm) {
  char text[32];
  if (hz >= 1000.0) {
    std::snprintf(text, sizeof text, kiloForm, hz / 1000.0);
  } else {
    std::snprintf(text, sizeof text, unitForm, hz);
  }
  return text;
}

std::string frequencyLabel(double hz) { return frequencyText(hz, "%gk", "%g"); }

std::string distanceLabel(float distance) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(distance));
  return text;
}

// From light to dark as the knob darkens the sound.
const char* const kColours[] = {"#e69f00", "#d55e00", "#a6266e", "#5b2c83", "#1b1b3a"};

}  // namespace

// Transforms in place, forward and unscaled: a constant 1 over n values gives n in bin 0. The size
// must be a power of two, because each pass doubles the length of the merged pieces until it
// reaches n.
void fft(std::vector<std::complex<double>>& data) {
  const size_t n = data.size();
  // Puts the values in bit-reversed order, which the merging passes need. j counts up with its
  // bits mirrored, carrying from the top: for n = 8 and i = 1, 2, 3 it is 4, 2, 6. Swapping just
  // when i < j keeps a pair from being swapped back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) {
      j ^= bit;
    }
    j ^= bit;
    if (i < j) {
      std::swap(data[i], data[j]);
    }
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
    for (size_t start = 0; start < n; start += length) {
      for (size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> twiddle = std::polar(1.0, angle * static_cast<double>(k));
        const std::complex<double> a = data[start + k];
        const std::complex<double> b = data[start + k + length / 2] * twiddle;
        data[start + k] = a + b;
        data[start + k + length / 2] = a - b;
      }
    }
  }
}

// Returns the distance between the first two frames found to carry an exact square, or 1 when
// there are fewer than two. Hits at frames 256 and 260 give 4; an engine that ticks on every frame
// gives neighbours, and so 1.
int measureTickPeriod(StereoProcessor& processor, double sampleRate) {
  // The 64-bit call: no dither. At distance 0 a tick's result is its input
  // sample, and a tick frame's output is exactly the result of the tick
  // before. The input is the squares 1, 4, 9...: the frames between ticks lie
  // between two of them, on no square.
  processor.start(static_cast<float>(sampleRate), kBlock, 0.0f);
  std::vector<double> inLeft(kBlock), inRight(kBlock), outLeft(kBlock), outRight(kBlock);
  double* inputs[2] = {inLeft.data(), inRight.data()};
  double* outputs[2] = {outLeft.data(), outRight.data()};
  for (int32_t i = 0; i < kBlock; ++i) {
    // Dividing by 2^20 changes just the exponent, so the squares stay exact; the largest, 512 *
    // 512, becomes 0.25.
    inLeft[static_cast<size_t>(i)] = inRight[static_cast<size_t>(i)] =
        static_cast<double>((i + 1) * (i + 1)) / 1048576.0;
  }
  processor.process(inputs, outputs, kBlock);
  processor.stop();
  std::vector<int32_t> ticks;
  for (int32_t i = kBlock / 2; i < kBlock; ++i) {
    const double square = outLeft[static_cast<size_t>(i)] * 1048576.0;
    const double root = std::round(std::sqrt(square));
    if (root * root == square) {
      ticks.push_back(i);
    }
  }
  return ticks.size() >= 2 ? ticks[1] - ticks[0] : 1;
}

ResponseCurve measureResponse(StereoProcessor& processor, double sampleRate, float distance, int tickPeriod) {
  // The 64-bit call: no dither, so the measurement is the filter alone.
  processor.start(static_cast<float>(sampleRate), kBlock, distance);
  std::vector<double> inLeft(kBlock), inRight(kBlock), outLeft(kBlock), outRight(kBlock);
  double* inputs[2] = {inLeft.data(), inRight.data()};
  double* outputs[2] = {outLeft.data(), outRight.data()};
  // Stages are primed with the signal at their first tick: let them take up
  // silence first, or they would all start from the impulse.
  std::fill(inLeft.begin(), inLeft.end(), 0.0);
  std::fill(inRight.begin(), inRight.end(), 0.0);
  processor.process(inputs, outputs, kBlock);

  // Above its internal rate the effect ticks every few frames and takes its
  // input only on a tick, so one impulse meets one phase of that grid. Each
  // segment puts the impulse one frame later on that grid (segments lie a
  // whole number of tick periods apart); the phase-aligned average of their
  // transforms is what a sine at each frequency meets.
  const size_t phases = static_cast<size_t>(std::max(1, tickPeriod));
  // Rounds the segment up to a multiple of the tick period: for 3 phases, (8192 + 2) / 3 * 3 =
  // 8193, so one silent frame follows the segment. Without it the grid would shift between
  // segments, and a phase could be missed or met twice.
  const size_t stride = (kSegment + phases - 1) / phases * phases;
  std::vector<std::complex<double>> average(kSegment / 2 + 1);
  std::vector<std::complex<double>> transform(kSegment);
  std::vector<double> segment(kSegment);
  double weighted = 0.0, total = 0.0;
  for (size_t phase = 0; phase < phases; ++phase) {
    for (size_t offset = 0; offset < kSegment; offset += kBlock) {
      std::fill(inLeft.begin(), inLeft.end(), 0.0);
      // The impulse goes into the one block that covers frame phase: for phase 600 that is the
      // block at offset 512, at index 88.
      if (phase >= offset && phase < offset + kBlock) {
        inLeft[phase - offset] = kImpulse;
      }
      std::copy(inLeft.begin(), inLeft.end(), inRight.begin());
      processor.process(inputs, outputs, kBlock);
      std::copy(outLeft.begin(), outLeft.end(), segment.begin() + static_cast<long>(offset));
    }
    std::fill(inLeft.begin(), inLeft.end(), 0.0);
    std::fill(inRight.begin(), inRight.end(), 0.0);
    for (size_t rest = stride - kSegment; rest > 0;) {
      const size_t n = std::min(rest, static_cast<size_t>(kBlock));
      processor.process(inputs, outputs, static_cast<int32_t>(n));
      rest -= n;
    }
    for (size_t i = 0; i < kSegment; ++i) {
      transform[i] = segment[i] / kImpulse;
      // Sums the time since the impulse, weighted by the output, for the mean delay: a single
      // output sample 3 frames after each impulse gives 3, whatever its non-zero height.
      weighted += (static_cast<double>(i) - static_cast<double>(phase)) * segment[i] / kImpulse;
      total += segment[i] / kImpulse;
    }
    fft(transform);
    for (size_t bin = 0; bin < average.size(); ++bin) {
      // Moving a signal later by phase frames turns each bin backwards by this angle; the opposite
      // turn lines the responses up before they are added. The factor 1 / phases makes the sum a
      // mean.
      const double shift = 2.0 * std::numbers::pi * static_cast<double>(bin * phase) / static_cast<double>(kSegment);
      average[bin] += transform[bin] * std::polar(1.0 / static_cast<double>(phases), shift);
    }
  }
  processor.stop();

  ResponseCurve curve;
  curve.distance = distance;
  curve.delayFrames = total != 0.0 ? weighted / total : 0.0;
  const double nyquist = sampleRate / 2.0;
  const double binWidth = sampleRate / static_cast<double>(kSegment);
  for (int p = 0; p < kPoints; ++p) {
    // Even steps in log frequency: p / (kPoints - 1) runs from 0 to 1, so the first point is
    // kLowest and the last is the Nyquist frequency.
    const double f = kLowest * std::pow(nyquist / kLowest, static_cast<double>(p) / (kPoints - 1));
    const double position = f / binWidth;
    // Leaves room for bin + 1: at Nyquist position is 4096, so bin becomes 4095 and t becomes 1,
    // which reads the last entry.
    const size_t bin = std::min(static_cast<size_t>(position), kSegment / 2 - 1);
    const double t = position - static_cast<double>(bin);
    const double magnitude = (1.0 - t) * std::abs(average[bin]) + t * std::abs(average[bin + 1]);
    curve.frequencies.push_back(f);
    curve.levels.push_back(20.0 * std::log10(std::max(magnitude, 1e-30)));
  }
  // The -3 dB point, between the two points that straddle it (in log frequency).
  const double edge = curve.levels.front() - 3.0;
  // Stops at the first point 3 dB or more under the level at kLowest, so an overall gain doesn't
  // move the result. With that level at 0 and neighbours at -2 and -4 dB, t is 0.5 and the result
  // is the geometric mean of their frequencies. If no point falls that far, minus3dBHz isn't
  // assigned here; responseSvg() takes a value above 0 as found.
  for (size_t i = 1; i < curve.levels.size(); ++i) {
    if (curve.levels[i] <= edge) {
      const double a = curve.levels[i - 1], b = curve.levels[i];
      const double t = a == b ? 0.0 : (a - edge) / (a - b);
      curve.minus3dBHz = curve.frequencies[i - 1] * std::pow(curve.frequencies[i] / curve.frequencies[i - 1], t);
      break;
    }
  }
  return curve;
}

// Plays a sine and compares the level of its mirror around the tick rate with that of the tone
// itself. With a tick period of 1 or less there is no such grid, so a default ToneImage is
// returned and the processor isn't started.
ToneImage measureImage(StereoProcessor& processor, double sampleRate, double toneHz, float distance, int tickPeriod) {
  ToneImage image;
  if (tickPeriod <= 1) {
    return image;
  }
  constexpr size_t kLength = 32768;
  processor.start(static_cast<float>(sampleRate), kBlock, distance);
  std::vector<double> inLeft(kBlock), inRight(kBlock), outLeft(kBlock), outRight(kBlock);
  double* inputs[2] = {inLeft.data(), inRight.data()};
  double* outputs[2] = {outLeft.data(), outRight.data()};
  std::vector<std::complex<double>> spectrum(kLength);
  // One settling stretch, then a Hann-windowed stretch to analyse.
  for (size_t start = 0; start < 2 * kLength; start += kBlock) {
    for (size_t i = 0; i < static_cast<size_t>(kBlock); ++i) {
      inLeft[i] = inRight[i] =
          0.5 * std::sin(2.0 * std::numbers::pi * toneHz * static_cast<double>(start + i) / sampleRate);
    }
    processor.process(inputs, outputs, kBlock);
    // Just the second stretch is kept. The sine's argument counts on across both, so the tone has
    // no jump where recording begins.
    if (start >= kLength) {
      for (size_t i = 0; i < static_cast<size_t>(kBlock); ++i) {
        const size_t at = start - kLength + i;
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(at) / kLength);
        spectrum[at] = outLeft[i] * window;
      }
    }
  }
  processor.stop();
  fft(spectrum);
  // The strongest bin near a frequency, so that the window's spread is taken in.
  auto peak = [&](double hz) {
    const double binWidth = sampleRate / static_cast<double>(kLength);
    const long centre = std::lround(hz / binWidth);
    double best = 0.0;
    for (long b = std::max(1L, centre - 3); b <= std::min(static_cast<long>(kLength / 2), centre + 3); ++b) {
      best = std::max(best, std::abs(spectrum[static_cast<size_t>(b)]));
    }
    return best;
  };
  const double tickRate = sampleRate / tickPeriod;
  image.imageHz = tickRate - toneHz;
  // At 96000 Hz with a period of 2 the ticks run at 48000 Hz, so a 10000 Hz tone has its image at
  // 38000 Hz. A tone above the tick rate gives a negative difference, and tick rates are added
  // until it isn't.
  while (image.imageHz < 0.0) {
    image.imageHz += tickRate;
  }
  // Both peaks come from the same transform, so the window's gain and the length cancel out in the
  // ratio.
  image.levelDb = 20.0 * std::log10(std::max(peak(image.imageHz), 1e-30) / std::max(peak(toneHz), 1e-30));
  return image;
}

Box textBox(const ChartText& label) {
  // Generous for a sans-serif face: 0.62 of the size per character, the
  // ascent 0.8 of it and the descent 0.25.
  const double width = 0.62 * label.size * static_cast<double>(label.text.size());
  // The offset from the anchor point to where the text begins: three characters at size 12 are
  // 22.32 wide, so "middle" begins at -11.16.
  const double start = label.anchor == "middle" ? -width / 2 : label.anchor == "end" ? -width : 0.0;
  if (label.vertical) {
    // Rotated by -90 degrees the text runs upwards, so its width is taken off y and its ascent
    // lies to the left of x.
    return {label.x - 0.8 * label.size, label.y - start - width, label.x + 0.25 * label.size, label.y - start};
  }
  return {label.x + start, label.y - 0.8 * label.size, label.x + start + width, label.y + 0.25 * label.size};
}

namespace {

std::string hertz(double hz) { return frequencyText(hz, "%.3g kHz", "%.0f Hz"); }

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  }
  return out;
}

bool overlaps(const Box& a, const Box& b, double gap) {
  return a.left < b.right + gap && b.left < a.right + gap && a.top < b.bottom + gap && b.top < a.bottom + gap;
}

}  // namespace

std::string tickRateWords(double sampleRate, int tickPeriod) {
  char text[160];
  if (tickPeriod <= 1) {
    std::snprintf(text, sizeof text, "host rate %g Hz: the engine ticks on every frame", sampleRate);
  } else {
    std::snprintf(text, sizeof text, "host rate %g Hz: the engine ticks once every %d frames, at %g Hz", sampleRate,
                  tickPeriod, sampleRate / tickPeriod);
  }
  return text;
}

std::string responseSvg(const std::vector<ResponseCurve>& curves, double sampleRate, int tickPeriod) {
  constexpr double width = 1000, height = 600;
  constexpr double left = 80, top = 80, plotW = 660, plotH = 450;
  constexpr double legendX = left + plotW + 24;
  constexpr double topDb = 6.0, bottomDb = kResponseFloorDb;
  const double nyquist = sampleRate / 2.0;
  // Equal frequency ratios get equal widths: kLowest lands on left = 80 and Nyquist on left +
  // plotW = 740.
  auto x = [&](double f) { return left + plotW * std::log(f / kLowest) / std::log(nyquist / kLowest); };
  // Clamped, so a level above 6 dB is drawn on the top edge and one below the floor on the bottom
  // edge.
  auto y = [&](double db) {
    return top + plotH * (topDb - std::clamp(db, bottomDb, topDb)) / (topDb - bottomDb);
  };

  // Labels are collected here and written last, so they lie over the grid and curves and are
  // escaped in one place.
  std::vector<std::pair<ChartText, std::string>> labels;  // with the style of each
  auto label = [&](double lx, double ly, double size, const char* anchor, const std::string& text,
                   const std::string& style = "") {
    labels.push_back({ChartText{lx, ly, size, anchor, false, text}, style});
  };

  label(width / 2, 30, 17, "middle", std::string(brim::identity::kProductName) + ": magnitude response by distance",
        " font-weight=\"bold\"");
  label(width / 2, 54, 13, "middle", tickRateWords(sampleRate, tickPeriod), " fill=\"#444444\"");

  // Frequency labels at 1, 2, 3 and 5 of each decade, each kept only where it
  // clears the one before it and the frame.
  std::vector<double> ticks;
  for (double decade = 10.0; decade <= nyquist; decade *= 10.0) {
    for (double step : {1.0, 2.0, 3.0, 5.0}) {
      const double f = decade * step;
      if (f >= kLowest && f <= nyquist) {
        ticks.push_back(f);
      }
    }
  }
  // Starts far outside the chart, so the first label can't collide with it. A dropped label
  // doesn't become previous, and its grid line is still drawn from ticks.
  Box previous{-1e9, -1e9, -1e9, -1e9};
  for (double f : ticks) {
    const ChartText candidate{x(f), top + plotH + 20, 12, "middle", false, frequencyLabel(f)};
    const Box box = textBox(candidate);
    if (!overlaps(box, previous, 4.0) && box.left >= 0.0 && box.right <= width) {
      labels.push_back({candidate, ""});
      previous = box;
    }
  }
  label(left + plotW / 2, height - 20, 14, "middle", "Frequency (Hz)");
  for (double db = 0.0; db >= bottomDb; db -= 20.0) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", db);
    label(left - 8, y(db) + 4, 12, "end", text);
  }
  labels.push_back({ChartText{26, top + plotH / 2, 14, "middle", true, "Level (dB)"}, ""});

  // The legend, beside the plot, so it never covers a curve.
  label(legendX, top + 12, 13, "start", "distance", " font-weight=\"bold\"");
  // Rows are 44 apart: the first at 120, the next at 164. The loop that draws the colour samples
  // repeats this formula, so a change must go into both.
  for (size_t c = 0; c < curves.size(); ++c) {
    const double ly = top + 40 + 44.0 * static_cast<double>(c);
    label(legendX + 34, ly, 13, "start", "distance " + distanceLabel(curves[c].distance));
    label(legendX + 34, ly + 17, 11,  "start",
          curves[c].minus3dBHz > 0.0 ? "-3 dB at " + hertz(curves[c].minus3dBHz) : "-3 dB: beyond " + hertz(nyquist),
          " fill=\"#444444\"");
  }

  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"sans-serif\">\n"
      << "<title>" << brim::identity::kProductName << " magnitude response by distance</title>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      << "<clipPath id=\"plot\"><rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << plotW << "\" height=\""
      << plotH << "\"/></clipPath>\n";

  svg << "<g class=\"grid\" stroke=\"#dddddd\" stroke-width=\"1\">\n";
  for (double f : ticks) {
    svg << "<line x1=\"" << number(x(f)) << "\" y1=\"" << top << "\" x2=\"" << number(x(f)) << "\" y2=\""
        << top + plotH << "\"/>\n";
  }
  for (double db = 0.0; db >= bottomDb; db -= 20.0) {
    svg << "<line x1=\"" << left << "\" y1=\"" << number(y(db)) << "\" x2=\"" << left + plotW << "\" y2=\""
        << number(y(db)) << "\"/>\n";
  }
  svg << "</g>\n<rect class=\"plot\" x=\"" << left << "\" y=\"" << top << "\" width=\"" << plotW
      << "\" height=\"" << plotH << "\" fill=\"none\" stroke=\"#333333\"/>\n";

  svg << "<g class=\"curves\" fill=\"none\" stroke-width=\"2.2\" clip-path=\"url(#plot)\">\n";
  for (size_t c = 0; c < curves.size(); ++c) {
    const ResponseCurve& curve = curves[c];
    svg << "<path class=\"curve\" data-distance=\"" << distanceLabel(curve.distance) << "\" stroke=\""
        << kColours[c % 5] << "\" d=\"";
    for (size_t i = 0; i < curve.frequencies.size(); ++i) {
      svg << (i == 0 ? 'M' : 'L') << number(x(curve.frequencies[i])) << ' ' << number(y(curve.levels[i]))
          << (i + 1 < curve.frequencies.size() ? " " : "");
    }
    svg << "\"><title>distance " << distanceLabel(curve.distance) << "</title></path>\n";
  }
  svg << "</g>\n<g class=\"minus3db\" stroke-width=\"2\" fill=\"#ffffff\">\n";
  // Drawn outside the clipped group, so a circle near the frame stays whole. Its height is the
  // first level minus 3, the same edge that measureResponse() searches for.
  for (size_t c = 0; c < curves.size(); ++c) {
    if (curves[c].minus3dBHz > 0.0) {
      svg << "<circle data-distance=\"" << distanceLabel(curves[c].distance) << "\" cx=\""
          << number(x(curves[c].minus3dBHz)) << "\" cy=\"" << number(y(curves[c].levels.front() - 3.0))
          << "\" r=\"4\" stroke=\"" << kColours[c % 5] << "\"/>\n";
    }
  }
  svg << "</g>\n<g class=\"legend\">\n";
  for (size_t c = 0; c < curves.size(); ++c) {
    const double ly = top + 40 + 44.0 * static_cast<double>(c);
    svg << "<line x1=\"" << legendX << "\" y1=\"" << ly - 4 << "\" x2=\"" << legendX + 26 << "\" y2=\"" << ly - 4
        << "\" stroke=\"" << kColours[c % 5] << "\" stroke-width=\"3\"/>\n";
  }
  svg << "</g>\n<g class=\"labels\">\n";
  for (const auto& [text, style] : labels) {
    svg << "<text x=\"" << number(text.x) << "\" y=\"" << number(text.y) << "\" font-size=\"" << text.size
        << "\" text-anchor=\"" << text.anchor << "\"";
    if (text.vertical) {
      svg << " transform=\"rotate(-90 " << number(text.x) << ' ' << number(text.y) << ")\"";
    }
    svg << style << ">" << escaped(text.text) << "</text>\n";
  }
  svg << "</g>\n</svg>\n";
  return svg.str();
}

}  // namespace brimrender
