#pragma once
// Which leaves a measurement keeps: by their area and by whether they touch
// the region's edge.

#include <optional>

#include "engine/leaves/leaf_labelling.h"

namespace vrn {

struct LeafFilter {
  std::optional<double> minAreaMm2, maxAreaMm2;  // keep the leaves whose area lies within
  std::optional<double> minAreaPx, maxAreaPx;    // and whose pixels lie within
  bool excludeEdge = false;                      // drop the leaves that touch the region's edge
  bool Active() const { return minAreaMm2 || maxAreaMm2 || minAreaPx || maxAreaPx || excludeEdge; }
  // Whether the filter keeps `leaf` of a picture at `dpi`.
  bool Keeps(double dpi, const LeafShape& leaf) const;
};

// A leaf's area in mm2 at `dpi`, as the tables give it (AreaMm2).
double LeafAreaMm2(double dpi, const LeafShape& leaf);

}  // namespace vrn
