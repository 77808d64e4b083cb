/*
 * Builds the table row of one kept leaf from its measured shape, copying the pixel figures and
 * deriving millimetres, ratios, colour statistics and percentages from them. Sums stay whole
 * numbers as long as possible, so that a derived figure is rounded late.
 */
#include "run/leaf_row.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "engine/leaves/leaf_filter.h"
#include "engine/report/report_text.h"

namespace vrn::run {

namespace {

// numerator / denominator rounded once (from whole numbers beyond 2^53,
// which no double holds, in extended precision); none for a denominator of 0.
std::optional<double> Quotient(int64_t numerator, int64_t denominator) {
  if (denominator == 0) return std::nullopt;
  constexpr int64_t kExact = int64_t{1} << 53;
  if (std::llabs(numerator) <= kExact && std::llabs(denominator) <= kExact)
    return static_cast<double>(numerator) / static_cast<double>(denominator);
  return static_cast<double>(static_cast<long double>(numerator) / static_cast<long double>(denominator));
}

}  // namespace

// The leaf must have at least one pixel and a convex area above 0, since both are divisors here
// without a test.
LeafRow MakeLeafRow(int number, const LeafShape& leaf, double dpi) {
  LeafRow row;
  row.leaf = number;
  row.joined = leaf.joined;
  row.splitRefused = leaf.splitRefused;
  row.areaPx = leaf.areaPx;
  row.areaMm2 = LeafAreaMm2(dpi, leaf);
  row.bbox = leaf.bbox;
  row.centroidX = leaf.centroidX;
  row.centroidY = leaf.centroidY;
  row.perimeterPx = leaf.perimeterPx;
  row.perimeterMm = LengthMm(leaf.perimeterPx, dpi);
  row.outerPerimeterPx = leaf.outerPerimeterPx;
  row.outerPerimeterMm = LengthMm(leaf.outerPerimeterPx, dpi);
  row.majorAxisPx = leaf.majorAxisPx;
  row.majorAxisMm = LengthMm(leaf.majorAxisPx, dpi);
  row.minorAxisPx = leaf.minorAxisPx;
  row.minorAxisMm = LengthMm(leaf.minorAxisPx, dpi);
  row.holes = leaf.holes;
  row.holePx = leaf.holePx;
  row.holeMm2 = AreaMm2(static_cast<double>(leaf.holePx), dpi);
  row.touchesEdge = leaf.touchesEdge;
  row.feretPx = leaf.feretPx;
  row.feretMm = LengthMm(leaf.feretPx, dpi);
  row.minFeretPx = leaf.minFeretPx;
  row.minFeretMm = LengthMm(leaf.minFeretPx, dpi);
  row.convexAreaPx = leaf.convexAreaPx;
  row.convexAreaMm2 = AreaMm2(leaf.convexAreaPx, dpi);
  const double area = static_cast<double>(leaf.areaPx);
  row.solidity = area / leaf.convexAreaPx;
  // A 10 by 10 square with an outline of 40 gives 4 pi 100 / 1600, about 0.785. The cap matters
  // for small shapes, whose pixel outline can push the ratio above 1.
  if (leaf.outerPerimeterPx > 0)
    row.circularity =
        std::min(1.0, 4 * std::numbers::pi * area / (leaf.outerPerimeterPx * leaf.outerPerimeterPx));
  if (leaf.minorAxisPx > 0) row.aspectRatio = leaf.majorAxisPx / leaf.minorAxisPx;
  row.firstX = leaf.firstX;
  row.firstY = leaf.firstY;
  row.holePct = static_cast<double>(100 * leaf.holePx) / static_cast<double>(leaf.areaPx + leaf.holePx);

  // Means and deviations from the exact sums in extended precision, as
  // FinishClassStatistics makes the file's (engine/passes/pass_support.h);
  // a variance that rounds below 0 (a leaf of one level) is 0.
  const long double n = static_cast<long double>(leaf.areaPx);
  // Two pixels of levels 10 and 14 have sum 24 and squares 296: the mean is 12, the variance (296
  // - 576 / 2) / 2 = 4 and the SD 2.
  for (int c = 0; c < 3; ++c) {
    const long double sum = static_cast<long double>(leaf.levelSums[c]);
    const long double squares = static_cast<long double>(leaf.levelSquares[c]);
    row.mean[c] = static_cast<double>(sum / n);
    row.sd[c] = static_cast<double>(std::sqrt(std::max<long double>(0, (squares - sum * sum / n) / n)));
  }
  // Sums can stand in for means because the pixel count cancels out of each ratio. Sums of 200,
  // 600 and 100 give gli 900 / 1500 = 0.6 and ngrdi 400 / 800 = 0.5.
  const int64_t r = leaf.levelSums[0], g = leaf.levelSums[1], b = leaf.levelSums[2];
  row.gli = Quotient(2 * g - r - b, 2 * g + r + b);
  row.ngrdi = Quotient(g - r, g + r);
  row.exg = Quotient(2 * g - r - b, r + g + b);
  row.vari = Quotient(g - r, g + r - b);

  row.lesionPx = leaf.lesionPx;
  row.lesions = leaf.lesions;
  row.lesionMm2 = AreaMm2(static_cast<double>(leaf.lesionPx), dpi);
  row.lesionPct = LesionPercent(leaf);
  return row;
}

double LesionPercent(const LeafShape& leaf) {
  // The divisor leaves the holes out, unlike that of holePct: 5 lesion pixels in a leaf of 200
  // give 500 / 200 = 2.5.
  return static_cast<double>(100 * leaf.lesionPx) / static_cast<double>(leaf.areaPx);
}

}  // namespace vrn::run
