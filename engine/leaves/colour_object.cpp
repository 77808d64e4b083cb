/*
 * Cuts each row into runs of matching pixels and links them to the previous row's runs through
 * labels, each root label carrying its set's area, box, first pixel and runs. AddRow joins and
 * extends sets, resolves labels, closes sets that ended and recycles labels, in that order. Finish
 * closes what is still open and turns the winner into a row-indexed ColourObject, which RowRuns
 * and Holds query.
 */
#include "engine/leaves/colour_object.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace vrn {

std::pair<std::size_t, std::size_t> ColourObject::RowRuns(int y) const {
  // An object without pixels has no rowStarts, so the area test must come before the indexing.
  if (areaPx == 0 || y < bbox[1] || y > bbox[3]) return {0, 0};
  const auto row = static_cast<std::size_t>(y - bbox[1]);
  return {rowStarts[row], rowStarts[row + 1]};
}

bool ColourObject::Holds(int x, int y) const {
  const auto [first, last] = RowRuns(y);
  for (std::size_t i = first; i < last; ++i)
    if (runs[i].from <= x && x <= runs[i].to) return true;
  return false;
}

ColourObjectFinder::ColourObjectFinder(const PassRegion& region, const ColourTest& test)
    : region_(region), test_(test) {}

// The first loop walks to the root, the second points each label on the way straight at it. Only a
// root's Sums are current.
int ColourObjectFinder::Find(int label) {
  int root = label;
  while (parent_[root] != root) root = parent_[root];
  while (parent_[label] != root) label = std::exchange(parent_[label], root);
  return root;
}

// A reused label must become its own root again with fresh Sums, since it may still point at a set
// it was joined to.
int ColourObjectFinder::New() {
  int label;
  if (!spare_.empty()) {
    label = spare_.back();
    spare_.pop_back();
    parent_[label] = label;
    sums_[label] = Sums{};
  } else {
    label = static_cast<int>(parent_.size());
    parent_.push_back(label);
    sums_.emplace_back();
  }
  inUse_.push_back(label);
  return label;
}

// Disjoint sets have different first pixels, so ties resolve the same way whichever direction the
// rows come in.
bool ColourObjectFinder::Larger(const Sums& a, const Sums& b) const {
  if (a.area != b.area) return a.area > b.area;
  return std::tie(a.firstY, a.firstX) < std::tie(b.firstY, b.firstX);
}

int ColourObjectFinder::Join(int a, int b) {
  if (a == b) return a;
  // The set with more runs survives, so the shorter list is the one copied. Both arguments must be
  // roots.
  Sums& keep = sums_[a].runs.size() >= sums_[b].runs.size() ? sums_[a] : sums_[b];
  Sums& gone = &keep == &sums_[a] ? sums_[b] : sums_[a];
  const int root = &keep == &sums_[a] ? a : b;
  parent_[root == a ? b : a] = root;
  keep.area += gone.area;
  keep.bbox = {std::min(keep.bbox[0], gone.bbox[0]), std::min(keep.bbox[1], gone.bbox[1]),
               std::max(keep.bbox[2], gone.bbox[2]), std::max(keep.bbox[3], gone.bbox[3])};
  if (std::tie(gone.firstY, gone.firstX) < std::tie(keep.firstY, keep.firstX)) {
    keep.firstX = gone.firstX;
    keep.firstY = gone.firstY;
  }
  keep.runs.insert(keep.runs.end(), gone.runs.begin(), gone.runs.end());
  gone.runs.clear();
  keep.seen = std::max(keep.seen, gone.seen);
  return root;
}

void ColourObjectFinder::Add(Sums& sums, int y, const Run& run) {
  const int64_t pixels = run.to - run.from + 1;
  if (sums.area == 0) {
    sums.bbox = {run.from, y, run.to, y};
    sums.firstX = run.from;
    sums.firstY = y;
  } else {
    sums.bbox = {std::min(sums.bbox[0], run.from), std::min(sums.bbox[1], y), std::max(sums.bbox[2], run.to),
                 std::max(sums.bbox[3], y)};
    // Needed for rows walked from the bottom up, where a later row holds the earlier pixel in
    // reading order.
    if (std::tie(y, run.from) < std::tie(sums.firstY, sums.firstX)) {
      sums.firstX = run.from;
      sums.firstY = y;
    }
  }
  sums.area += pixels;
  sums.runs.push_back({y, run.from, run.to});
  sums.seen = row_;
}

