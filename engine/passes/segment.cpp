// The segmentation pass: classifies every pixel of the region as leaf (value in
// channel Channel at most Threshold) or non-leaf, gathers counts, sums and the
// leaf histogram, and marks the picture: Get Area paints non-leaf pixels white,
// Find Edge paints the non-leaf side of every leaf boundary in EdgeColour.

#include <algorithm>
#include <bit>
#include <utility>

#include "engine/base/leaf_row_sink.h"
#include "engine/passes/pass_support.h"
#include "engine/passes/row_scan.h"

namespace vrn {

namespace {

// Counts of the non-leaf class are not tallied pixel by pixel: the row sums of
// all pixels minus those of the leaf pixels give the same whole numbers.

// Counts each run of leaf pixels of the row as a whole and ends the row.
template <int Bytes>
void CountLeafRuns(LevelTally& leaf, const uint64_t* leafBits, const uint8_t* first, int n) {
  for (int i = NextPixel(leafBits, 0, n, true); i < n;) {
    const int paperFrom = NextPixel(leafBits, i, n, false);
    leaf.CountRun<Bytes>(first + static_cast<std::ptrdiff_t>(i) * Bytes, paperFrom - i);
    i = NextPixel(leafBits, paperFrom, n, true);
  }
  leaf.EndRow();
}

// Get Area counts the row's leaf pixels, then paints each run of non-leaf
// pixels white. Counting first lets the counts go ahead while the stores of
// the painting are still on their way to memory.
template <int Bytes>
void GetAreaPixels(Canvas& canvas, LevelTally& leaf, const uint64_t* leafBits, const uint8_t* row, int y,
                   int left, int right) {
  const int n = right - left + 1;
  CountLeafRuns<Bytes>(leaf, leafBits, row + static_cast<std::ptrdiff_t>(left) * Bytes, n);
  for (int i = NextPixel(leafBits, 0, n, false); i < n;) {
    const int leafFrom = NextPixel(leafBits, i, n, true);
    canvas.FillSpan(y, left + i, left + leafFrom - 1, kWhite);
    i = NextPixel(leafBits, leafFrom, n, false);
  }
}

// Calls mark(k) for each set bit k of `bits`.
template <typename Mark>
void ForEachBit(uint64_t bits, Mark mark) {
  for (; bits != 0; bits &= bits - 1) mark(std::countr_zero(bits));
}

// Find Edge marks of row y, 64 pixels at a time:
// - a non-leaf pixel of the region whose left or lower neighbour is a leaf
//   pixel of the region;
// - the pixel left of a leaf pixel whose left neighbour is no leaf pixel of
//   the region (so the column left of the region too);
// - the pixel below a leaf pixel whose lower neighbour is no leaf pixel of the
//   region (so the row below the region too).
// belowNonLeaf: one bit per pixel of the region's width, set where the pixel
// of the row below was non-leaf, or no row has been read yet; left holding
// the non-leaf bits of row y.
void MarkEdges(Canvas& canvas, uint64_t* belowNonLeaf, const uint64_t* leafBits, int y, int pictureHeight,
               int left, int right) {
  const int n = right - left + 1;
  const int words = (n + 63) / 64;
  const bool rowBelow = y < pictureHeight - 1;
  uint64_t carry = 0;  // leaf bit of the pixel left of the word
  for (int w = 0; w < words; ++w) {
    const uint64_t inRegion = w == words - 1 && n % 64 != 0 ? (uint64_t{1} << (n % 64)) - 1 : ~uint64_t{0};
    const uint64_t isLeaf = leafBits[w];
    const uint64_t leftLeaf = (isLeaf << 1) | carry;
    carry = isLeaf >> 63;
    const uint64_t below = belowNonLeaf[w];
    const int x0 = left + 64 * w;
    ForEachBit(~isLeaf & (leftLeaf | ~below) & inRegion, [&](int k) { canvas.SetPixel(x0 + k, y, kEdgeColour); });
    ForEachBit(isLeaf & ~leftLeaf, [&](int k) {
      if (x0 + k > 0) canvas.SetPixel(x0 + k - 1, y, kEdgeColour);
    });
    if (rowBelow) ForEachBit(isLeaf & below, [&](int k) { canvas.SetPixel(x0 + k, y + 1, kEdgeColour); });
    belowNonLeaf[w] = ~isLeaf;
  }
}

// Find Edge on rows read from the bottom up: the row below is known, so the
// row is counted and marked at once.
template <int Bytes>
void FindEdgePixels(Canvas& canvas, LevelTally& leaf, uint64_t* belowNonLeaf, const uint64_t* leafBits,
                    const uint8_t* row, int y, int pictureHeight, int left, int right) {
  const int n = right - left + 1;
  CountLeafRuns<Bytes>(leaf, leafBits, row + static_cast<std::ptrdiff_t>(left) * Bytes, n);
  MarkEdges(canvas, belowNonLeaf, leafBits, y, pictureHeight, left, right);
}

}  // namespace

void LeafAnalysis::FlushSegmentTallies(LevelTally& leafTally) {
  leafTally.Fold();
  const LevelTotals& leaf = leafTally.Totals();
  StoreSums(leaf, LeafCount, LeafMean, LeafSD);
  StoreHistogram(leaf, LeafHist);
  const auto leafPixels = static_cast<uint64_t>(LeafCount);
  NonLeafCount = static_cast<double>(segmentSums_.pixels - leafPixels);
  for (int c = 1; c <= 3; ++c) {
    const int b = PixelByteOf(c);
    NonLeafMean[c] = static_cast<double>(segmentSums_.sums[b] - leaf.Sum(b));
    NonLeafSD[c] = static_cast<double>(segmentSums_.squares[b] - leaf.SumOfSquares(b));
  }
}

bool LeafAnalysis::Segment(const std::string& FileName) {
  if (!HistValid && channelHistOf_ != Channel && !BuildHistogram(FileName)) return false;
  LeafCount = 0;
  NonLeafCount = 0;
  if (!OpenRows(FileName)) return false;
  PassFileGuard closeOnError(*rows_);
  ClearStatistics();
  for (int c = 1; c <= 3; ++c) LeafHist[c].Fill(0);
  std::fill(belowNonLeaf_.begin(), belowNonLeaf_.end(), ~uint64_t{0});

  SelectThreshold(Channel);

  const PassRegion region = ClippedRegion();
  // A channel outside 1..3 is a range error, as PixelValue gives it; the walk
  // below picks the channel's byte without a check of its own.
  if (Channel < kChannelRed || Channel > kChannelBlue) throw RangeError();
  const int channelByte = PixelByteOf(Channel);
  const int height = PictureHeight();
  LevelTally& leafTally = ThreadLevelTally();
  leafTally.Clear();
  segmentSums_.Clear();
  bool complete;
  {
    // Counts and sums of the rows read stay in the record, whatever ends the walk.
    AtScopeEnd store([&] { FlushSegmentTallies(leafTally); });
    const bool fourBytes = PixelBytes == 4;
    const bool upward = rows_->UpwardRows();
    const int n = region.right - region.left + 1;
    const std::size_t words = static_cast<std::size_t>(std::max(n, 0) + 63) / 64;
    uint64_t* leafBits = leafBits_.data();
    uint64_t* aboveBits = aboveLeafBits_.data();
    complete = WalkRows(region, [&](int y, const uint8_t* row) {
      ScanRow(PixelBytes, row + static_cast<std::ptrdiff_t>(region.left) * PixelBytes, n, channelByte, Threshold,
              segmentSums_, leafBits);
      if (LeafRows != nullptr)
        LeafRows->AddRow(y, leafBits, {row + static_cast<std::ptrdiff_t>(region.left) * PixelBytes, PixelBytes});
      if (FillMode) {
        (fourBytes ? GetAreaPixels<4> : GetAreaPixels<3>)(canvas_, leafTally, leafBits, row, y, region.left,
                                                          region.right);
      } else if (upward) {
        (fourBytes ? FindEdgePixels<4> : FindEdgePixels<3>)(canvas_, leafTally, belowNonLeaf_.data(), leafBits,
                                                            row, y, height, region.left, region.right);
      } else {
        // Rows read top-down: the row above is marked now that its lower
        // neighbour is known; the region's bottom row after the walk.
        CountLeafRuns<3>(leafTally, leafBits, row + static_cast<std::ptrdiff_t>(region.left) * 3, n);
        if (y > region.top) {
          for (std::size_t w = 0; w < words; ++w) belowNonLeaf_[w] = ~leafBits[w];
          MarkEdges(canvas_, belowNonLeaf_.data(), aboveBits, y - 1, height, region.left, region.right);
        }
        std::swap(leafBits, aboveBits);
      }
    });
    if (complete && !FillMode && !upward && region.HasRows() && region.HasColumns()) {
      std::fill(belowNonLeaf_.begin(), belowNonLeaf_.end(), ~uint64_t{0});
      MarkEdges(canvas_, belowNonLeaf_.data(), aboveBits, region.bottom, height, region.left, region.right);
    }
  }
  rows_->Close();
  if (!complete) return PassEnds(ShortRowProblem());
  return FinishSegment();
}

bool LeafAnalysis::FinishSegment() {
  if (LeafCount * NonLeafCount == 0)
    return PassEnds({Reason::kClassEmpty, LeafCount > 0 && NonLeafCount == 0   ? "every pixel of the selection is leaf"
                                          : LeafCount == 0 && NonLeafCount > 0 ? "no pixel of the selection is leaf"
                                                                               : "the selection covers no pixel of the picture"});

  LeafSums = {LeafCount, LeafMean, LeafSD};
  NonLeafSums = {NonLeafCount, NonLeafMean, NonLeafSD};
  FinishClassStatistics(LeafCount, LeafMean, LeafSD);
  FinishClassStatistics(NonLeafCount, NonLeafMean, NonLeafSD);
  if (HasSelection) canvas_.InvertRectangle(SelLeft + 1, SelTop + 1, SelRight - 1, SelBottom - 1);
  HasSelection = false;
  return PassEnds({});
}

}  // namespace vrn
