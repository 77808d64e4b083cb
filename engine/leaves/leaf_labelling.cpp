#include "engine/leaves/leaf_labelling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <tuple>

#include "engine/base/row_bits.h"

namespace vrn {

namespace {

// Sum of k * k for k = 0..n (0 for n < 0).
int64_t SquaresUpTo(int64_t n) { return n < 0 ? 0 : n * (n + 1) * (2 * n + 1) / 6; }

using Moment = __int128;

// The bits that the magnitude of `v` takes.
int MagnitudeBits(Moment v) {
  // Negated as unsigned, because the most negative value has no positive counterpart in the signed
  // type.
  const unsigned __int128 magnitude = v < 0 ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  const auto high = static_cast<uint64_t>(magnitude >> 64);
  return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<uint64_t>(magnitude));
}

// n * sab - sa * sb, a central second moment times n squared: exact while
// both products fit 126 bits, as they do for any leaf of up to 2^32 pixels
// wherever it lies; beyond, from the exact sums in extended precision.
long double CentralMoment(Moment n, Moment sab, Moment sa, Moment sb) {
  // Each product then stays below 2^126 in magnitude, so their difference cannot overflow the
  // signed 128 bits.
  if (MagnitudeBits(n) + MagnitudeBits(sab) <= 126 && MagnitudeBits(sa) + MagnitudeBits(sb) <= 126)
    return static_cast<long double>(n * sab - sa * sb);
  const auto count = static_cast<long double>(n);
  return count * static_cast<long double>(sab) - static_cast<long double>(sa) * static_cast<long double>(sb);
}

}  // namespace

// The label of the run of `runs` (sorted, disjoint) that holds `column`.
int LeafLabeller::LabelAt(const std::vector<Run>& runs, int column) {
  // Finds the first run that starts after the column, so only the one before can hold it. With
  // runs 2-4 and 7-9, column 8 gets 7-9 and column 5 throws.
  const auto after =
      std::upper_bound(runs.begin(), runs.end(), column, [](int c, const Run& run) { return c < run.from; });
  if (after == runs.begin() || (after - 1)->to < column) throw std::logic_error("no run at the column");
  return (after - 1)->label;
}

void LeafLabeller::LeafSums::Absorb(LeafSums& other) {
  area += other.area;
  sx += other.sx;
  sy += other.sy;
  sxx += other.sxx;
  syy += other.syy;
  sxy += other.sxy;
  minX = std::min(minX, other.minX);
  minY = std::min(minY, other.minY);
  maxX = std::max(maxX, other.maxX);
  maxY = std::max(maxY, other.maxY);
  if (std::tie(other.firstY, other.firstX) < std::tie(firstY, firstX)) {
    firstY = other.firstY;
    firstX = other.firstX;
  }
  touches = touches || other.touches;
  marked = marked || other.marked;
  border.Add(other.border);
  // The larger list takes the smaller, so that joins copy each run a few
  // times at most; the pixels follow their runs.
  if (other.runs.size() > runs.size()) {
    std::swap(runs, other.runs);
    std::swap(pixels, other.pixels);
  }
  runs.insert(runs.end(), other.runs.begin(), other.runs.end());
  other.runs.clear();
  pixelsDropped = pixelsDropped || other.pixelsDropped;
  pixels.Take(other.pixels);
  if (pixelsDropped) pixels.Clear();
  holes += other.holes;
  holePx += other.holePx;
  for (int c = 0; c < 3; ++c) {
    levelSums[c] += other.levelSums[c];
    levelSquares[c] += other.levelSquares[c];
  }
  lesionPx += other.lesionPx;
  lesions += other.lesions;
  hull.Absorb(other.hull);
}

void LeafLabeller::LeafSums::Reset() {
  CornerHull kept = std::move(hull);
  kept.Clear();
  std::vector<LeafRun> keptRuns = std::move(runs);
  keptRuns.clear();
  *this = {};  // the pixels' blocks go back to the thread's pool
  hull = std::move(kept);
  runs = std::move(keptRuns);
}

