// The segmentation pass: classifies every pixel of the region as leaf (value in
// channel Channel at most Threshold) or non-leaf, gathers counts, sums and the
// leaf histogram, and marks the picture: Get Area paints non-leaf pixels white,
// Find Edge paints the non-leaf side of every leaf boundary in EdgeColour.

#include "engine/pass_support.h"

namespace vrn {

namespace {

// The lanes of both classes, fetched once per row.
struct ClassLanes {
  uint32_t* lanes[LevelTally::kLanes][3];
  explicit ClassLanes(LevelTally& tally) {
    for (int lane = 0; lane < LevelTally::kLanes; ++lane)
      for (int b = 0; b < 3; ++b) lanes[lane][b] = tally.Lane(lane, b);
  }
  void Count(int lane, const uint8_t* pixel) {
    ++lanes[lane][0][pixel[0]];
    ++lanes[lane][1][pixel[1]];
    ++lanes[lane][2][pixel[2]];
  }
};

template <int Bytes>
void GetAreaPixels(Canvas& canvas, LevelTally& leaf, LevelTally& nonLeaf, const uint8_t* row, int y,
                   int left, int right, int channelByte, uint8_t threshold) {
  ClassLanes leafLanes(leaf);
  ClassLanes nonLeafLanes(nonLeaf);
  const uint8_t* p = row + static_cast<std::ptrdiff_t>(left) * Bytes;
  int whiteFrom = -1;  // first column of the current run of non-leaf pixels
  int lane = 0;
  for (int x = left; x <= right; ++x, p += Bytes, lane = (lane + 1) & (LevelTally::kLanes - 1)) {
    if (p[channelByte] <= threshold) {
      leafLanes.Count(lane, p);
      if (whiteFrom >= 0) {
        canvas.FillSpan(y, whiteFrom, x - 1, kWhite);
        whiteFrom = -1;
      }
    } else {
      nonLeafLanes.Count(lane, p);
      if (whiteFrom < 0) whiteFrom = x;
    }
  }
  if (whiteFrom >= 0) canvas.FillSpan(y, whiteFrom, right, kWhite);
  leaf.EndRow();
  nonLeaf.EndRow();
}

// belowNonLeaf[x]: the pixel of column x in the row below was non-leaf (or no
// row has been processed yet).
template <int Bytes>
void FindEdgePixels(Canvas& canvas, LevelTally& leaf, LevelTally& nonLeaf, uint8_t* belowNonLeaf,
                    const uint8_t* row, int y, int pictureHeight, int left, int right, int channelByte,
                    uint8_t threshold) {
  ClassLanes leafLanes(leaf);
  ClassLanes nonLeafLanes(nonLeaf);
  const uint8_t* p = row + static_cast<std::ptrdiff_t>(left) * Bytes;
  bool leftNonLeaf = true;
  int lane = 0;
  for (int x = left; x <= right; ++x, p += Bytes, lane = (lane + 1) & (LevelTally::kLanes - 1)) {
    if (p[channelByte] <= threshold) {
      leafLanes.Count(lane, p);
      if (leftNonLeaf) {
        if (x > 0) canvas.SetPixel(x - 1, y, kEdgeColour);
        leftNonLeaf = false;
      }
      if (belowNonLeaf[x]) {
        if (y < pictureHeight - 1) canvas.SetPixel(x, y + 1, kEdgeColour);
        belowNonLeaf[x] = false;
      }
    } else {
      nonLeafLanes.Count(lane, p);
      if (!leftNonLeaf) {
        canvas.SetPixel(x, y, kEdgeColour);
        leftNonLeaf = true;
        belowNonLeaf[x] = true;
      } else if (!belowNonLeaf[x]) {
        canvas.SetPixel(x, y, kEdgeColour);
        belowNonLeaf[x] = true;
      }
    }
  }
  leaf.EndRow();
  nonLeaf.EndRow();
}

}  // namespace

void LeafAnalysis::FlushSegmentTallies() {
  leafTally_.Fold();
  nonLeafTally_.Fold();
  StoreSums(leafTally_, LeafCount, LeafMean, LeafSD);
  StoreSums(nonLeafTally_, NonLeafCount, NonLeafMean, NonLeafSD);
  StoreHistogram(leafTally_, LeafHist);
}

bool LeafAnalysis::Segment(const std::string& FileName) {
  if (!HistValid && !BuildHistogram(FileName)) return false;
  LeafCount = 0;
  NonLeafCount = 0;
  if (!OpenBitmap(FileName)) return false;
  PassFileGuard closeOnError(BmpFile);
  ClearStatistics();
  for (int c = 1; c <= 3; ++c) LeafHist[c].Fill(0);
  const int width = PictureWidth();
  std::fill(belowNonLeaf_.begin(), belowNonLeaf_.begin() + width + 1, uint8_t{1});

  SelectThreshold(Channel);

  const PassRegion region = ClippedRegion();
  // A channel outside 1..3 is a range error, as PixelValue gives it; the walk
  // below picks the channel's byte without a check of its own.
  if (Channel < kChannelRed || Channel > kChannelBlue) throw RangeError();
  const int channelByte = PixelByteOf(Channel);
  const int height = PictureHeight();
  leafTally_.Clear();
  nonLeafTally_.Clear();
  bool complete;
  {
    // Counts and sums of the rows read stay in the record, whatever ends the walk.
    AtScopeEnd store([this] { FlushSegmentTallies(); });
    const uint8_t* row = RowBuffer.data();
    const bool fourBytes = PixelBytes == 4;
    complete = WalkRows(region, [&](int y) {
      if (FillMode) {
        (fourBytes ? GetAreaPixels<4> : GetAreaPixels<3>)(canvas_, leafTally_, nonLeafTally_, row, y, region.left,
                                                          region.right, channelByte, Threshold);
      } else {
        (fourBytes ? FindEdgePixels<4> : FindEdgePixels<3>)(canvas_, leafTally_, nonLeafTally_,
                                                            belowNonLeaf_.data(), row, y, height, region.left,
                                                            region.right, channelByte, Threshold);
      }
    });
  }
  BmpFile.Close();
  if (!complete) return false;
  if (LeafCount * NonLeafCount == 0) return false;

  FinishClassStatistics(LeafCount, LeafMean, LeafSD);
  FinishClassStatistics(NonLeafCount, NonLeafMean, NonLeafSD);
  if (HasSelection) canvas_.InvertRectangle(SelLeft + 1, SelTop + 1, SelRight - 1, SelBottom - 1);
  HasSelection = false;
  return true;
}

}  // namespace vrn
