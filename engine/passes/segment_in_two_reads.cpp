// Segmentation without marks in two reads of rows that cost little to read
// again, each doing as little as it needs: the first counts only the
// threshold channel's levels, which is all the threshold needs; the second
// classifies each pixel, sums all pixels and the leaf pixels with vector
// instructions, and hands each row's leaf bits on to be labelled. Neither
// counts a level pair or a level of the other channels, which is what costs
// a pass most.

#include <algorithm>
#include <utility>

#include "engine/passes/channel_plane.h"
#include "engine/passes/pass_support.h"
#include "engine/passes/row_scan.h"

namespace vrn {


bool LeafAnalysis::SegmentInTwoReads(const std::string& FileName) {
  if (Channel < kChannelRed || Channel > kChannelBlue) throw RangeError();
  const PassRegion region = ClippedRegion();
  const int n = region.right - region.left + 1;
  // Without leaves to hand pixels on to, the rows may come as they are held
  // (red first in a picture in memory): each channel is read at its byte.
  rows_->HandRowsAsHeld(LeafRows == nullptr);
  const AtScopeEnd handBack([&] { rows_->HandRowsAsHeld(false); });
  const bool redFirst = rows_->RedFirst();
  const auto byteOf = [&](int channel) { return redFirst ? channel - 1 : PixelByteOf(channel); };
  const int channelByte = byteOf(Channel);
  const auto firstOf = [&](const uint8_t* row) { return row + static_cast<std::ptrdiff_t>(region.left) * PixelBytes; };

  if (!OpenRows(FileName)) return false;
  {
    PassFileGuard closeOnError(*rows_);
    for (int c = 1; c <= 3; ++c) RegionHist[c].Fill(0);
    ByteLevelTally levels;
    int kept = 0;
    const bool complete = WalkRows(region, [&](int, const uint8_t* row) {
      if (PixelBytes == 4)
        levels.CountRow<4>(firstOf(row) + channelByte, n);
      else
        levels.CountRow<3>(firstOf(row) + channelByte, n);
      if (keyPlane_ != nullptr) keyPlane_->KeepRow(kept++, firstOf(row), PixelBytes);
    });
    levels.StoreInto(RegionHist[Channel]);
    rows_->Close();
    if (!complete) return PassEnds(ShortRowProblem());
  }
  // RegionHist holds the threshold channel's levels only.
  HistValid = false;

  ClearClassesAndSelectThreshold();

  PixelSums all;
  PixelSums leaf;
  uint64_t* bits = leafBits_.data();
  const auto classify = [&](int y, const uint8_t* first, int pixelBytes) {
    ScanRowWithLeaves(pixelBytes, first, n, channelByte, Threshold, all, leaf, bits);
    if (LeafRows != nullptr) LeafRows->AddRow(y, bits, {first, pixelBytes});
  };
  if (keyPlane_ != nullptr) {
    // The second read is of the pixels the first one kept.
    const bool upward = rows_->UpwardRows();
    const int rows = region.bottom - region.top + 1;
    for (int index = 0; index < rows; ++index)
      classify(upward ? region.bottom - index : region.top + index, keyPlane_->Row(index), 3);
  } else {
    if (!OpenRows(FileName)) return false;
    PassFileGuard closeOnError(*rows_);
    const bool complete = WalkRows(region, [&](int y, const uint8_t* row) { classify(y, firstOf(row), PixelBytes); });
    rows_->Close();
    if (!complete) return PassEnds(ShortRowProblem());
  }
  // RowBuffer holds the last row as blue, green, red, as every pass leaves it.
  if (redFirst)
    for (int32_t i = 0; i + 2 < RowBytes; i += 3) std::swap(RowBuffer[i], RowBuffer[i + 2]);

  LeafCount = static_cast<double>(leaf.pixels);
  NonLeafCount = static_cast<double>(all.pixels - leaf.pixels);
  for (int c = 1; c <= 3; ++c) {
    const int b = byteOf(c);
    LeafMean[c] = static_cast<double>(leaf.sums[b]);
    LeafSD[c] = static_cast<double>(leaf.squares[b]);
    NonLeafMean[c] = static_cast<double>(all.sums[b] - leaf.sums[b]);
    NonLeafSD[c] = static_cast<double>(all.squares[b] - leaf.squares[b]);
  }
  return FinishSegment();
}

}  // namespace vrn
