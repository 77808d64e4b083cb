#include "engine/leaves/leaf_filter.h"

#include "engine/report/report_text.h"

namespace vrn {

double LeafAreaMm2(int dpi, const LeafShape& leaf) { return ReportLeafArea(dpi, static_cast<double>(leaf.areaPx)); }

std::vector<bool> KeptLeaves(const LeafFilter& filter, int dpi, const std::vector<LeafShape>& leaves) {
  std::vector<bool> kept;
  kept.reserve(leaves.size());
  for (const LeafShape& leaf : leaves) {
    const double area = LeafAreaMm2(dpi, leaf);
    kept.push_back(!(filter.minAreaMm2 && area < *filter.minAreaMm2) &&
                   !(filter.maxAreaMm2 && area > *filter.maxAreaMm2) && !(filter.excludeEdge && leaf.touchesEdge));
  }
  return kept;
}

}  // namespace vrn
