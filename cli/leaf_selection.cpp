/*
 * Connects leaf labelling to the segmentation's row hook and turns the result into measurement
 * values. The pass is built before the rows are read and Finish is called after them; it closes
 * the labelling, filters the leaves, stores the kept ones with their area, and paints if a mask
 * was made.
 */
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
    // Both limits are inclusive: with a minimum of 5, a leaf of exactly 5 mm2 stays.
    kept.push_back(!(options.minAreaMm2 && area < *options.minAreaMm2) &&
                   !(options.maxAreaMm2 && area > *options.maxAreaMm2) && !(options.excludeEdge && leaf.touchesEdge));
  }
  return kept;
}

uint64_t LeafMemoryNeeded(const Options& options, const PassRegion& region) {
  return options.mark == MarkMode::kLabel ? LeafMask::MemoryNeeded(region) : 0;
}

LeafPass::LeafPass(const Options& options, const PassRegion& region, LeafAnalysis& record) {
  if (!options.MeasuresLeaves()) return;
  record.LeafRows = &labeller_.emplace(region.left, region.top, region.right, region.bottom);
  // The mask takes the labeller's place as receiver of the rows and is built on it, so the
  // labeller must exist first.
  if (options.mark == MarkMode::kLabel) record.LeafRows = &mask_.emplace(region, *labeller_);
}

void LeafPass::Finish(const Options& options, int dpi, Measurement& m, Canvas* marks) {
  if (!labeller_) return;
  const std::vector<LeafShape> leaves = labeller_->Finish();
  const std::vector<bool> kept = KeptLeaves(options, dpi, leaves);
  int64_t keptPixels = 0;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    if (!kept[i]) continue;
    m.leaves.push_back(leaves[i]);
    keptPixels += leaves[i].areaPx;
  }
  m.leavesAreaMm2 = ReportLeafArea(dpi, static_cast<double>(keptPixels));
  if (mask_ && marks != nullptr) mask_->PaintLeaves(*marks, leaves, kept);
}

}  // namespace vrn::cli
