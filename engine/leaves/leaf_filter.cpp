/*
 * Weighs a leaf's pixel count, also converted to mm2, against whichever limits are set.
 */
#include "engine/leaves/leaf_filter.h"

#include "engine/report/report_text.h"

namespace vrn {

double LeafAreaMm2(double dpi, const LeafShape& leaf) { return AreaMm2(static_cast<double>(leaf.areaPx), dpi); }

bool LeafFilter::Keeps(double dpi, const LeafShape& leaf) const {
  const double area = LeafAreaMm2(dpi, leaf);
  const double pixels = static_cast<double>(leaf.areaPx);
  // An unset limit rejects nothing, and limits are inclusive: 50 pixels pass a minimum or maximum
  // of 50.
  return !(minAreaMm2 && area < *minAreaMm2) && !(maxAreaMm2 && area > *maxAreaMm2) &&
         !(minAreaPx && pixels < *minAreaPx) && !(maxAreaPx && pixels > *maxAreaPx) &&
         !(excludeEdge && leaf.touchesEdge);
}

}  // namespace vrn
