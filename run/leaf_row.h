#pragma once
// One kept leaf with every figure the tables give of it, the derived ones
// (mm figures, solidity, circularity, aspect ratio, colours, damage)
// computed here once.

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
  double perimeterPx = 0, perimeterMm = 0;            // its border, around its holes too
  double outerPerimeterPx = 0, outerPerimeterMm = 0;  // its outline, its holes filled
  double majorAxisPx = 0, majorAxisMm = 0;
  double minorAxisPx = 0, minorAxisMm = 0;
  int64_t holes = 0, holePx = 0;
  double holeMm2 = 0;
  double holePct = 0;  // of the leaf with its holes: 100 hole_px / (area_px + hole_px)
  bool touchesEdge = false;
  double feretPx = 0, feretMm = 0, minFeretPx = 0, minFeretMm = 0;
  double convexAreaPx = 0, convexAreaMm2 = 0;
  double solidity = 0;
  // 4 pi area / outer perimeter squared, at most 1 as ImageJ gives it; none
  // without an outline (a lone pixel).
  std::optional<double> circularity;
  std::optional<double> aspectRatio;  // none without a width
  // Its first pixel, reading from the top row down.
  int firstX = 0, firstY = 0;
  // The mean and population SD of its pixels' levels (index 0 red, 1
  // green, 2 blue), as the file's leaf class figures are computed.
  std::array<double, 3> mean{}, sd{};
  // Colour indices of its mean levels R, G, B: (2G - R - B) / (2G + R + B),
  // (G - R) / (G + R), (2G - R - B) / (R + G + B), (G - R) / (G + R - B);
  // each from the whole-number sums in one division, none where its
  // denominator is 0.
  std::optional<double> gli, ngrdi, exg, vari;
  int64_t lesionPx = 0, lesions = 0;
  double lesionMm2 = 0;
  double lesionPct = 0;  // 100 lesion_px / area_px
  // With the split of touching leaves: the number of the first kept piece
  // of the leaf it was split from (its own number for a leaf not split), and
  // whether it was kept whole for want of memory.
  int64_t joined = 0;
  bool splitRefused = false;
};

// The row of leaf `number` of a picture measured at `dpi`.
LeafRow MakeLeafRow(int number, const LeafShape& leaf, double dpi);

// The per cent of the leaf's pixels that are lesion pixels.
double LesionPercent(const LeafShape& leaf);

}  // namespace vrn::run
