#pragma once
// The host rates the engine's clock is checked at, with the step per frame
// and the frames per tick each gives on either base rate.

#include <array>
#include <cstddef>
#include <iterator>

namespace brimtest {

struct RateCase {
  double hostRate;
  float rateStep;
  int framesPerTick;
};

inline constexpr RateCase kRateTable44100[] = {
    {22050, 2.0f, 1},        {32000, 1.3781250f, 1}, {44100, 1.0f, 1},        {48000, 0.91874999f, 2},
    {88200, 0.5f, 2},        {96000, 0.45937499f, 3}, {176400, 0.25f, 4},     {192000, 0.22968750f, 5}};

inline constexpr RateCase kRateTable48000[] = {
    {22050, 2.1768708f, 1}, {32000, 1.5f, 1},        {44100, 1.0884354f, 1},  {48000, 1.0f, 1},
    {88200, 0.54421771f, 2}, {96000, 0.5f, 2},       {176400, 0.27210885f, 4}, {192000, 0.25f, 4}};

// The tables' host rates.
inline constexpr auto kHostRates = [] {
  std::array<float, std::size(kRateTable44100)> rates{};
  for (std::size_t i = 0; i < rates.size(); ++i) rates[i] = static_cast<float>(kRateTable44100[i].hostRate);
  return rates;
}();

// The tables' host rates, then one between their rows and none at all.
inline constexpr auto kHostRatesAndOddOnes = [] {
  std::array<double, std::size(kRateTable44100) + 2> rates{};
  for (std::size_t i = 0; i < std::size(kRateTable44100); ++i) rates[i] = kRateTable44100[i].hostRate;
  rates[rates.size() - 2] = 11025;
  rates[rates.size() - 1] = 0;
  return rates;
}();

}  // namespace brimtest