template <typename Sums>
int LeafLabeller::Pool<Sums>::New(int64_t row) {
  int label;
  if (spare.empty()) {
    label = static_cast<int>(parent.size());
    parent.push_back(label);
    seen.push_back(row);
    sums.emplace_back();
  } else {
    // Freed labels are used again, so the arrays grow with the labels in use at once.
    label = spare.back();
    spare.pop_back();
    parent[label] = label;
    seen[label] = row;
    sums[label].Reset();
  }
  return label;
}

template <typename Sums>
int LeafLabeller::Pool<Sums>::Find(int label) {
  while (parent[label] != label) {
    parent[label] = parent[parent[label]];
    label = parent[label];
  }
  return label;
}

// Both a and b must be roots, as only a root's sums are kept up to date. The lesser label stays
// the root; b's sums are stale until New resets them.
template <typename Sums>
int LeafLabeller::Pool<Sums>::Join(int a, int b) {
  if (a == b) return a;
  if (b < a) std::swap(a, b);
  parent[b] = a;
  sums[a].Absorb(sums[b]);
  return a;
}

template <typename Sums>
int LeafLabeller::Pool<Sums>::JoinRun(const Run& run, const std::vector<Run>& previous, std::size_t& from, int reach,
                                      int64_t row, int* roots) {
  while (from < previous.size() && previous[from].to < run.from - reach) ++from;
  int label = -1;
  int joined = 0;
  for (std::size_t q = from; q < previous.size() && previous[q].from <= run.to + reach; ++q) {
    const int root = Find(previous[q].label);
    if (root != label) ++joined;
    label = label < 0 ? root : Join(label, root);
  }
  if (roots != nullptr) *roots = joined;
  if (label >= 0) return label;
  label = New(row);
  fresh.push_back(label);
  return label;
}

// Frees the previous row's labels that were joined into another or have no run in this row. It
// must come after CloseComponents, which still reads their sums, and after this row's runs hold
// roots only.
template <typename Sums>
void LeafLabeller::Pool<Sums>::Recycle(const std::vector<Run>& previous, int64_t row) {
  auto drop = [&](int label) {
    if (seen[label] == kFreed || (parent[label] == label && seen[label] == row)) return;
    seen[label] = kFreed;
    spare.push_back(label);
  };
  for (const Run& run : previous) drop(run.label);
  for (int label : fresh) drop(label);
  fresh.clear();
}

LeafLabeller::LeafLabeller(int left, int top, int right, int bottom, FinishedLeaves* finished)
    : left_(left),
      top_(top),
      bottom_(bottom),
      width_(right - left + 1),
      words_((width_ + 63) / 64),
      leafRing_(3 * static_cast<std::size_t>(words_)),
      borderRing_(3 * static_cast<std::size_t>(words_)),
      rows_(int64_t{bottom} - top + 1),
      finished_(finished) {
  if (width_ <= 0 || rows_ <= 0) throw std::invalid_argument("empty region");
}

// Takes picture coordinates. The mark is looked up only while its row is labelled, so it must be
// set before then; on background it marks nothing.
void LeafLabeller::Mark(int x, int y) {
  hasMark_ = true;
  markX_ = x;
  markY_ = y;
}

void LeafLabeller::SumColours() {
  if (pushed_ > 0) throw std::logic_error("colours summed from the first row only");
  sumsColours_ = true;
}

void LeafLabeller::FindLesions(const LesionTest& test) {
  SumColours();
  lesionTest_ = test;
  lesionRing_.assign(3 * static_cast<std::size_t>(words_), 0);
}

void LeafLabeller::KeepPixels(uint64_t limitBytes, MemoryBudget* budget) {
  if (!sumsColours_) throw std::logic_error("pixels kept without their colours summed");
  keepsPixels_ = true;
  pixelLimit_ = limitBytes;
  pixelRing_.assign(3 * 3 * static_cast<std::size_t>(width_), 0);
  pixelShare_.Use(budget);
}

