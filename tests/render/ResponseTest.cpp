// The response chart, and the pieces of the renderer worth checking alone.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <algorithm>
#include <cctype>

#include "Response.h"
#include "ToolRun.h"

namespace rendertest {
namespace {

using brimtest::RunSettings;
using brimtest::entriesOf;

using brimtest::run;
using brimtest::RunResult;
using brimtest::ScratchDir;
using brimtest::runOnTerminal;

// The tests here run the render tool as a child process, then read back what it wrote. For the
// chart, the helpers pick elements out of the SVG by plain text search, turning paths into Curve
// points and labels into ChartText, and the tests compare these with the chart's own plot
// rectangle and frame. Two tests hold the documents to the tool's present output, so a change in
// that output has to reach the docs as well. The last two check brimrender::fft against a direct
// sum, and the progress line on a narrow terminal.
struct Curve {
  std::vector<double> x, y;
};

// The value of attribute name in the element text, or "".
std::string attribute(const std::string& element, const std::string& name) {
  // The leading space keeps a short name from matching the tail of a longer one: a search for x
  // does not stop at data-x.
  const std::string key = " " + name + "=\"";
  const size_t at = element.find(key);
  if (at == std::string::npos) return "";
  const size_t begin = at + key.size();
  return element.substr(begin, element.find('"', begin) - begin);
}

// Curves are keyed by the text of data-distance as the SVG has it, so "0.25" and "0.250" would be
// two keys. Two paths with the same text leave one entry, which the tests' count of five curves
// would show.
std::map<std::string, Curve> curvesOf(const std::string& svg) {
  std::map<std::string, Curve> curves;
  for (size_t at = svg.find("<path class=\"curve\""); at != std::string::npos;
       at = svg.find("<path class=\"curve\"", at + 1)) {
    const std::string element = svg.substr(at, svg.find('>', at) - at);
    Curve curve;
    std::istringstream points(attribute(element, "d"));
    char command;
    double x, y;
    // Each step takes one command letter and two numbers separated by white space, as in "L 30
    // 40". The loop ends at the first group of another shape, so x and y have the same length.
    while (points >> command >> x >> y) {
      curve.x.push_back(x);
      curve.y.push_back(y);
    }
    curves[attribute(element, "data-distance")] = curve;
  }
  return curves;
}

// Every <text> of the chart as the chart laid it out.
std::vector<brimrender::ChartText> textsOf(const std::string& svg) {
  std::vector<brimrender::ChartText> texts;
  for (size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
    const size_t open = svg.find('>', at), close = svg.find("</text>", open);
    const std::string element = svg.substr(at, open - at);
    brimrender::ChartText text;
    // An absent attribute comes back as "", on which std::stod throws, so a label without a
    // position or size fails the test instead of counting as 0.
    text.x = std::stod(attribute(element, "x"));
    text.y = std::stod(attribute(element, "y"));
    text.size = std::stod(attribute(element, "font-size"));
    text.anchor = attribute(element, "text-anchor");
    // Only a transform that begins with the rotation counts; without the attribute, find gives
    // npos and the text is horizontal.
    text.vertical = attribute(element, "transform").find("rotate(-90") == 0;
    text.text = svg.substr(open + 1, close - open - 1);
    texts.push_back(text);
  }
  return texts;
}

// The rate is passed to the tool as it stands and also names the test case, so it has to stay
// plain digits.
struct ChartCase {
  const char* rate;
  const char* subtitle;
  size_t marks;  // -3 dB points inside the chart
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; the rate is
// enough to tell the cases apart.
void PrintTo(const ChartCase& c, std::ostream* os) { *os << c.rate; }

class ChartLabels : public testing::TestWithParam<ChartCase> {};

// No two labels meet, every label is inside the image and off the plot (so
// off every curve); the subtitle names the tick rate; every curve's -3 dB
// point is marked and named.
TEST_P(ChartLabels, StayApartInsideTheFrameAndOffTheCurves) {
  ScratchDir dir;
  const std::string svgPath = dir.file("response.svg");
  const ChartCase& c = GetParam();
  const RunResult result = run({BRIM_RENDER_TOOL, "--plugin", BRIM_VST_PLUGIN, "--rate", c.rate, "--response", svgPath});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::ifstream in(svgPath);
  const std::string svg((std::istreambuf_iterator<char>(in)), {});
  const std::string svgTag = svg.substr(svg.find("<svg "), svg.find('>', svg.find("<svg ")) - svg.find("<svg "));
  const double width = std::stod(attribute(svgTag, "width")), height = std::stod(attribute(svgTag, "height"));
  const size_t plotAt = svg.find("<rect class=\"plot\"");
  ASSERT_NE(plotAt, std::string::npos);
  const std::string plotTag = svg.substr(plotAt, svg.find('>', plotAt) - plotAt);
  // The box holds edges, not sizes, so right and bottom are the rectangle's origin plus its width
  // and height.
  const brimrender::Box plot{std::stod(attribute(plotTag, "x")), std::stod(attribute(plotTag, "y")),
                             std::stod(attribute(plotTag, "x")) + std::stod(attribute(plotTag, "width")),
                             std::stod(attribute(plotTag, "y")) + std::stod(attribute(plotTag, "height"))};

  const std::vector<brimrender::ChartText> texts = textsOf(svg);
  // With few or no labels found, the loops below would pass without checking anything.
  ASSERT_GT(texts.size(), 20u);
  std::vector<brimrender::Box> boxes;
  for (const auto& text : texts) {
    const brimrender::Box box = brimrender::textBox(text);
    ASSERT_GT(box.right - box.left, 0.0) << text.text;
    EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height) << text.text;
    // The comparisons are strict, so boxes that only share an edge do not overlap: a label whose
    // bottom is 40 may sit on a plot whose top is 40.
    EXPECT_FALSE(box.left < plot.right && plot.left < box.right && box.top < plot.bottom && plot.top < box.bottom)
        << text.text << " lies on the plot";
    boxes.push_back(box);
  }
  // Starting j after i takes each pair once and never compares a label with itself.
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const auto& a = boxes[i];
      const auto& b = boxes[j];
      EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
          << "'" << texts[i].text << "' meets '" << texts[j].text << "'";
    }
  }

