#pragma once
// Per-leaf measurement in one pass over the rows of a region's classification.
//
// Leaves are the 8-connected sets of leaf pixels of the region; background
// components are the 4-connected sets of non-leaf pixels, the outside of the
// region counting as one background that touches every border pixel. Rows
// come one at a time in the order the file stores them (top-down or
// bottom-up); each row's runs are joined to the runs of the row before with
// union-find, and labels that no run of the current row refers to are
// recycled, so the working store grows with the width and with the number of
// components open at one time, never with the height.
//
// Holes. In the inclusion tree of a picture under the (8, 4) pair, every
// background component other than the outside is surrounded by exactly one
// leaf, its parent, and every leaf by exactly one background component. The
// holes of a leaf on its own mask are its child background components, and a
// hole's pixels on that mask are the component's own pixels plus everything
// nested inside it. A component closes (has no run in the row after its last)
// before its parent does, and the pixel just past any pixel of its last row,
// in the direction of the walk, belongs to its parent: a background component
// not touching the border hands its pixels and contents to the leaf found
// there, a leaf not touching the border hands its filled area to the
// background component found there.
//
// Perimeter: each border pixel (a leaf pixel with a 4-neighbour that is no
// leaf pixel or lies outside the region) gets the code 1 + 2 x (border
// 4-neighbours) + 10 x (border diagonal neighbours); codes 5, 7, 15, 17, 25
// and 27 weigh 1, codes 21 and 33 weigh sqrt 2, codes 13 and 23 weigh
// (1 + sqrt 2) / 2, every other code 0. Neighbours of a leaf pixel that are
// leaf pixels belong to the same leaf, so the codes depend on the
// classification alone. An isolated pixel has perimeter 0. The codes of a row
// need the border pixels of the rows on either side, so a row is labelled
// once the two rows after it have arrived.
//
// Colours and lesions. A row's pixels are read as it arrives: each of its
// leaf runs is summed at once (engine/leaves/leaf_colours.h) and its lesion
// pixels marked, so that nothing of the pixels is kept but the runs' sums and
// one bit a pixel. The lesion spots of a leaf are the 8-connected sets of its
// lesion pixels; two lesion pixels that touch are leaf pixels that touch, so
// a spot lies inside one leaf. Lesion runs are joined row by row with a
// union-find of their own, and each leaf counts the spots that start in it
// less the joins of two spots.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/base/leaf_row_sink.h"
#include "engine/base/memory_budget.h"
#include "engine/leaves/border_weights.h"
#include "engine/leaves/corner_hull.h"
#include "engine/leaves/filled_perimeter.h"
#include "engine/leaves/leaf_colours.h"
#include "engine/leaves/pixel_store.h"

namespace vrn {

// One leaf's figures in picture coordinates (x to the right, y down from the top row).
struct LeafShape {
  int64_t areaPx = 0;
  std::array<int, 4> bbox{};  // left, top, right, bottom, inclusive
  double centroidX = 0, centroidY = 0;
  // 4 sqrt(lambda), lambda the eigenvalues of the covariance of the pixels' coordinates.
  double majorAxisPx = 0, minorAxisPx = 0;
  double perimeterPx = 0;       // its border pixels' weights, those around its holes too
  double outerPerimeterPx = 0;  // the same with its holes filled (engine/leaves/filled_perimeter.h)
  // Of its corner hull (engine/leaves/corner_hull.h).
  double feretPx = 0, minFeretPx = 0, convexAreaPx = 0;
  int64_t holes = 0;
  int64_t holePx = 0;
  bool touchesEdge = false;
  // Its first pixel reading from the top row down, each row left to right.
  int firstX = 0, firstY = 0;
  bool marked = false;  // it holds the pixel LeafLabeller::Mark names
  // With SumColours: the sums of its pixels' red, green and blue levels and
  // of their squares (index 0 red, 1 green, 2 blue).
  std::array<int64_t, 3> levelSums{}, levelSquares{};
  // With FindLesions: its lesion pixels and lesion spots.
  int64_t lesionPx = 0, lesions = 0;
  // A piece of a leaf split apart (engine/leaves/leaf_splitting.h): the
  // pieces of that leaf (1 for a leaf not split), its first pixel and its
  // last row. `splitRefused`: a leaf kept whole because splitting it needs
  // more memory than the budget holds.
  int pieces = 1;
  int joinedFirstX = 0, joinedFirstY = 0, joinedBottom = 0;
  bool splitRefused = false;
  // Set as the kept leaves are numbered: the number of the first kept piece
  // of its leaf, its own number for a leaf not split.
  int64_t joined = 0;
};

// What a labeller holds of a completed leaf besides its figures: its runs,
// in no order, and with KeepPixels each run's pixels (blue, green, red)
// one after another in the order of the runs; none when the store of a leaf
// grew beyond the labeller's limit.
struct LeafBody {
  const std::vector<LeafRun>& runs;
  const PixelStore* pixels = nullptr;
};

// Where a labeller hands each leaf the moment it is complete, in the order
// leaves complete (not their numbering order).
class FinishedLeaves {
 public:
  virtual ~FinishedLeaves() = default;
  // `body` lives until the call returns.
  virtual void Add(const LeafShape& leaf, const LeafBody& body) = 0;
};

class LeafLabeller final : public LeafRowSink {
 public:
  // The region's columns left..right and rows top..bottom, inclusive (not
  // empty). With `finished`, each leaf goes there as it completes and
  // Finish gives none.
  LeafLabeller(int left, int top, int right, int bottom, FinishedLeaves* finished = nullptr);