void LeafLabeller::AddRow(int y, const uint64_t* leafBits, LeafRowPixels pixels) {
  if (pushed_ == 0) {
    if (y != top_ && y != bottom_) throw std::logic_error("the first row is neither the top nor the bottom row");
    firstY_ = y;
    step_ = y == top_ ? 1 : -1;
  }
  if (pushed_ >= rows_ || y != firstY_ + step_ * pushed_) throw std::logic_error("rows out of order");
  if (sumsColours_) {
    if (pixels.first == nullptr) throw std::logic_error("a row without its pixels");
    SumRowColours(pushed_, leafBits, pixels);
  }
  PushBits(leafBits);
}

void LeafLabeller::SumRowColours(int64_t row, const uint64_t* leafBits, LeafRowPixels pixels) {
  std::vector<RunColours>& colours = ColourRow(row);
  colours.clear();
  uint64_t* lesionBits = nullptr;
  if (lesionTest_) {
    lesionBits = LesionRow(row);
    std::fill(lesionBits, lesionBits + words_, 0);
  }
  const LesionTest* test = lesionTest_ ? &*lesionTest_ : nullptr;
  uint8_t* kept = keepsPixels_ ? PixelRow(row) : nullptr;
  for (int x = NextPixel(leafBits, 0, width_, true); x < width_;) {
    const int end = NextPixel(leafBits, x, width_, false);
    SumRunColours(pixels, width_, x, end - 1, test, colours.emplace_back(), lesionBits);
    if (kept != nullptr) KeepRowPixels(pixels, x, end, kept);
    x = NextPixel(leafBits, end, width_, true);
  }
}

// The pixels from..end - 1 of a row into the ring's row, 3 bytes a pixel.
void LeafLabeller::KeepRowPixels(LeafRowPixels pixels, int from, int end, uint8_t* kept) {
  if (pixels.bytes == 3) {
    std::copy(pixels.first + 3 * static_cast<std::size_t>(from), pixels.first + 3 * static_cast<std::size_t>(end),
              kept + 3 * static_cast<std::size_t>(from));
    return;
  }
  for (int x = from; x < end; ++x)
    std::copy_n(pixels.first + static_cast<std::size_t>(x) * pixels.bytes, 3, kept + 3 * static_cast<std::size_t>(x));
}

std::vector<LeafShape> LeafLabeller::Finish() {
  if (pushed_ != rows_) throw std::logic_error("rows missing");
  const std::vector<uint64_t> empty(static_cast<std::size_t>(words_), 0);
  // The first empty row completes the border of the last row, and the second gets that row
  // labelled.
  PushBits(empty.data());
  PushBits(empty.data());
  CloseLastComponents();
  std::sort(done_.begin(), done_.end(), [](const LeafShape& a, const LeafShape& b) {
    return std::tie(a.firstY, a.firstX) < std::tie(b.firstY, b.firstX);
  });
  return std::move(done_);
}

// Pushing row 5 finds the border of row 4, then labels row 3, which reads border rows 2 to 4. That
// is why three rows of each kind are enough.
void LeafLabeller::PushBits(const uint64_t* bits) {
  const int64_t row = pushed_++;
  std::copy(bits, bits + words_, LeafRow(row));
  if (row >= 1) FindBorder(row - 1);
  if (row >= 2) LabelRow(row - 2);
}

// Border bits of `row` from the leaf bits of it and of the rows on either
// side (zero outside the region).
void LeafLabeller::FindBorder(int64_t row) {
  const uint64_t* before = row >= 1 ? LeafRow(row - 1) : nullptr;
  const uint64_t* here = LeafRow(row);
  const uint64_t* after = LeafRow(row + 1);  // an empty row past the last
  BorderBits(before, here, after, words_, BorderRow(row));
}

