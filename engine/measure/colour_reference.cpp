/*
 * Reads the region's rows twice, first for a coloured object's runs and then for the levels of its
 * pixels, and afterwards stands between the segmentation and the next row sink. Find has to
 * succeed first, because the runs it stores drive the rest: AddRow clears them from each row's
 * leaf bits, looks for leaf bits beside them and passes the row on. LeaveOutOfTheClasses runs once
 * the threshold is chosen and subtracts the same pixels from the record, using tallies kept by
 * level.
 */
#include "engine/measure/colour_reference.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/passes/pass_support.h"

namespace vrn {

namespace {

// Why a read of the rows stopped: the source's reason, or a short file.
Problem ShortRows(const RowSource& rows) {
  // A bitmap's source reports no reason of its own, so its unreadable row ends as kShortFile.
  if (Problem problem = rows.Failure()) return problem;
  return {Reason::kShortFile, "file ends before the region's last row"};
}

// Calls row(y, pixels) for rows first..last of `rows` in its direction; false when one cannot be read.
template <typename Action>
bool ReadRows(RowSource& rows, int top, int bottom, Action&& action) {
  const bool upward = rows.UpwardRows();
  // The end test follows the action, so a single row is handled once; top must not lie below
  // bottom, or the walk would start past its last row.
  for (int y = upward ? bottom : top;; y += upward ? -1 : 1) {
    const uint8_t* row = rows.Row(y);
    if (row == nullptr) return false;
    action(y, row);
    if (y == (upward ? top : bottom)) return true;
  }
}

}  // namespace

// One bit per region column, rounded up to whole words: 64 columns give (63 + 64) / 64 = 1 word,
// 65 give 2.
ColourReference::ColourReference(const PassRegion& region, const ColourTest& test, uint8_t channel)
    : region_(region),
      test_(test),
      channel_(channel),
      words_((region.right - region.left + 64) / 64),
      bits_(static_cast<std::size_t>(words_)),
      previousBits_(static_cast<std::size_t>(words_)) {
  levels_.Fill(0);
}

Problem ColourReference::Find(RowSource& rows, const std::string& path) {
  if (!rows.Open(path)) return rows.Failure();
  ColourObjectFinder finder(region_, test_);
  const int pixelBytes = rows.PixelBytes();
  const std::ptrdiff_t skip = static_cast<std::ptrdiff_t>(region_.left) * pixelBytes;
  const bool whole = ReadRows(rows, region_.top, region_.bottom,
                              [&](int y, const uint8_t* row) { finder.AddRow(y, row + skip, pixelBytes); });
  if (!whole) {
    Problem problem = ShortRows(rows);
    rows.Close();
    return problem;
  }
  rows.Close();
  object_ = finder.Finish();
  // Finding nothing is no failure here: the tallies stay zero, and the caller reports the missing
  // reference from the empty area.
  if (object_.areaPx == 0) return {};

  // Its own rows again, for its pixels' levels.
  if (!rows.Open(path)) return rows.Failure();
  const bool counted = ReadRows(rows, object_.bbox[1], object_.bbox[3], [&](int y, const uint8_t* row) {
    const auto [first, last] = object_.RowRuns(y);
    for (std::size_t i = first; i < last; ++i)
      for (int x = object_.runs[i].from; x <= object_.runs[i].to; ++x) {
        const uint8_t* pixel = row + static_cast<std::ptrdiff_t>(x) * pixelBytes;
        const std::array<int, 3> rgb{pixel[2], pixel[1], pixel[0]};
        // Filed by the threshold channel's level but summing all three channels, so the pixels can
        // be split between the classes later, when the threshold is known.
        LevelSums& sums = byLevel_[rgb[channel_ - 1]];
        ++sums.count;
        for (int c = 0; c < 3; ++c) {
          sums.sums[c] += rgb[c];
          sums.squares[c] += rgb[c] * rgb[c];
          ++histograms_[c][rgb[c]];
        }
      }
  });
  if (!counted) {
    Problem problem = ShortRows(rows);
    rows.Close();
    return problem;
  }
  rows.Close();
  for (int v = 0; v <= 255; ++v) levels_[v] = static_cast<double>(byLevel_[v].count);
  return {};
}

bool ColourReference::AnyLeaf(const uint64_t* bits, int from, int to) const {
  // Clamped to the region, since callers ask one column beyond a run and a negative k would index
  // outside the bits.
  for (int x = std::max(from, region_.left); x <= std::min(to, region_.right); ++x) {
    const int k = x - region_.left;
    if ((bits[k / 64] >> (k % 64)) & 1) return true;
  }
  return false;
}

void ColourReference::FindTouch(const uint64_t* bits, int leafY, int objectY) {
  // The first such pixel reading from the top row down, whichever way the rows come.
  if (touchedAt_ && (*touchedAt_)[1] < leafY) return;
  const auto [first, last] = object_.RowRuns(objectY);
  for (std::size_t i = first; i < last; ++i) {
    const ObjectRun& run = object_.runs[i];
    if (!AnyLeaf(bits, run.from - 1, run.to + 1)) continue;
    // Needs no upper bound: the test above has shown that a leaf bit exists in this span.
    for (int x = std::max(run.from - 1, region_.left);; ++x)
      if (AnyLeaf(bits, x, x)) {
        // Compared as row, then column, though stored as x, y.
        if (!touchedAt_ || std::array<int, 2>{leafY, x} < std::array<int, 2>{(*touchedAt_)[1], (*touchedAt_)[0]})
          touchedAt_ = {x, leafY};
        return;
      }
  }
}

void ColourReference::AddRow(int y, const uint64_t* leafBits, LeafRowPixels pixels) {
  std::copy(leafBits, leafBits + words_, bits_.begin());
  const auto [first, last] = object_.RowRuns(y);
  for (std::size_t i = first; i < last; ++i)
    for (int x = object_.runs[i].from; x <= object_.runs[i].to; ++x) {
      const int k = x - region_.left;
      bits_[k / 64] &= ~(uint64_t{1} << (k % 64));
    }
  FindTouch(bits_.data(), y, y);
  // Neighbouring rows are checked both ways, this row's leaves against the previous row's runs and
  // the reverse, because either may hold the leaf. The remembered y makes this work for upward and
  // downward passes.
  if (previousY_) {
    FindTouch(bits_.data(), y, *previousY_);
    FindTouch(previousBits_.data(), *previousY_, y);
  }
  if (next_ != nullptr) next_->AddRow(y, bits_.data(), pixels);
  // Swapped only after the next sink has read the bits; the old buffer is overwritten by the next
  // row.
  std::swap(bits_, previousBits_);
  previousY_ = y;
}

void ColourReference::LeaveOutOfTheClasses(LeafAnalysis& record) const {
  // Works on copies, as FinishClassStatistics turns sums into means and squares into deviations in
  // place.
  LeafAnalysis::LeafClassSums leaf = record.LeafSums, nonLeaf = record.NonLeafSums;
  for (int v = 0; v <= 255; ++v) {
    const LevelSums& sums = byLevel_[v];
    // The threshold level itself is leaf: at 120, level 120 goes to leaf and 121 to nonLeaf.
    LeafAnalysis::LeafClassSums& in = v <= record.Threshold ? leaf : nonLeaf;
    in.count -= static_cast<double>(sums.count);
    for (int c = 1; c <= 3; ++c) {
      in.sums[c] -= static_cast<double>(sums.sums[c - 1]);
      in.squares[c] -= static_cast<double>(sums.squares[c - 1]);
    }
  }
  for (LeafAnalysis::LeafClassSums* sums : {&leaf, &nonLeaf}) {
    if (sums->count > 0) {
      FinishClassStatistics(sums->count, sums->sums, sums->squares);
    } else {
      sums->sums.Fill(std::numeric_limits<double>::quiet_NaN());
      sums->squares.Fill(std::numeric_limits<double>::quiet_NaN());
    }
  }
  // These fields are replaced, but RegionHist below is reduced in place, so a second call on the
  // same record would subtract the object twice.
  record.LeafCount = leaf.count;
  record.LeafMean = leaf.sums;
  record.LeafSD = leaf.squares;
  record.NonLeafCount = nonLeaf.count;
  record.NonLeafMean = nonLeaf.sums;
  record.NonLeafSD = nonLeaf.squares;
  // A histogram pass of the threshold channel alone leaves the others empty.
  for (int c = 1; c <= 3; ++c)
    if (c == record.Channel || record.HistValid)
      for (int v = 0; v <= 255; ++v) record.RegionHist[c][v] -= static_cast<double>(histograms_[c - 1][v]);
}

}  // namespace vrn
