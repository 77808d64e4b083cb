// Segmentation without marks in one read of the rows: the level pairs of the
// threshold channel with each other channel give the histogram, and once the
// threshold is chosen from it, the figures of both classes; the leaves come
// from the threshold channel's bytes, or the pixels, when the read keeps them.

#include "engine/passes/channel_pair_tally.h"
#include "engine/passes/channel_plane.h"
#include "engine/passes/pass_support.h"

namespace vrn {

bool LeafAnalysis::SegmentUnmarked(const std::string& FileName) {
  if (Channel < kChannelRed || Channel > kChannelBlue) throw RangeError();
  if (!OpenRows(FileName)) return false;
  PassFileGuard closeOnError(*rows_);
  for (int c = 1; c <= 3; ++c) RegionHist[c].Fill(0);

  // One tally a thread, kept from file to file: its two megabytes are
  // allocated and brought into memory once, not for every picture of a batch.
  thread_local ChannelPairTally pairs;
  pairs.Clear(PixelBytes, PixelByteOf(Channel));
  const PassRegion region = ClippedRegion();
  const int n = region.right - region.left + 1;
  bool complete;
  LevelTotals all;
  {
    // The levels counted so far stay in RegionHist, whatever ends the walk.
    AtScopeEnd store([&] {
      pairs.Fold();
      all = pairs.LevelsAtOrBelow(255);
      StoreHistogram(all, RegionHist);
    });
    int kept = 0;
    complete = WalkRows(region, [&](int, const uint8_t* row) {
      const uint8_t* first = row + static_cast<std::ptrdiff_t>(region.left) * PixelBytes;
      if (keyPlane_ == nullptr) {
        pairs.CountRow(first, n);
      } else if (keyPlane_->WholePixels()) {
        pairs.CountRow(first, n);
        keyPlane_->KeepRow(kept++, first, PixelBytes);
      } else {
        pairs.CountRowKeeping(first, n, keyPlane_->Row(kept++));
      }
    });
  }
  rows_->Close();
  if (!complete) return PassEnds(ShortRowProblem());
  HistValid = true;

  ClearClassesAndSelectThreshold();

  const LevelTotals leaf = pairs.LevelsAtOrBelow(Threshold);
  StoreSums(leaf, LeafCount, LeafMean, LeafSD);
  StoreHistogram(leaf, LeafHist);
  NonLeafCount = static_cast<double>(all.Pixels() - leaf.Pixels());
  for (int c = 1; c <= 3; ++c) {
    const int b = PixelByteOf(c);
    NonLeafMean[c] = static_cast<double>(all.Sum(b) - leaf.Sum(b));
    NonLeafSD[c] = static_cast<double>(all.SumOfSquares(b) - leaf.SumOfSquares(b));
  }
  if (keyPlane_ != nullptr && LeafRows != nullptr) {
    const bool upward = rows_->UpwardRows();
    keyPlane_->HandLeafRows(upward ? region.bottom : region.top, upward ? -1 : 1, Threshold, PixelByteOf(Channel),
                            *LeafRows);
  }
  return FinishSegment();
}

bool LeafAnalysis::SegmentKeeping(const std::string& FileName, ChannelPlane& plane) {
  const PassRegion region = ClippedRegion();
  if (!region.HasRows() || !region.HasColumns() || !plane.Hold(region.right - region.left + 1, region.bottom - region.top + 1))
    return SegmentRereadable(FileName);
  keyPlane_ = &plane;
  AtScopeEnd forget([this] { keyPlane_ = nullptr; });
  // Kept pixels are cheap to read again: the first read counts the
  // threshold channel's levels alone, not level pairs.
  if (plane.WholePixels()) return SegmentRereadable(FileName);
  return SegmentUnmarked(FileName);
}

}  // namespace vrn
