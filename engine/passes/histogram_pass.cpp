// The histogram pass: counts the red, green and blue values of every pixel of
// the region into RegionHist.

#include "engine/passes/pass_support.h"

namespace vrn {

bool LeafAnalysis::BuildHistogram(const std::string& FileName) {
  if (!OpenRows(FileName)) return false;
  PassFileGuard closeOnError(*rows_);
  for (int c = 1; c <= 3; ++c) RegionHist[c].Fill(0);

  const PassRegion region = ClippedRegion();
  LevelTally& regionTally = ThreadLevelTally();
  regionTally.Clear();
  bool complete;
  {
    // The levels counted so far stay in RegionHist, whatever ends the walk.
    AtScopeEnd store([&] {
      regionTally.Fold();
      StoreHistogram(regionTally.Totals(), RegionHist);
    });
    complete = WalkRows(region, [&](int, const uint8_t* row) {
      TallyRow(regionTally, row, PixelBytes, region.left, region.right);
    });
  }
  rows_->Close();
  if (!complete) return PassEnds(ShortRowProblem());
  HistValid = true;
  return PassEnds({});
}

bool LeafAnalysis::BuildChannelHistogram(const std::string& FileName) {
  if (Channel < kChannelRed || Channel > kChannelBlue) throw RangeError();
  if (!OpenRows(FileName)) return false;
  PassFileGuard closeOnError(*rows_);
  for (int c = 1; c <= 3; ++c) RegionHist[c].Fill(0);
  const PassRegion region = ClippedRegion();
  const int n = region.right - region.left + 1;
  const int channelByte = PixelByteOf(Channel);
  ByteLevelTally levels;
  const bool complete = WalkRows(region, [&](int, const uint8_t* row) {
    levels.CountRow(PixelBytes, row + static_cast<std::ptrdiff_t>(region.left) * PixelBytes + channelByte, n);
  });
  levels.StoreInto(RegionHist[Channel]);
  rows_->Close();
  if (!complete) return PassEnds(ShortRowProblem());
  channelHistOf_ = Channel;
  return PassEnds({});
}

}  // namespace vrn
