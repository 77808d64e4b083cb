// The segmentation pass: classifies every pixel of the region as leaf (value in
// channel Channel at most Threshold) or non-leaf, gathers counts, sums and the
// leaf histogram, and marks the picture: Get Area paints non-leaf pixels white,
// Find Edge paints the non-leaf side of every leaf boundary in EdgeColour.

#include <cstring>

#include "engine/pass_support.h"

namespace vrn {

namespace {

// Counts of the non-leaf class are not tallied pixel by pixel: the row sums of
// all pixels minus those of the leaf pixels give the same whole numbers.

// Get Area marks runs of non-leaf pixels. Every byte of the row is first
// compared with the threshold (a loop the compiler vectorises); the walk then
// skips eight pixels of paper at a time by testing only the flags of the
// channel's bytes, and counts each run of leaf pixels as a whole.
template <int Bytes>
void GetAreaPixels(Canvas& canvas, LevelTally& leaf, uint8_t* flags, const uint8_t* row, int y, int left,
                   int right, int channelByte, uint8_t threshold) {
  const uint8_t* first = row + static_cast<std::ptrdiff_t>(left) * Bytes;
  const int n = right - left + 1;
  const std::ptrdiff_t bytes = static_cast<std::ptrdiff_t>(n) * Bytes;
  for (std::ptrdiff_t j = 0; j < bytes; ++j) flags[j] = first[j] <= threshold ? 0xFF : 0;

  // Eight pixels span Bytes words of flags; these masks keep the channel's bytes.
  uint64_t channelMask[Bytes] = {};
  for (int k = 0; k < 8; ++k) {
    const int at = k * Bytes + channelByte;
    channelMask[at / 8] |= uint64_t{0xFF} << (8 * (at % 8));
  }
  auto noLeafInEight = [&](int i) {
    uint64_t any = 0;
    for (int w = 0; w < Bytes; ++w) {
      uint64_t word;
      std::memcpy(&word, flags + static_cast<std::ptrdiff_t>(i) * Bytes + 8 * w, 8);
      any |= word & channelMask[w];
    }
    return any == 0;
  };
  auto isLeaf = [&](int i) { return flags[static_cast<std::ptrdiff_t>(i) * Bytes + channelByte] != 0; };

  int i = 0;
  while (i < n) {
    const int paperFrom = i;
    while (i + 8 <= n && noLeafInEight(i)) i += 8;
    while (i < n && !isLeaf(i)) ++i;
    if (i > paperFrom) canvas.FillSpan(y, left + paperFrom, left + i - 1, kWhite);
    const int leafFrom = i;
    while (i < n && isLeaf(i)) ++i;
    leaf.CountRun<Bytes>(first + static_cast<std::ptrdiff_t>(leafFrom) * Bytes, i - leafFrom);
  }
  leaf.EndRow();
}

// belowNonLeaf[x]: the pixel of column x in the row below was non-leaf (or no
// row has been processed yet).
template <int Bytes>
void FindEdgePixels(Canvas& canvas, LevelTally& leaf, uint8_t* belowNonLeaf, const uint8_t* row, int y,
                    int pictureHeight, int left, int right, int channelByte, uint8_t threshold) {
  const uint8_t* p = row + static_cast<std::ptrdiff_t>(left) * Bytes;
  const uint8_t* leafFrom = p;  // first pixel of the current run of leaf pixels
  bool leftNonLeaf = true;
  for (int x = left; x <= right; ++x, p += Bytes) {
    if (p[channelByte] <= threshold) {
      if (leftNonLeaf) {
        if (x > 0) canvas.SetPixel(x - 1, y, kEdgeColour);
        leftNonLeaf = false;
        leafFrom = p;
      }
      if (belowNonLeaf[x]) {
        if (y < pictureHeight - 1) canvas.SetPixel(x, y + 1, kEdgeColour);
        belowNonLeaf[x] = false;
      }
    } else if (!leftNonLeaf) {
      canvas.SetPixel(x, y, kEdgeColour);
      leftNonLeaf = true;
      belowNonLeaf[x] = true;
      leaf.CountRun<Bytes>(leafFrom, static_cast<int>((p - leafFrom) / Bytes));
    } else if (!belowNonLeaf[x]) {
      canvas.SetPixel(x, y, kEdgeColour);
      belowNonLeaf[x] = true;
    }
  }
  if (!leftNonLeaf) leaf.CountRun<Bytes>(leafFrom, static_cast<int>((p - leafFrom) / Bytes));
  leaf.EndRow();
}

}  // namespace

void LeafAnalysis::FlushSegmentTallies() {
  leafTally_.Fold();
  StoreSums(leafTally_, LeafCount, LeafMean, LeafSD);
  StoreHistogram(leafTally_, LeafHist);
  const auto leafPixels = static_cast<uint64_t>(LeafCount);
  NonLeafCount = static_cast<double>(segmentSums_.pixels - leafPixels);
  for (int c = 1; c <= 3; ++c) {
    const int b = PixelByteOf(c);
    NonLeafMean[c] = static_cast<double>(segmentSums_.sums[b] - leafTally_.Sum(b));
    NonLeafSD[c] = static_cast<double>(segmentSums_.squares[b] - leafTally_.SumOfSquares(b));
  }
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
  std::fill(rowFlags_.begin(), rowFlags_.begin() + width + 1, uint8_t{1});

  SelectThreshold(Channel);

  const PassRegion region = ClippedRegion();
  // A channel outside 1..3 is a range error, as PixelValue gives it; the walk
  // below picks the channel's byte without a check of its own.
  if (Channel < kChannelRed || Channel > kChannelBlue) throw RangeError();
  const int channelByte = PixelByteOf(Channel);
  const int height = PictureHeight();
  leafTally_.Clear();
  segmentSums_.Clear();
  bool complete;
  {
    // Counts and sums of the rows read stay in the record, whatever ends the walk.
    AtScopeEnd store([this] { FlushSegmentTallies(); });
    const uint8_t* row = RowBuffer.data();
    const bool fourBytes = PixelBytes == 4;
    complete = WalkRows(region, [&](int y) {
      if (fourBytes)
        segmentSums_.AddRow<4>(row, region.left, region.right);
      else
        segmentSums_.AddRow<3>(row, region.left, region.right);
      if (FillMode) {
        (fourBytes ? GetAreaPixels<4> : GetAreaPixels<3>)(canvas_, leafTally_, rowFlags_.data(), row, y,
                                                          region.left, region.right, channelByte, Threshold);
      } else {
        (fourBytes ? FindEdgePixels<4> : FindEdgePixels<3>)(canvas_, leafTally_, rowFlags_.data(), row, y,
                                                            height, region.left, region.right, channelByte,
                                                            Threshold);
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