  const double rate = std::stod(c.rate);
  // The > and < around the text make it the whole content of an element, so a longer subtitle that
  // merely contains the expected words does not pass.
  EXPECT_NE(svg.find(std::string(">host rate ") + c.rate + " Hz: " + c.subtitle + "<"), std::string::npos)
      << c.subtitle;
  // Frequencies are labelled up to the top octave.
  double highest = 0.0;
  // Frequency labels are the texts that start with a digit within 30 units below the plot; the
  // digit test leaves out the axis title. std::stod stops at the k, so "20k" gives 20 and then
  // 20000.
  for (const auto& text : texts) {
    if (text.y > plot.bottom && text.y < plot.bottom + 30 && std::isdigit(static_cast<unsigned char>(text.text[0]))) {
      highest = std::max(highest, std::stod(text.text) * (text.text.back() == 'k' ? 1000.0 : 1.0));
    }
  }
  // The top octave starts at half of the highest frequency. At 44100 Hz that is 11025 Hz, so a
  // last label of 10k would fail and 20k passes.
  EXPECT_GE(highest, rate / 2.0 / 2.0) << "no frequency label in the top octave";
  size_t marks = 0;
  for (size_t at = svg.find("<circle data-distance"); at != std::string::npos;
       at = svg.find("<circle data-distance", at + 1)) {
    ++marks;
  }
  EXPECT_EQ(marks, c.marks);
  // There are five curves, so four marks leave one without a -3 dB point inside the chart; the
  // "beyond" label has to appear then and only then.
  EXPECT_EQ(svg.find(">-3 dB: beyond ") != std::string::npos, c.marks == 4);
}

// In each case the frames per tick are the fewest that bring the tick rate to 44100 Hz or below:
// 96000 / 2 would still be 48000, so it takes 3, and 768000 / 18 gives 42666.7.
INSTANTIATE_TEST_SUITE_P(
    Rates, ChartLabels,
    testing::Values(ChartCase{"44100", "the engine ticks on every frame", 4},
                    ChartCase{"48000", "the engine ticks once every 2 frames, at 24000 Hz", 5},
                    ChartCase{"96000", "the engine ticks once every 3 frames, at 32000 Hz", 5},
                    ChartCase{"1000", "the engine ticks on every frame", 4},
                    ChartCase{"768000", "the engine ticks once every 18 frames, at 42666.7 Hz", 5}),
    [](const testing::TestParamInfo<ChartCase>& info) { return std::string(info.param.rate); });

