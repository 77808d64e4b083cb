// Segmentation without marks on rows that cost little to read again. A
// glance at a few rows foretells the threshold within a bracket of levels;
// the first read then counts the threshold channel's levels and, by the
// bracket, sums the pixels that are leaves or not whatever the threshold
// within it, and sums those between its ends by level; the leaves are
// labelled in it at the glanced threshold. When the threshold chosen from
// the whole histogram lies in the bracket, that one read gives every figure,
// and its leaves stand unless a pixel lies between the two thresholds, when
// a second read hands fresh leaves their bits. Otherwise the second read
// classifies each pixel and sums the classes.

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/passes/channel_plane.h"
#include "engine/passes/pass_support.h"
#include "engine/passes/row_scan.h"

namespace vrn {

namespace {

// Rows glanced at to foretell the threshold; a region of fewer than
// kGlanceRows * kRowsAGlancedRow rows is read twice instead.
constexpr int kGlanceRows = 64;
constexpr int kRowsAGlancedRow = 4;
// The bracket holds at most 1 / kBetweenShare of the glanced pixels between its ends.
constexpr uint64_t kBetweenShare = 64;

// The threshold channel's own sums, from its level counts.
void AddChannelSums(const LevelCounts& levels, int last, int channelByte, PixelSums& sums) {
  for (int v = 0; v <= last; ++v) {
    const auto count = static_cast<uint64_t>(levels[v]);
    sums.sums[channelByte] += count * static_cast<uint64_t>(v);
    sums.squares[channelByte] += count * static_cast<uint64_t>(v * v);
  }
}

// True when no pixel lies at a level above the lower of a and b, at most the higher.
bool NoLevelBetween(const LevelCounts& levels, uint8_t a, uint8_t b) {
  for (int v = std::min(a, b) + 1; v <= std::max(a, b); ++v)
    if (levels[v] > 0) return false;
  return true;
}

}  // namespace

std::optional<LeafAnalysis::ThresholdBracket> LeafAnalysis::BracketThreshold(const PassRegion& region, int channelByte) {
  if (PixelBytes != 3 || !HasAvx2() || LeftOutLevels != nullptr || keyPlane_ != nullptr) return std::nullopt;
  const int rows = region.bottom - region.top + 1;
  if (!region.HasColumns() || rows < kGlanceRows * kRowsAGlancedRow) return std::nullopt;
  const int n = region.right - region.left + 1;
  ByteLevelTally tally;
  for (int k = 0; k < kGlanceRows; ++k) {
    const int y = region.top + static_cast<int>(int64_t{2 * k + 1} * rows / (2 * kGlanceRows));
    const uint8_t* row = rows_->RowApart(y);
    if (row == nullptr) return std::nullopt;
    tally.CountRow<3>(row + static_cast<std::ptrdiff_t>(region.left) * 3 + channelByte, n);
  }
  LevelCounts glanced;
  tally.StoreInto(glanced);

  // The glanced rows' threshold, chosen as the region's will be.
  const LevelCounts held = RegionHist[Channel];
  const uint8_t heldThreshold = Threshold;
  const AtScopeEnd restore([&] {
    RegionHist[Channel] = held;
    Threshold = heldThreshold;
  });
  RegionHist[Channel] = glanced;
  try {
    SelectThreshold(Channel);
  } catch (const RunTimeError&) {
    return std::nullopt;
  }
  // Widened a level at a time on the side with fewer pixels there.
  int lowest = Threshold;
  int highest = Threshold;
  double left = static_cast<double>(kGlanceRows) * n / kBetweenShare;
  for (;;) {
    const double down = lowest > 0 ? glanced[lowest] : left + 1;
    const double up = highest < 255 ? glanced[highest + 1] : left + 1;
    const double cost = std::min(down, up);
    if (cost > left) break;
    left -= cost;
    if (down <= up)
      --lowest;
    else
      ++highest;
  }
  return ThresholdBracket{Threshold, static_cast<uint8_t>(lowest), static_cast<uint8_t>(highest)};
}

bool LeafAnalysis::SegmentRereadable(const std::string& FileName) {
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
  uint64_t* bits = leafBits_.data();
  std::optional<BracketedSums> bracket;
  // The leaves are labelled in the first read, at the glanced threshold.
  std::optional<uint8_t> foretold;
  {
    PassFileGuard closeOnError(*rows_);
    if (const auto glance = BracketThreshold(region, channelByte)) {
      bracket.emplace(channelByte, glance->lowest, glance->highest);
      if (LeafRows != nullptr && RestartLeafRows) foretold = glance->glanced;
    }
    for (int c = 1; c <= 3; ++c) RegionHist[c].Fill(0);
    ByteLevelTally levels;
    int kept = 0;
    const bool complete = WalkRows(region, [&](int y, const uint8_t* row) {
      levels.CountRow(PixelBytes, firstOf(row) + channelByte, n);
      if (bracket) ScanRowBracketed(firstOf(row), n, *bracket, foretold.value_or(0), foretold ? bits : nullptr);
      if (foretold) LeafRows->AddRow(y, bits, {firstOf(row), PixelBytes});
      if (keyPlane_ != nullptr) keyPlane_->KeepRow(kept++, firstOf(row), PixelBytes);
    });
    levels.StoreInto(RegionHist[Channel]);
    rows_->Close();
    if (!complete) return PassEnds(ShortRowProblem());
  }
  // RegionHist holds the threshold channel's levels only.
  HistValid = false;

  ClearClassesAndSelectThreshold();

  // The first read's leaves stand when its threshold classifies every pixel
  // as the chosen one does; else the rows go to a fresh sink in a second read.
  const bool labelled = foretold && NoLevelBetween(RegionHist[Channel], *foretold, Threshold);
  if (foretold && !labelled) LeafRows = RestartLeafRows();
  LeafRowSink* const secondRows = labelled ? nullptr : LeafRows;

  PixelSums all;
  PixelSums leaf;
  if (bracket && bracket->lowest <= Threshold && Threshold <= bracket->highest) {
    all = bracket->all;
    leaf = bracket->LeavesAt(Threshold);
    for (int v = 0; v <= 255; ++v) all.pixels += static_cast<uint64_t>(RegionHist[Channel][v]);
    AddChannelSums(RegionHist[Channel], 255, channelByte, all);
    AddChannelSums(RegionHist[Channel], Threshold, channelByte, leaf);
    if (secondRows != nullptr) {
      if (!OpenRows(FileName)) return false;
      PassFileGuard closeOnError(*rows_);
      const bool complete = WalkRows(region, [&](int y, const uint8_t* row) {
        LeafBitsOfRow(PixelBytes, firstOf(row), n, channelByte, Threshold, bits);
        secondRows->AddRow(y, bits, {firstOf(row), PixelBytes});
      });
      rows_->Close();
      if (!complete) return PassEnds(ShortRowProblem());
    }
  } else {
    const auto classify = [&](int y, const uint8_t* first, int pixelBytes) {
      ScanRowWithLeaves(pixelBytes, first, n, channelByte, Threshold, all, leaf, bits);
      if (secondRows != nullptr) secondRows->AddRow(y, bits, {first, pixelBytes});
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