// Splits the row into alternating runs with inclusive ends. At width 8 with leaf in columns 2-4,
// the background runs are 0-1 and 5-7.
void LeafLabeller::FindRuns(const uint64_t* bits) {
  leafRuns_.clear();
  backgroundRuns_.clear();
  int x = 0;
  while (x < width_) {
    const int leafFrom = NextPixel(bits, x, width_, true);
    if (leafFrom > x) backgroundRuns_.push_back({x, leafFrom - 1, -1});
    if (leafFrom == width_) break;
    const int leafEnd = NextPixel(bits, leafFrom, width_, false);
    leafRuns_.push_back({leafFrom, leafEnd - 1, -1});
    x = leafEnd;
  }
}

void LeafLabeller::AddLeafSums(LeafSums& sums, const Run& run, int y, bool edgeRow, int64_t row, std::size_t index) {
  const int64_t a = left_ + run.from, b = left_ + run.to, count = b - a + 1;
  const int64_t sumX = (a + b) * count / 2;
  if (sums.area == 0) {
    sums.minX = static_cast<int>(a);
    sums.maxX = static_cast<int>(b);
    sums.minY = sums.maxY = sums.firstY = y;
    sums.firstX = static_cast<int>(a);
  } else {
    sums.minX = std::min(sums.minX, static_cast<int>(a));
    sums.maxX = std::max(sums.maxX, static_cast<int>(b));
    sums.minY = std::min(sums.minY, y);
    sums.maxY = std::max(sums.maxY, y);
    if (std::tie(y, a) < std::tie(sums.firstY, sums.firstX)) {
      sums.firstY = y;
      sums.firstX = static_cast<int>(a);
    }
  }
  sums.area += count;
  // A run's own terms fit 64 bits but for the products with y, which are
  // each one 64 x 64 bit multiplication.
  const int64_t yCount = int64_t{y} * count;
  sums.sx += sumX;
  sums.sy += yCount;
  sums.sxx += SquaresUpTo(b) - SquaresUpTo(a - 1);
  sums.syy += Moment{yCount} * y;
  sums.sxy += Moment{sumX} * y;
  sums.touches = sums.touches || edgeRow || run.from == 0 || run.to == width_ - 1;
  if (sumsColours_) {
    const RunColours& colours = ColourRow(row)[index];
    for (int c = 0; c < 3; ++c) {
      sums.levelSums[c] += colours.sums[c];
      sums.levelSquares[c] += colours.squares[c];
    }
    sums.lesionPx += colours.lesionPx;
  }

  sums.runs.push_back({y, static_cast<int>(a), static_cast<int>(b)});
  if (keepsPixels_) KeepRunPixels(sums, run, row);
  // Zero before the first row: never written.
  AddBorderWeights(BorderRow(row - 1), BorderRow(row), BorderRow(row + 1), run.from, run.to, width_, sums.border);
}

void LeafLabeller::KeepRunPixels(LeafSums& sums, const Run& run, int64_t row) {
  if (sums.pixelsDropped) return;
  const std::size_t bytes = 3 * static_cast<std::size_t>(run.to - run.from + 1);
  if (sums.pixels.Size() + bytes > pixelLimit_) {
    openPixelBytes_ -= sums.pixels.HeldBytes();
    sums.pixels.Clear();
    sums.pixelsDropped = true;
    return;
  }
  const std::size_t held = sums.pixels.HeldBytes();
  sums.pixels.Append(PixelRow(row) + 3 * static_cast<std::size_t>(run.from), bytes);
  openPixelBytes_ += sums.pixels.HeldBytes() - held;
  pixelShare_.Cover(openPixelBytes_);
}

