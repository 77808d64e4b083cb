#pragma once
// Helpers shared by the passes (internal to the engine).

#include "engine/bitmap_file.h"
#include "engine/errors.h"
#include "engine/leaf_analysis.h"

namespace vrn {

// Closes the bitmap file when a pass is abandoned by a run-time error; the
// normal end of a pass closes it explicitly, so that a failing close is reported.
class PassFileGuard {
 public:
  explicit PassFileGuard(BitmapFile& file) : file_(file) {}
  ~PassFileGuard() {
    if (!file_.IsOpen()) return;
    try {
      file_.Close();
    } catch (const RunTimeError&) {
      // Already unwinding from another error: that one is reported.
    }
  }
  PassFileGuard(const PassFileGuard&) = delete;
  PassFileGuard& operator=(const PassFileGuard&) = delete;

 private:
  BitmapFile& file_;
};

// Runs `action` when the scope ends, however it ends.
template <typename Action>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(Action action) : action_(action) {}
  ~AtScopeEnd() { action_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  Action action_;
};

// Counts the three values of pixels left..right of a stored row into `tally`,
// consecutive pixels in different lanes.
template <int Bytes>
void TallyPixels(LevelTally& tally, const uint8_t* row, int left, int right) {
  uint32_t* lanes[LevelTally::kLanes][3];
  for (int lane = 0; lane < LevelTally::kLanes; ++lane)
    for (int b = 0; b < 3; ++b) lanes[lane][b] = tally.Lane(lane, b);
  const uint8_t* p = row + static_cast<std::ptrdiff_t>(left) * Bytes;
  int x = left;
  for (; x + LevelTally::kLanes - 1 <= right; x += LevelTally::kLanes, p += LevelTally::kLanes * Bytes) {
    for (int lane = 0; lane < LevelTally::kLanes; ++lane) {
      const uint8_t* q = p + lane * Bytes;
      ++lanes[lane][0][q[0]];
      ++lanes[lane][1][q[1]];
      ++lanes[lane][2][q[2]];
    }
  }
  for (; x <= right; ++x, p += Bytes) {
    ++lanes[0][0][p[0]];
    ++lanes[0][1][p[1]];
    ++lanes[0][2][p[2]];
  }
  tally.EndRow();
}

inline void TallyRow(LevelTally& tally, const uint8_t* row, int pixelBytes, int left, int right) {
  if (pixelBytes == 4)
    TallyPixels<4>(tally, row, left, right);
  else
    TallyPixels<3>(tally, row, left, right);
}

// Stores a folded tally into a record histogram (all three channels).
inline void StoreHistogram(const LevelTally& tally, ChannelHistogram& histogram) {
  for (int c = 1; c <= 3; ++c) {
    double* cells = histogram[c].data();
    for (int v = 0; v < 256; ++v) cells[v] = static_cast<double>(tally.Count(PixelByteOf(c), v));
  }
}

// Stores count, sums and sums of squares of a folded tally into the record's
// accumulators, as a pass that summed pixel by pixel would have left them.
inline void StoreSums(const LevelTally& tally, double& count, ChannelValues& sums, ChannelValues& squares) {
  count = static_cast<double>(tally.Pixels());
  for (int c = 1; c <= 3; ++c) {
    sums[c] = static_cast<double>(tally.Sum(PixelByteOf(c)));
    squares[c] = static_cast<double>(tally.SumOfSquares(PixelByteOf(c)));
  }
}

// Turns the accumulators of one class into its means and population standard
// deviations: each deviation from the sums before the mean replaces the sum.
inline void FinishClassStatistics(double count, ChannelValues& sums, ChannelValues& squares) {
  const long double n = count;
  for (int c = 1; c <= 3; ++c) {
    const long double s = sums[c];
    squares[c] = static_cast<double>(SquareRoot(Divide(squares[c] - Divide(s * s, n), n)));
    sums[c] = static_cast<double>(Divide(s, n));
  }
}

// The row walk of every pass: the rows of the clipped region from its bottom
// row up to its top row, each read whole into RowBuffer; `action(y)` runs for
// each row that holds columns of the region. False at the first short row.
template <typename RowAction>
bool LeafAnalysis::WalkRows(const PassRegion& region, RowAction&& action) {
  if (!region.HasRows()) return true;
  SeekRow();
  for (int y = region.bottom; y >= region.top; --y) {
    if (!ReadRow(y)) return false;
    if (region.HasColumns()) action(y);
  }
  return true;
}

}  // namespace vrn
