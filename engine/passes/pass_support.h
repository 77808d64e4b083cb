#pragma once
// Helpers shared by the passes (internal to the engine).

#include <cstring>

#include "engine/base/file_reader.h"
#include "engine/base/errors.h"
#include "engine/passes/leaf_analysis.h"

namespace vrn {

// Closes the picture's row source when a pass is abandoned by a run-time
// error; the normal end of a pass closes it explicitly, so that a failing
// close is reported.
class PassFileGuard {
 public:
  explicit PassFileGuard(RowSource& rows) : rows_(rows) {}
  ~PassFileGuard() {
    try {
      rows_.Close();
    } catch (const RunTimeError&) {
      // Already unwinding from another error: that one is reported.
    }
  }
  PassFileGuard(const PassFileGuard&) = delete;
  PassFileGuard& operator=(const PassFileGuard&) = delete;

 private:
  RowSource& rows_;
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

// The level tally of the passes run on this thread, kept from picture to
// picture: its tables are mapped and brought into memory once a thread, not
// for each picture of a batch. A pass empties it first and is done with it
// before the next pass starts.
inline LevelTally& ThreadLevelTally() {
  thread_local LevelTally tally;
  return tally;
}

// Counts the pixels left..right of a stored row into `tally` and ends the row.
inline void TallyRow(LevelTally& tally, const uint8_t* row, int pixelBytes, int left, int right) {
  const uint8_t* first = row + static_cast<std::ptrdiff_t>(left) * pixelBytes;
  if (pixelBytes == 4)
    tally.CountRun<4>(first, right - left + 1);
  else
    tally.CountRun<3>(first, right - left + 1);
  tally.EndRow();
}

// The level counts of one stored byte of each pixel. Neighbours count into
// tables of their own, so that a run of one level does not wait on its own
// counter.
class ByteLevelTally {
 public:
  template <int Bytes>
  void CountRow(const uint8_t* first, int pixels) {
    const uint8_t* p = first;
    int i = 0;
    for (; i + 4 <= pixels; i += 4, p += 4 * Bytes) {
      ++counts_[0][p[0]];
      ++counts_[1][p[Bytes]];
      ++counts_[2][p[2 * Bytes]];
      ++counts_[3][p[3 * Bytes]];
    }
    for (; i < pixels; ++i, p += Bytes) ++counts_[0][p[0]];
  }

  // CountRow for a row of `pixelBytes` bytes a pixel, 3 or 4.
  void CountRow(int pixelBytes, const uint8_t* first, int pixels) {
    if (pixelBytes == 4)
      CountRow<4>(first, pixels);
    else
      CountRow<3>(first, pixels);
  }

  void StoreInto(LevelCounts& levels) const {
    for (int v = 0; v < 256; ++v)
      levels[v] = static_cast<double>(counts_[0][v] + counts_[1][v] + counts_[2][v] + counts_[3][v]);
  }

 private:
  uint64_t counts_[4][256] = {};
};

// Stores level counts into a record histogram (all three channels).
inline void StoreHistogram(const LevelTotals& tally, ChannelHistogram& histogram) {
  for (int c = 1; c <= 3; ++c) {
    double* cells = histogram[c].data();
    for (int v = 0; v < 256; ++v) cells[v] = static_cast<double>(tally.Count(PixelByteOf(c), v));
  }
}

// Stores count, sums and sums of squares of level counts into the record's
// accumulators, as a pass that summed pixel by pixel would have left them.
inline void StoreSums(const LevelTotals& tally, double& count, ChannelValues& sums, ChannelValues& squares) {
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

// The row walk of every pass: the rows of the clipped region, each read
// whole, from its bottom row up to its top row (a bitmap), or from its top
// row down (the row sources of other formats, which decode in stored order);
// `action(y, row)` runs for each row that holds columns of the region, `row`
// pointing at its stored bytes. False at the first short row. Rows are used
// where the read put them; at the end RowBuffer holds the last row read, as
// it would had each row been read into it.
template <typename RowAction>
bool LeafAnalysis::WalkRows(const PassRegion& region, RowAction&& action) {
  if (!region.HasRows()) return true;
  const bool upward = rows_->UpwardRows();
  const int first = upward ? region.bottom : region.top;
  const int last = upward ? region.top : region.bottom;
  const int step = upward ? -1 : 1;
  const uint8_t* row = nullptr;
  for (int y = first;; y += step) {
    row = rows_->Row(y);
    if (row == nullptr) return false;
    if (region.HasColumns()) action(y, row);
    if (y == last) break;
  }
  if (row != RowBuffer.data()) std::memcpy(RowBuffer.data(), row, static_cast<std::size_t>(RowBytes));
  return true;
}

}  // namespace vrn
