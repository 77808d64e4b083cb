// Whole-region statistics: every pixel of the region counts as leaf; no
// threshold, no marks.

#include "engine/passes/pass_support.h"

namespace vrn {

bool LeafAnalysis::TotalStatistics(const std::string& FileName) {
  if (!OpenRows(FileName)) return false;
  PassFileGuard closeOnError(*rows_);
  LeafCount = 0;
  NonLeafCount = 0;
  ClearStatistics();
  Threshold = 0;
  for (int c = 1; c <= 3; ++c) {
    RegionHist[c].Fill(0);
    LeafHist[c].Fill(0);
  }

  const PassRegion region = ClippedRegion();
  LevelTally& regionTally = ThreadLevelTally();
  regionTally.Clear();
  bool complete;
  {
    AtScopeEnd store([&] {
      regionTally.Fold();
      StoreSums(regionTally.Totals(), LeafCount, LeafMean, LeafSD);
      StoreHistogram(regionTally.Totals(), RegionHist);
    });
    complete = WalkRows(region, [&](int, const uint8_t* row) {
      TallyRow(regionTally, row, PixelBytes, region.left, region.right);
    });
  }
  if (!complete || LeafCount == 0) {  // a short row, or a region without pixels
    rows_->Close();
    return PassEnds(complete ? Problem(Reason::kNoPixels) : ShortRowProblem());
  }
  FinishClassStatistics(LeafCount, LeafMean, LeafSD);
  rows_->Close();
  return PassEnds({});
}

}  // namespace vrn
