#pragma once
// One kept leaf with every figure the tables give of it, the derived ones
// (mm figures, solidity, circularity, aspect ratio) computed here once.

#include <array>
#include <cstdint>
#include <optional>

#include "engine/leaves/leaf_labelling.h"

namespace vrn::run {

struct LeafRow {
  int leaf = 0;  // its number, from 1
  int64_t areaPx = 0;
  double areaMm2 = 0;
  std::array<int, 4> bbox{};  // left, top, right, bottom, inclusive
  double centroidX = 0, centroidY = 0;
  double perimeterPx = 0, perimeterMm = 0;
  double majorAxisPx = 0, majorAxisMm = 0;
  double minorAxisPx = 0, minorAxisMm = 0;
  int64_t holes = 0, holePx = 0;
  double holeMm2 = 0;
  bool touchesEdge = false;
  double feretPx = 0, feretMm = 0, minFeretPx = 0, minFeretMm = 0;
  double convexAreaPx = 0, convexAreaMm2 = 0;
  double solidity = 0;
  std::optional<double> circularity;  // none without a perimeter
  std::optional<double> aspectRatio;  // none without a width
  // Its first pixel, reading from the top row down.
  int firstX = 0, firstY = 0;
};

// The row of leaf `number` of a picture measured at `dpi`.
LeafRow MakeLeafRow(int number, const LeafShape& leaf, double dpi);

}  // namespace vrn::run