void LeafLabeller::LabelRow(int64_t row) {
  const int y = static_cast<int>(firstY_ + step_ * row);
  const bool edgeRow = row == 0 || row == rows_ - 1;
  FindRuns(LeafRow(row));

  // Leaf runs join the runs of the row before that they touch, diagonally
  // too; background runs those they share a column with.
  std::size_t from = 0;
  for (std::size_t i = 0; i < leafRuns_.size(); ++i) {
    Run& run = leafRuns_[i];
    run.label = leaves_.JoinRun(run, previousLeafRuns_, from, 1, row);
    AddLeafSums(leaves_.sums[run.label], run, y, edgeRow, row, i);
  }
  from = 0;
  for (Run& run : backgroundRuns_) {
    run.label = background_.JoinRun(run, previousBackgroundRuns_, from, 0, row);
    BackgroundSums& sums = background_.sums[run.label];
    sums.pixels += run.to - run.from + 1;
    sums.touches = sums.touches || edgeRow || run.from == 0 || run.to == width_ - 1;
  }
  for (Run& run : leafRuns_) leaves_.seen[run.label = leaves_.Find(run.label)] = row;
  if (lesionTest_) AddSpots(row);
  AddHullRows(row, y);
  if (hasMark_ && y == markY_)
    for (const Run& run : leafRuns_)
      if (left_ + run.from <= markX_ && markX_ <= left_ + run.to) leaves_.sums[run.label].marked = true;
  for (Run& run : backgroundRuns_) background_.seen[run.label = background_.Find(run.label)] = row;
  // Labels are freed only below, so the row's labels are all in use here.
  peakLabels_ = std::max(peakLabels_, leaves_.InUse() + background_.InUse());

  CloseComponents(row);
  leaves_.Recycle(previousLeafRuns_, row);
  background_.Recycle(previousBackgroundRuns_, row);
  std::swap(previousLeafRuns_, leafRuns_);
  std::swap(previousBackgroundRuns_, backgroundRuns_);
}

// The lesion runs of `row` joined to those of the row before, once the leaf
// runs have their final labels: a run that joins no spot starts one in its
// leaf, and a run that joins k spots makes them one, k - 1 fewer.
void LeafLabeller::AddSpots(int64_t row) {
  const uint64_t* bits = LesionRow(row);
  spotRuns_.clear();
  for (int x = NextPixel(bits, 0, width_, true); x < width_;) {
    const int end = NextPixel(bits, x, width_, false);
    spotRuns_.push_back({x, end - 1, -1});
    x = NextPixel(bits, end, width_, true);
  }
  std::size_t from = 0, leaf = 0;
  for (Run& run : spotRuns_) {
    while (leafRuns_[leaf].to < run.from) ++leaf;  // the leaf run that holds it
    int roots = 0;
    run.label = spots_.JoinRun(run, previousSpotRuns_, from, 1, row, &roots);
    leaves_.sums[leafRuns_[leaf].label].lesions += 1 - roots;
  }
  for (Run& run : spotRuns_) spots_.seen[run.label = spots_.Find(run.label)] = row;
  spots_.Recycle(previousSpotRuns_, row);
  std::swap(previousSpotRuns_, spotRuns_);
}

// Each leaf's first and last columns in the row, once its runs have their
// final labels, go to its hull.
void LeafLabeller::AddHullRows(int64_t row, int y) {
  rowLeaves_.clear();
  for (const Run& run : leafRuns_) {
    LeafSums& sums = leaves_.sums[run.label];
    // Runs come left to right, so the first sets rowFrom and the last rowTo: runs 2-3 and 8-9 of
    // one leaf reach its hull as 2-9.
    if (sums.hullRow != row) {
      sums.hullRow = row;
      sums.rowFrom = run.from;
      rowLeaves_.push_back(run.label);
    }
    sums.rowTo = run.to;
  }
  // From the bottom up, y = 10 gives -11 and y = 9 gives -10, so edges rise along the walk as the
  // hull needs.
  const int64_t edge = step_ == 1 ? int64_t{y} : -(int64_t{y} + 1);
  for (const int label : rowLeaves_) {
    LeafSums& sums = leaves_.sums[label];
    sums.hull.AddRow(left_ + sums.rowFrom, left_ + sums.rowTo, edge);
    peakHullPoints_ = std::max(peakHullPoints_, sums.hull.Points());
  }
}

