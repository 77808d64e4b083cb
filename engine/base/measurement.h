#pragma once
// The figures of one measurement, as its report shows them: what the picture
// window's record holds after a pass, or what the batch command measured.

#include <array>
#include <cstdint>
#include <string>

namespace vrn {

struct Measurement {
  std::string path;  // the picture measured
  double dpi = 0;
  uint8_t channel = 0;  // 1 red, 2 green, 3 blue
  uint8_t threshold = 0;
  double leafPixels = 0;
  double nonLeafPixels = 0;
  // Index 0 red, 1 green, 2 blue.
  std::array<double, 3> leafMean{}, leafSD{}, nonLeafMean{}, nonLeafSD{};
};

}  // namespace vrn