void ColourObjectFinder::Close(int label) {
  Sums& sums = sums_[label];
  // Swapping hands the beaten set's storage to this label. The zero area below keeps another run
  // of the same set from closing it again.
  if (sums.area > 0 && Larger(sums, best_)) std::swap(best_, sums);
  sums.area = 0;
  sums.runs.clear();
}

void ColourObjectFinder::AddRow(int y, const uint8_t* first, int pixelBytes) {
  ++row_;
  runs_.clear();
  const int width = region_.right - region_.left + 1;
  for (int i = 0; i < width;) {
    if (!test_(first + static_cast<std::ptrdiff_t>(i) * pixelBytes)) {
      ++i;
      continue;
    }
    int end = i + 1;
    while (end < width && test_(first + static_cast<std::ptrdiff_t>(end) * pixelBytes)) ++end;
    runs_.push_back({region_.left + i, region_.left + end - 1, -1});
    i = end;
  }
  // Each run joins the sets of the runs of the row before that touch it,
  // diagonally too.
  std::size_t from = 0;
  for (Run& run : runs_) {
    while (from < previous_.size() && previous_[from].to < run.from - 1) ++from;
    int label = -1;
    // A previous run touches if it ends at run.from - 1 or later and starts at run.to + 1 or
    // earlier: 5..7 meets 2..4 and 8..9, but not 9..9.
    for (std::size_t k = from; k < previous_.size() && previous_[k].from <= run.to + 1; ++k) {
      const int root = Find(previous_[k].label);
      label = label < 0 ? root : Join(Find(label), root);
    }
    if (label < 0) label = New();
    Add(sums_[label], y, run);
    run.label = label;
  }
  // A later run may have joined an earlier run's set to another, so labels are resolved once the
  // whole row is in. After this they are all roots, and joined labels can be recycled.
  for (Run& run : runs_) run.label = Find(run.label);
  // The sets of the row before that no run of this row reaches are complete.
  for (const Run& run : previous_) {
    // This lookup still follows joined labels, so it must precede their recycling.
    const int root = Find(run.label);
    if (sums_[root].seen != row_ && sums_[root].area > 0) Close(root);
  }
  // Labels that no run of this row holds go back to the spares.
  std::erase_if(inUse_, [&](int label) {
    const bool held = parent_[label] == label && sums_[label].seen == row_ && sums_[label].area > 0;
    if (!held) spare_.push_back(label);
    return !held;
  });
  std::swap(runs_, previous_);
}

ColourObject ColourObjectFinder::Finish() {
  for (const Run& run : previous_) {
    const int root = Find(run.label);
    if (sums_[root].area > 0) Close(root);
  }
  previous_.clear();
  ColourObject object;
  if (best_.area == 0) return object;
  object.areaPx = best_.area;
  object.bbox = best_.bbox;
  object.firstX = best_.firstX;
  object.firstY = best_.firstY;
  object.runs = std::move(best_.runs);
  // Joins append one list to another and rows may come upwards, so the runs are in no useful order
  // yet.
  std::sort(object.runs.begin(), object.runs.end(),
            [](const ObjectRun& a, const ObjectRun& b) { return std::tie(a.y, a.from) < std::tie(b.y, b.from); });
  const int rows = object.bbox[3] - object.bbox[1] + 1;
  object.rowStarts.assign(static_cast<std::size_t>(rows) + 1, 0);
  // Counts go one slot late so that the running sum yields starts: rows of 2, 0 and 1 runs give 0,
  // 2, 0, 1, then 0, 2, 2, 3.
  for (const ObjectRun& run : object.runs) ++object.rowStarts[static_cast<std::size_t>(run.y - object.bbox[1]) + 1];
  for (int r = 0; r < rows; ++r) object.rowStarts[r + 1] += object.rowStarts[r];
  return object;
}

}  // namespace vrn