  // Before the first row: the leaf that holds pixel (x, y), if any, is
  // handed over with `marked` set.
  void Mark(int x, int y);
  // Before the first row: each leaf sums its pixels' levels (levelSums,
  // levelSquares); every row must then come with its pixels.
  void SumColours();
  // Before the first row: SumColours, and each leaf counts its lesion pixels
  // and spots by `test` (lesionPx, lesions).
  void FindLesions(const LesionTest& test);
  // Before the first row, with SumColours: each leaf keeps the pixels of its
  // runs for the sink, up to `limitBytes` a leaf; a leaf whose pixels pass
  // that is handed over without them. What the open leaves keep is taken
  // from `budget` as it grows (engine/base/memory_budget.h, Borrow).
  void KeepPixels(uint64_t limitBytes, MemoryBudget* budget);

  // Every row of the region comes once, in stored order: from the top row
  // down or from the bottom row up. Rows out of that order raise std::logic_error.
  void AddRow(int y, const uint64_t* leafBits, LeafRowPixels pixels) override;

  // After the last row (std::logic_error before): every leaf not handed to
  // `finished`, in the order of its first pixel.
  std::vector<LeafShape> Finish();

  // The most labels in use at one time, leaf and background together.
  std::size_t PeakLabels() const { return peakLabels_; }
  // The most corners one open leaf's hull held at one time.
  std::size_t PeakHullPoints() const { return peakHullPoints_; }
  // With FindLesions: the lesion bits of the row AddRow took last, as its
  // leaf bits are laid out; until the next row.
  const uint64_t* LastLesionBits() const { return LesionRow(pushed_ - 1); }

 private:
  struct Run {
    int from, to;  // region columns, inclusive
    int label;
  };
  // Sums of the pixels' coordinates and their products, exact for any
  // picture the command measures (2^46 pixels, rows up to 2^31).
  using Moment = __int128;
  struct LeafSums {
    int64_t area = 0;
    Moment sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    int firstX = 0, firstY = 0;
    bool touches = false;
    bool marked = false;
    BorderWeights border;
    int64_t holes = 0, holePx = 0;
    std::array<int64_t, 3> levelSums{}, levelSquares{};
    int64_t lesionPx = 0, lesions = 0;
    CornerHull hull;
    // Its runs, for the outline with its holes filled.
    std::vector<LeafRun> runs;
    // With KeepPixels: the pixels of `runs`, in their order.
    PixelStore pixels;
    bool pixelsDropped = false;
    // The leaf's first and last columns in the row last added to the hull.
    int64_t hullRow = -1;
    int rowFrom = 0, rowTo = 0;
    void Absorb(LeafSums& other);  // takes other's runs
    void Reset();  // to no pixels, the hull's and runs' storage kept for the next leaf
  };
  struct BackgroundSums {
    int64_t pixels = 0;
    int64_t nested = 0;  // filled areas of the leaves inside it
    bool touches = false;
    void Absorb(const BackgroundSums& other) {
      pixels += other.pixels;
      nested += other.nested;
      touches = touches || other.touches;
    }
    void Reset() { *this = {}; }
  };
  // Lesion spots need their labels joined only.
  struct SpotSums {
    void Absorb(const SpotSums&) {}
    void Reset() {}
  };

  static constexpr int64_t kClosed = -2;  // `seen` of a component already reported
  static constexpr int64_t kFreed = -3;   // `seen` of a label on the free list

