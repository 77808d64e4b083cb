#include "run/leaf_row.h"

#include <numbers>

#include "engine/leaves/leaf_filter.h"
#include "engine/report/report_text.h"

namespace vrn::run {

LeafRow MakeLeafRow(int number, const LeafShape& leaf, double dpi) {
  const double mmPerPixel = 25.4 / dpi;
  LeafRow row;
  row.leaf = number;
  row.areaPx = leaf.areaPx;
  row.areaMm2 = LeafAreaMm2(dpi, leaf);
  row.bbox = leaf.bbox;
  row.centroidX = leaf.centroidX;
  row.centroidY = leaf.centroidY;
  row.perimeterPx = leaf.perimeterPx;
  row.perimeterMm = leaf.perimeterPx * mmPerPixel;
  row.majorAxisPx = leaf.majorAxisPx;
  row.majorAxisMm = leaf.majorAxisPx * mmPerPixel;
  row.minorAxisPx = leaf.minorAxisPx;
  row.minorAxisMm = leaf.minorAxisPx * mmPerPixel;
  row.holes = leaf.holes;
  row.holePx = leaf.holePx;
  row.holeMm2 = ReportLeafArea(dpi, static_cast<double>(leaf.holePx));
  row.touchesEdge = leaf.touchesEdge;
  row.feretPx = leaf.feretPx;
  row.feretMm = leaf.feretPx * mmPerPixel;
  row.minFeretPx = leaf.minFeretPx;
  row.minFeretMm = leaf.minFeretPx * mmPerPixel;
  row.convexAreaPx = leaf.convexAreaPx;
  row.convexAreaMm2 = ReportLeafArea(dpi, leaf.convexAreaPx);
  const double area = static_cast<double>(leaf.areaPx);
  row.solidity = area / leaf.convexAreaPx;
  if (leaf.perimeterPx > 0) row.circularity = 4 * std::numbers::pi * area / (leaf.perimeterPx * leaf.perimeterPx);
  if (leaf.minorAxisPx > 0) row.aspectRatio = leaf.majorAxisPx / leaf.minorAxisPx;
  row.firstX = leaf.firstX;
  row.firstY = leaf.firstY;
  return row;
}

}  // namespace vrn::run
