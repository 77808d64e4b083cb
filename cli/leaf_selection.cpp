#include "cli/leaf_selection.h"

#include "engine/report_text.h"

namespace vrn::cli {

double LeafAreaMm2(int dpi, const LeafShape& leaf) {
  return ReportLeafArea(dpi, static_cast<double>(leaf.areaPx));
}

std::vector<bool> KeptLeaves(const Options& options, int dpi, const std::vector<LeafShape>& leaves) {
  std::vector<bool> kept;
  kept.reserve(leaves.size());
  for (const LeafShape& leaf : leaves) {
    const double area = LeafAreaMm2(dpi, leaf);
    kept.push_back(!(options.minAreaMm2 && area < *options.minAreaMm2) &&
                   !(options.maxAreaMm2 && area > *options.maxAreaMm2) && !(options.excludeEdge && leaf.touchesEdge));
  }
  return kept;
}

}  // namespace vrn::cli