  // Union-find labels with a free list; `seen` holds the last row in which a
  // run resolved to the label.
  template <typename Sums>
  struct Pool {
    std::vector<int> parent;
    std::vector<int64_t> seen;
    std::vector<Sums> sums;
    std::vector<int> spare;
    std::vector<int> fresh;  // labels made in the current row
    int New(int64_t row);
    int Find(int label);
    int Join(int a, int b);  // roots a and b; returns the root kept
    // The label of a run of `row`: the roots of the runs of the row before
    // that come within `reach` columns of it, joined, or a new label.
    // `from`: the first run of `previous` that may still reach, kept from run
    // to run along the row. `roots`, when given: how many roots were joined
    // (0 for a new label).
    int JoinRun(const Run& run, const std::vector<Run>& previous, std::size_t& from, int reach, int64_t row,
                int* roots = nullptr);
    // Frees the labels of the row before and those made in `row` that no run
    // of `row` resolves to.
    void Recycle(const std::vector<Run>& previous, int64_t row);
    std::size_t InUse() const { return parent.size() - spare.size(); }
  };

  uint64_t* LeafRow(int64_t row) { return leafRing_.data() + (row + 3) % 3 * words_; }
  uint64_t* BorderRow(int64_t row) { return borderRing_.data() + (row + 3) % 3 * words_; }
  const uint64_t* LesionRow(int64_t row) const { return lesionRing_.data() + (row + 3) % 3 * words_; }
  uint64_t* LesionRow(int64_t row) { return lesionRing_.data() + (row + 3) % 3 * words_; }
  std::vector<RunColours>& ColourRow(int64_t row) { return colourRing_[(row + 3) % 3]; }
  uint8_t* PixelRow(int64_t row) { return pixelRing_.data() + (row + 3) % 3 * 3 * static_cast<std::size_t>(width_); }
  void KeepRunPixels(LeafSums& sums, const Run& run, int64_t row);
  static void KeepRowPixels(LeafRowPixels pixels, int from, int end, uint8_t* kept);
  // The colours of the leaf runs of `row`, from its pixels as it arrives.
  void SumRowColours(int64_t row, const uint64_t* leafBits, LeafRowPixels pixels);
  void AddSpots(int64_t row);
  void PushBits(const uint64_t* bits);
  void FindBorder(int64_t row);
  void LabelRow(int64_t row);
  void FindRuns(const uint64_t* bits);
  void AddLeafSums(LeafSums& sums, const Run& run, int y, bool edgeRow, int64_t row, std::size_t index);
  void AddHullRows(int64_t row, int y);
  void CloseComponents(int64_t row);
  void CloseLastComponents();
  void Emit(LeafSums& leaf);
  static int LabelAt(const std::vector<Run>& runs, int column);

  const int left_, top_, bottom_;
  const int width_;
  const int words_;
  // Leaf bits of the last three rows pushed and border bits of the three
  // before the newest, each ring slot `words_` long.
  std::vector<uint64_t> leafRing_, borderRing_;
  bool sumsColours_ = false;
  std::optional<LesionTest> lesionTest_;
  // With SumColours: the colours of the leaf runs of the last three rows, in
  // the order of the runs; with FindLesions, their lesion bits.
  std::array<std::vector<RunColours>, 3> colourRing_;
  std::vector<uint64_t> lesionRing_;
  // With KeepPixels: the leaf pixels of the last three rows, `width_` each.
  bool keepsPixels_ = false;
  uint64_t pixelLimit_ = 0;
  std::vector<uint8_t> pixelRing_;
  uint64_t openPixelBytes_ = 0;  // what the open leaves keep
  BorrowedShare pixelShare_;
  const int64_t rows_;
  int64_t pushed_ = 0;  // rows pushed, the empty ones after the last included
  int firstY_ = 0;      // y of the first row pushed: top or bottom
  int step_ = 1;        // +1 from the top row down, -1 from the bottom row up

  Pool<LeafSums> leaves_;
  Pool<BackgroundSums> background_;
  Pool<SpotSums> spots_;
  std::vector<Run> leafRuns_, backgroundRuns_, previousLeafRuns_, previousBackgroundRuns_;
  std::vector<Run> spotRuns_, previousSpotRuns_;
  std::vector<int> rowLeaves_;  // the leaves with a run in the row, once each
  FinishedLeaves* finished_;
  bool hasMark_ = false;
  int markX_ = 0, markY_ = 0;
  std::vector<LeafShape> done_;
  std::size_t peakLabels_ = 0;
  std::size_t peakHullPoints_ = 0;
};

}  // namespace vrn