// Binary mode keeps line endings as they are, since callers compare whole texts. A file that
// cannot be opened reads as "".
std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

// The documents' table of what the effect does at each rate is the tool's own
// measurement, as it prints it; the prose's figures are in it.
TEST(MeasureRates, IsWhatTheDocsShow) {
  const RunResult result = run({BRIM_RENDER_TOOL, "--plugin", BRIM_VST_PLUGIN, "--measure-rates"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string text = readText(BRIM_DOCS "/effect.md");
  const std::string begin = "<!-- measured by brimvolerant-render --measure-rates -->\n";
  const size_t at = text.find(begin);
  ASSERT_NE(at, std::string::npos);
  const size_t end = text.find("<!-- end of the measured table -->", at);
  // The match is exact from just after the opening marker's newline to the closing marker. Should
  // the closing marker be absent, the rest of the document is compared and the test fails.
  EXPECT_EQ(text.substr(at + begin.size(), end - at - begin.size()), result.out)
      << "update the table in docs/effect.md with the output of --measure-rates";

  // Frames per tick as the engine's clock gives them, and the figures the prose quotes.
  std::map<std::string, std::string> rows;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    // Only data rows have a digit at index 2: "| 44100 | 1 |" is stored under "44100", while the
    // heading and the rule below it are passed over.
    if (line.size() > 2 && std::isdigit(static_cast<unsigned char>(line[2]))) {
      rows[line.substr(2, line.find(' ', 2) - 2)] = line;
    }
  }
  for (const auto& [rate, ticks] : std::map<std::string, std::string>{{"22050", "1"}, {"32000", "1"}, {"44100", "1"},
                                                                      {"48000", "2"}, {"88200", "2"}, {"96000", "3"},
                                                                      {"192000", "5"}}) {
    ASSERT_EQ(rows.count(rate), 1u) << rate;
    // rfind with position 0 can match only at the start of the row, which makes this a prefix
    // test.
    EXPECT_EQ(rows[rate].rfind("| " + rate + " | " + ticks + " | ", 0), 0u) << rows[rate];
  }
  EXPECT_NE(rows["44100"].find("| 1.0 / 14.3 / 54.0 |"), std::string::npos) << rows["44100"];
  // At 48 kHz the engine ticks 24000 times a second, so a 10 kHz sine has its image at 24 - 10 =
  // 14 kHz.
  EXPECT_NE(rows["48000"].find("| 14.0 kHz, -2.7 dB |"), std::string::npos) << rows["48000"];
  // The line break is part of the searched text, so rewrapping that paragraph in the document also
  // fails the test.
  EXPECT_NE(text.find("a 10 kHz sine at 48 kHz, distance\n0, comes out with a 14 kHz tone 2.7 dB below it"),
            std::string::npos);
  EXPECT_NE(text.find("The delay is one tick at distance 0, about 14 frames at 0.5 and 54 at 1.0 at 44.1 kHz"),
            std::string::npos);
}

// The chart the README opens with is the tool's own, at 44.1 kHz.
TEST(ReadmeChart, IsTheRenderersOwn) {
  ScratchDir dir;
  const std::string svgPath = dir.file("response.svg");
  const RunResult result = run({BRIM_RENDER_TOOL, "--plugin", BRIM_VST_PLUGIN, "--response", svgPath});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Comparing inside EXPECT_TRUE keeps a failure from printing both SVG files in full.
  EXPECT_TRUE(readText(svgPath) == readText(BRIM_DOCS "/response.svg"))
      << "update docs/response.svg: brimvolerant-render --response docs/response.svg";
}

class ResponseChart : public testing::TestWithParam<const char*> {};

// The curves are compared point by point in SVG units, not in decibels, which works because they
// share one frequency grid and one vertical scale.
TEST_P(ResponseChart, FiveLabelledCurvesDarkeningWithDistance) {
  ScratchDir dir;
  const std::string svgPath = dir.file("response.svg");
  const RunResult result = run({BRIM_RENDER_TOOL, "--plugin", BRIM_VST_PLUGIN, "--rate", GetParam(), "--response", svgPath});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The text searches below would not notice malformed XML, so xmllint checks that first.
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
    // This has to be an ASSERT: the loops below index every curve with positions taken from the
    // curve at distance 0.
    ASSERT_EQ(curves.at(d).x, curves.at("0").x);  // one frequency grid for all
  }
  // SVG y grows downwards: a lower level is a larger y. The points run
  // log-spaced from 20 Hz to half the rate.
  const double rate = std::stod(GetParam());
  const Curve& flat = curves.at("0");
  const size_t n = flat.x.size();
  // Inverts the log spacing and rounds down to a point index. At 44100 Hz, 3000 Hz lies at
  // log(150) / log(1102.5), about 0.715 of the way along. Frequencies must be 20 Hz or more; those
  // above half the rate give an index past the end, so the caller limits it.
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
  // The floor is read from the chart itself as the largest y of any curve; the last check confirms
  // that distance 1 ends on it.
  for (const auto& entry : curves) {
    floorY = std::max(floorY, *std::max_element(entry.second.y.begin(), entry.second.y.end()));
  }
  for (size_t i = pointAt(3000.0); i <= std::min(n - 1, pointAt(16000.0)); ++i) {
    for (size_t k = 1; k < order.size(); ++k) {
      const double upper = curves.at(order[k - 1]).y[i], lower = curves.at(order[k]).y[i];
      // While the nearer curve is above the floor, the farther one must lie more than 0.5 units
      // below it. Once the nearer one is on the floor, the farther one must be there too, and the
      // same printed coordinate parses to the same double.
      if (upper < floorY) {
        EXPECT_GT(lower, upper + 0.5) << order[k] << " at point " << i;
      } else {
        EXPECT_EQ(lower, floorY);
      }
    }
  }
  EXPECT_EQ(curves.at("1").y.back(), floorY);
}

