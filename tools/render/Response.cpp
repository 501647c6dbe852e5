#include "Response.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

namespace brimrender {
namespace {

constexpr size_t kSegment = 8192;  // a multiple of kBlock, far longer than any response
constexpr size_t kPhases = 60;     // every tick period from 1 to 6 frames divides it
// Impulses lie kStride + 1 frames apart, a whole number of periods plus one.
constexpr size_t kStride = (kSegment + kPhases - 1) / kPhases * kPhases;
constexpr int32_t kBlock = 512;
static_assert(kStride - kSegment <= kBlock && kSegment % kBlock == 0);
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

std::string frequencyLabel(double hz) {
  char text[32];
  if (hz >= 1000.0) {
    std::snprintf(text, sizeof text, "%gk", hz / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%g", hz);
  }
  return text;
}

std::string distanceLabel(float distance) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(distance));
  return text;
}

// From light to dark as the knob darkens the sound.
const char* const kColours[] = {"#e69f00", "#d55e00", "#a6266e", "#5b2c83", "#1b1b3a"};

}  // namespace

void fft(std::vector<std::complex<double>>& data) {
  const size_t n = data.size();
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

ResponseCurve measureResponse(StereoProcessor& processor, double sampleRate, float distance) {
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
  // segment puts the impulse one frame later on that grid; the phase-aligned
  // average of their transforms is what a sine at each frequency meets (exact
  // for every tick period that divides kPhases).
  std::vector<std::complex<double>> average(kSegment / 2 + 1);
  std::vector<std::complex<double>> transform(kSegment);
  std::vector<double> segment(kSegment);
  for (size_t phase = 0; phase < kPhases; ++phase) {
    for (size_t offset = 0; offset < kSegment; offset += kBlock) {
      std::fill(inLeft.begin(), inLeft.end(), 0.0);
      if (phase >= offset && phase < offset + kBlock) {
        inLeft[phase - offset] = kImpulse;
      }
      std::copy(inLeft.begin(), inLeft.end(), inRight.begin());
      processor.process(inputs, outputs, kBlock);
      std::copy(outLeft.begin(), outLeft.end(), segment.begin() + static_cast<long>(offset));
    }
    std::fill(inLeft.begin(), inLeft.end(), 0.0);
    std::fill(inRight.begin(), inRight.end(), 0.0);
    processor.process(inputs, outputs, static_cast<int32_t>(kStride - kSegment));
    for (size_t i = 0; i < kSegment; ++i) {
      transform[i] = segment[i] / kImpulse;
    }
    fft(transform);
    for (size_t bin = 0; bin < average.size(); ++bin) {
      const double shift = 2.0 * std::numbers::pi * static_cast<double>(bin * phase) / static_cast<double>(kSegment);
      average[bin] += transform[bin] * std::polar(1.0 / kPhases, shift);
    }
  }
  processor.stop();

  ResponseCurve curve;
  curve.distance = distance;
  const double nyquist = sampleRate / 2.0;
  const double binWidth = sampleRate / static_cast<double>(kSegment);
  for (int p = 0; p < kPoints; ++p) {
    const double f = kLowest * std::pow(nyquist / kLowest, static_cast<double>(p) / (kPoints - 1));
    const double position = f / binWidth;
    const size_t bin = std::min(static_cast<size_t>(position), kSegment / 2 - 1);
    const double t = position - static_cast<double>(bin);
    const double magnitude = (1.0 - t) * std::abs(average[bin]) + t * std::abs(average[bin + 1]);
    curve.frequencies.push_back(f);
    curve.levels.push_back(20.0 * std::log10(std::max(magnitude, 1e-30)));
  }
  return curve;
}

std::string responseSvg(const std::vector<ResponseCurve>& curves, double sampleRate) {
  constexpr double width = 900, height = 560;
  constexpr double left = 80, right = 30, top = 60, bottom = 70;
  constexpr double plotW = width - left - right, plotH = height - top - bottom;
  constexpr double topDb = 6.0, bottomDb = kResponseFloorDb;
  const double nyquist = sampleRate / 2.0;
  auto x = [&](double f) { return left + plotW * std::log(f / kLowest) / std::log(nyquist / kLowest); };
  auto y = [&](double db) {
    return top + plotH * (topDb - std::clamp(db, bottomDb, topDb)) / (topDb - bottomDb);
  };

  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"13\">\n"
      << "<title>Brimvolerant magnitude response by distance</title>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      << "<text x=\"" << width / 2 << "\" y=\"30\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\">"
      << "Brimvolerant: magnitude response by distance (" << sampleRate << " Hz)</text>\n"
      << "<clipPath id=\"plot\"><rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << plotW << "\" height=\""
      << plotH << "\"/></clipPath>\n";

  svg << "<g class=\"grid\" stroke=\"#dddddd\" stroke-width=\"1\">\n";
  std::vector<double> ticks;
  for (double decade = 10.0; decade <= nyquist; decade *= 10.0) {
    for (double step : {1.0, 2.0, 5.0}) {
      const double f = decade * step;
      if (f >= kLowest && f <= nyquist) {
        ticks.push_back(f);
      }
    }
  }
  for (double f : ticks) {
    svg << "<line x1=\"" << number(x(f)) << "\" y1=\"" << top << "\" x2=\"" << number(x(f)) << "\" y2=\""
        << top + plotH << "\"/>\n";
  }
  for (double db = 0.0; db >= bottomDb; db -= 20.0) {
    svg << "<line x1=\"" << left << "\" y1=\"" << number(y(db)) << "\" x2=\"" << left + plotW << "\" y2=\""
        << number(y(db)) << "\"/>\n";
  }
  svg << "</g>\n<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << plotW << "\" height=\"" << plotH
      << "\" fill=\"none\" stroke=\"#333333\"/>\n";

  svg << "<g class=\"axis-x\" text-anchor=\"middle\">\n";
  for (double f : ticks) {
    svg << "<text x=\"" << number(x(f)) << "\" y=\"" << top + plotH + 20 << "\">" << frequencyLabel(f)
        << "</text>\n";
  }
  svg << "<text x=\"" << left + plotW / 2 << "\" y=\"" << height - 20 << "\" font-size=\"14\">Frequency (Hz)</text>\n"
      << "</g>\n<g class=\"axis-y\" text-anchor=\"end\">\n";
  for (double db = 0.0; db >= bottomDb; db -= 20.0) {
    svg << "<text x=\"" << left - 8 << "\" y=\"" << number(y(db) + 4) << "\">" << db << "</text>\n";
  }
  svg << "<text transform=\"translate(24 " << top + plotH / 2 << ") rotate(-90)\" text-anchor=\"middle\""
      << " font-size=\"14\">Level (dB)</text>\n</g>\n";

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
  svg << "</g>\n";

  // Each curve named where it crosses -40 dB (or at its right end), and a legend.
  svg << "<g class=\"labels\" font-size=\"12\" font-weight=\"bold\">\n";
  for (size_t c = 0; c < curves.size(); ++c) {
    const ResponseCurve& curve = curves[c];
    size_t at = curve.levels.size() - 1;
    for (size_t i = 0; i < curve.levels.size(); ++i) {
      if (curve.levels[i] <= -40.0) {
        at = i;
        break;
      }
    }
    const bool crossed = curve.levels[at] <= -40.0;
    svg << "<text x=\"" << number(x(curve.frequencies[at]) + (crossed ? 6 : -4)) << "\" y=\""
        << number(y(curve.levels[at]) + (crossed ? 0 : -8)) << "\" text-anchor=\"" << (crossed ? "start" : "end")
        << "\" fill=\"" << kColours[c % 5] << "\">" << distanceLabel(curve.distance) << "</text>\n";
  }
  svg << "</g>\n";
  const double legendX = left + 16, legendY = top + plotH - 20.0 * static_cast<double>(curves.size()) - 12;
  svg << "<g class=\"legend\">\n<rect x=\"" << legendX - 8 << "\" y=\"" << legendY - 18 << "\" width=\"130\" height=\""
      << 20.0 * static_cast<double>(curves.size()) + 12 << "\" fill=\"#ffffff\" stroke=\"#bbbbbb\"/>\n";
  for (size_t c = 0; c < curves.size(); ++c) {
    const double ly = legendY + 20.0 * static_cast<double>(c);
    svg << "<line x1=\"" << legendX << "\" y1=\"" << ly - 4 << "\" x2=\"" << legendX + 26 << "\" y2=\"" << ly - 4
        << "\" stroke=\"" << kColours[c % 5] << "\" stroke-width=\"3\"/>\n"
        << "<text x=\"" << legendX + 34 << "\" y=\"" << ly << "\">distance " << distanceLabel(curves[c].distance)
        << "</text>\n";
  }
  svg << "</g>\n</svg>\n";
  return svg.str();
}

}  // namespace brimrender
