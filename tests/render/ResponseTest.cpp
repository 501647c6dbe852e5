// The response chart, and the pieces of the renderer worth checking alone.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "Response.h"
#include "ToolRun.h"

namespace rendertest {
namespace {

using brimtest::run;
using brimtest::RunResult;
using brimtest::ScratchDir;

struct Curve {
  std::vector<double> x, y;
};

// The value of attribute name in the element text, or "".
std::string attribute(const std::string& element, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t at = element.find(key);
  if (at == std::string::npos) return "";
  const size_t begin = at + key.size();
  return element.substr(begin, element.find('"', begin) - begin);
}

std::map<std::string, Curve> curvesOf(const std::string& svg) {
  std::map<std::string, Curve> curves;
  for (size_t at = svg.find("<path class=\"curve\""); at != std::string::npos;
       at = svg.find("<path class=\"curve\"", at + 1)) {
    const std::string element = svg.substr(at, svg.find('>', at) - at);
    Curve curve;
    std::istringstream points(attribute(element, "d"));
    char command;
    double x, y;
    while (points >> command >> x >> y) {
      curve.x.push_back(x);
      curve.y.push_back(y);
    }
    curves[attribute(element, "data-distance")] = curve;
  }
  return curves;
}

class ResponseChart : public testing::TestWithParam<const char*> {};

TEST_P(ResponseChart, FiveLabelledCurvesDarkeningWithDistance) {
  ScratchDir dir;
  const std::string svgPath = dir.file("response.svg");
  const RunResult result = run({BRIM_RENDER_TOOL, "--plugin", BRIM_VST_PLUGIN, "--rate", GetParam(), "--response", svgPath});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const RunResult lint = run({BRIM_XMLLINT, "--noout", svgPath});
  EXPECT_EQ(lint.exitCode, 0) << lint.err;

  std::ifstream in(svgPath);
  const std::string svg((std::istreambuf_iterator<char>(in)), {});
  for (const char* label : {"Frequency (Hz)", "Level (dB)", "distance 0<", "distance 0.25<", "distance 1<", ">1k<",
                            ">-60<"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  const auto curves = curvesOf(svg);
  const std::vector<std::string> order = {"0", "0.25", "0.5", "0.75", "1"};
  ASSERT_EQ(curves.size(), 5u);
  for (const std::string& d : order) {
    ASSERT_EQ(curves.count(d), 1u) << d;
    ASSERT_EQ(curves.at(d).x, curves.at("0").x);  // one frequency grid for all
  }
  // SVG y grows downwards: a lower level is a larger y. The points run
  // log-spaced from 20 Hz to half the rate.
  const double rate = std::stod(GetParam());
  const Curve& flat = curves.at("0");
  const size_t n = flat.x.size();
  auto pointAt = [&](double hz) {
    return static_cast<size_t>(static_cast<double>(n - 1) * std::log(hz / 20.0) / std::log(rate / 2.0 / 20.0));
  };
  const double top = flat.y.front();
  if (rate <= 44100.0) {
    // Ticking on every frame, distance 0 passes the input as it is.
    for (size_t i = 0; i < n; ++i) {
      EXPECT_NEAR(flat.y[i], top, 0.5) << "distance 0 is flat";
    }
  }
  for (const std::string& d : order) {
    EXPECT_NEAR(curves.at(d).y.front(), top, 1.0) << d << " starts near 0 dB";
  }
  // From 3 kHz to 16 kHz each step of the knob takes the level down, strictly
  // until a curve reaches the chart's floor.
  double floorY = 0.0;
  for (const auto& entry : curves) {
    floorY = std::max(floorY, *std::max_element(entry.second.y.begin(), entry.second.y.end()));
  }
  for (size_t i = pointAt(3000.0); i <= std::min(n - 1, pointAt(16000.0)); ++i) {
    for (size_t k = 1; k < order.size(); ++k) {
      const double upper = curves.at(order[k - 1]).y[i], lower = curves.at(order[k]).y[i];
      if (upper < floorY) {
        EXPECT_GT(lower, upper + 0.5) << order[k] << " at point " << i;
      } else {
        EXPECT_EQ(lower, floorY);
      }
    }
  }
  EXPECT_EQ(curves.at("1").y.back(), floorY);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResponseChart, testing::Values("44100", "96000"));

TEST(Fft, MatchesTheDirectTransform) {
  std::mt19937 generator(5);
  std::normal_distribution<double> noise;
  for (size_t size : {1u, 2u, 8u, 64u}) {
    std::vector<std::complex<double>> data(size);
    for (auto& v : data) v = {noise(generator), noise(generator)};
    std::vector<std::complex<double>> direct(size);
    for (size_t k = 0; k < size; ++k) {
      for (size_t t = 0; t < size; ++t) {
        direct[k] += data[t] * std::polar(1.0, -2.0 * M_PI * static_cast<double>(k * t) / static_cast<double>(size));
      }
    }
    brimrender::fft(data);
    for (size_t k = 0; k < size; ++k) {
      EXPECT_NEAR(std::abs(data[k] - direct[k]), 0.0, 1e-9) << size << " bin " << k;
    }
  }
}

}  // namespace
}  // namespace rendertest