// 44100 ticks on every frame and is the rate that runs the flatness check; 96000 covers a chart
// where the engine ticks every third frame.
INSTANTIATE_TEST_SUITE_P(Rates, ResponseChart, testing::Values("44100", "96000"));

TEST(Fft, MatchesTheDirectTransform) {
  std::mt19937 generator(5);
  std::normal_distribution<double> noise;
  // The sizes are powers of two, down to 1, where the transform leaves the value unchanged.
  for (size_t size : {1u, 2u, 8u, 64u}) {
    std::vector<std::complex<double>> data(size);
    for (auto& v : data) v = {noise(generator), noise(generator)};
    std::vector<std::complex<double>> direct(size);
    for (size_t k = 0; k < size; ++k) {
      for (size_t t = 0; t < size; ++t) {
        // The reference fixes the convention: a negative exponent and no scaling by the size.
        direct[k] += data[t] * std::polar(1.0, -2.0 * M_PI * static_cast<double>(k * t) / static_cast<double>(size));
      }
    }
    // The transform overwrites its input, so the direct sum has to be finished before this call.
    brimrender::fft(data);
    for (size_t k = 0; k < size; ++k) {
      EXPECT_NEAR(std::abs(data[k] - direct[k]), 0.0, 1e-9) << size << " bin " << k;
    }
  }
}

// On a 60-column terminal: one line, redrawn in place, never wrapping.
TEST(Progress, RedrawsInPlaceOnANarrowTerminal) {
  ScratchDir dir;
  const RunResult demo = run({BRIM_RENDER_TOOL, "--generate-demo", dir.file("in.wav"), "--seconds", "20"});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  const RunResult result = runOnTerminal({BRIM_RENDER_TOOL, "-S", "--block", "64", "--distance", "1", "--plugin",
                                          BRIM_VST_PLUGIN, dir.file("in.wav"), dir.file("out.wav")},
                                         60);
  ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
  const std::string bar = result.out.substr(0, result.out.find('\n'));
  // Each redraw returns the cursor with \r, so two or more of them before the first newline show
  // that the line was drawn over itself.
  ASSERT_GE(std::count(bar.begin(), bar.end(), '\r'), 2) << result.out;
  std::istringstream draws(bar);
  std::string draw;
  while (std::getline(draws, draw, '\r')) {
    // The limit is one less than the 60 columns, so that a draw never fills the last one. size()
    // counts bytes, so a multi-byte character would count as more than one column.
    EXPECT_LE(draw.size(), 59u) << draw;
  }
  EXPECT_NE(bar.find("100%"), std::string::npos);
}

}  // namespace
}  // namespace rendertest