// Components of the row before with no run in `row` are complete. The pixel
// of `row` under the first pixel of such a run belongs to its parent.
void LeafLabeller::CloseComponents(int64_t row) {
  for (const Run& run : previousLeafRuns_) {
    const int label = leaves_.Find(run.label);
    if (leaves_.seen[label] != row - 1) continue;
    leaves_.seen[label] = kClosed;
    LeafSums& leaf = leaves_.sums[label];
    if (!leaf.touches)
      background_.sums[LabelAt(backgroundRuns_, run.from)].nested += leaf.area + leaf.holePx;
    Emit(leaf);
  }
  for (const Run& run : previousBackgroundRuns_) {
    const int label = background_.Find(run.label);
    if (background_.seen[label] != row - 1) continue;
    background_.seen[label] = kClosed;
    const BackgroundSums& hole = background_.sums[label];
    if (hole.touches) continue;
    LeafSums& parent = leaves_.sums[LabelAt(leafRuns_, run.from)];
    ++parent.holes;
    parent.holePx += hole.pixels + hole.nested;
  }
}

// After the last row every open leaf has a pixel in it, so touches the edge;
// every open background component does too, so is no hole.
void LeafLabeller::CloseLastComponents() {
  for (const Run& run : previousLeafRuns_) {
    const int label = leaves_.Find(run.label);
    if (leaves_.seen[label] == kClosed) continue;
    leaves_.seen[label] = kClosed;
    Emit(leaves_.sums[label]);
  }
}

void LeafLabeller::Emit(LeafSums& leaf) {
  LeafShape shape;
  shape.areaPx = leaf.area;
  shape.bbox = {leaf.minX, leaf.minY, leaf.maxX, leaf.maxY};
  const Moment n = leaf.area;
  const double area = static_cast<double>(leaf.area);
  shape.centroidX = static_cast<double>(leaf.sx) / area;
  shape.centroidY = static_cast<double>(leaf.sy) / area;
  const long double xx = CentralMoment(n, leaf.sxx, leaf.sx, leaf.sx);
  const long double yy = CentralMoment(n, leaf.syy, leaf.sy, leaf.sy);
  const long double xy = CentralMoment(n, leaf.sxy, leaf.sx, leaf.sy);
  const long double scale = static_cast<long double>(area) * area;
  const long double half = (xx + yy) / 2 / scale;
  const long double spread = std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy) / scale;
  shape.majorAxisPx = static_cast<double>(4 * std::sqrt(half + spread));
  shape.minorAxisPx = static_cast<double>(4 * std::sqrt(std::max<long double>(0, half - spread)));
  shape.perimeterPx = leaf.border.Perimeter();
  // Without holes the outline is the border; with them, the leaf filled.
  shape.outerPerimeterPx = leaf.holes == 0 ? shape.perimeterPx : FilledPerimeter(leaf.runs, shape.bbox);
  const HullFigures hull = leaf.hull.Figures();
  shape.feretPx = hull.feretPx;
  shape.minFeretPx = hull.minFeretPx;
  shape.convexAreaPx = hull.areaPx;
  shape.holes = leaf.holes;
  shape.holePx = leaf.holePx;
  shape.touchesEdge = leaf.touches;
  shape.firstX = leaf.firstX;
  shape.firstY = leaf.firstY;
  shape.marked = leaf.marked;
  shape.levelSums = leaf.levelSums;
  shape.levelSquares = leaf.levelSquares;
  shape.lesionPx = leaf.lesionPx;
  shape.lesions = leaf.lesions;
  if (finished_ != nullptr)
    finished_->Add(shape, {leaf.runs, keepsPixels_ && !leaf.pixelsDropped ? &leaf.pixels : nullptr});
  else
    done_.push_back(shape);
  openPixelBytes_ -= std::min<uint64_t>(openPixelBytes_, leaf.pixels.HeldBytes());
  leaf.pixels.Clear();
}

}  // namespace vrn
