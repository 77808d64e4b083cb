#pragma once
// Leaves that touch or overlap, split apart: each leaf (an 8-connected set
// of leaf pixels) as the labeller completes it, before the filter judges it.
//
// Distances. Each pixel of the leaf gets its exact Euclidean distance to the
// nearest pixel outside the leaf with its holes filled (other leaves' pixels
// and everything outside the leaf's box count as outside), in two linear
// passes over the box (Meijster, Roerdink and Hesselink 2000), as whole
// squared pixels. A hole, however large, so makes no narrow place.
//
// Markers. Taking the pixels from the farthest in (ties by row, then
// column), each pixel joins the sets of the pixels around it already taken,
// 8-connected: where two sets meet at a pixel of distance s, the set whose
// highest pixel is lower ends there, and its highest pixel, of distance p,
// is a marker when p - s exceeds both the tolerance and 0.15 p: a tooth or
// a petiole's end rises a few pixels, a bite out of a leaf's margin narrows
// it by a small part of its width, two leaves that touch or overlap by less
// than about half their width narrow far more. The highest pixel of all is a
// marker too. A leaf with one marker is not split.
//
// Pieces. The markers flood the leaf: the pixel taken next is the farthest
// in of those next to a piece (never higher than the pixel it is reached
// from, so a maximum that is no marker is flooded from where it is met), of
// equal ones the first reached, and it joins that piece. Every pixel of the
// leaf goes to exactly one piece and every piece is 8-connected, so the
// pieces' areas sum to the leaf's area: no dividing line is taken out.
//
// A leaf whose pixels are the lattice points of their own convex hull (any
// ellipse or polygon drawn without noise) has a single marker for every
// tolerance of 2 or more, so it is passed on without its distances: its
// distance to the hull's boundary is concave, and the pixels' distance lies
// within sqrt 2 above it.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/base/memory_budget.h"
#include "engine/base/region.h"
#include "engine/leaves/filled_perimeter.h"
#include "engine/leaves/leaf_colours.h"
#include "engine/leaves/leaf_labelling.h"

namespace vrn {

inline constexpr double kDefaultSplitTolerancePx = 8;

// The pieces of one leaf: for each pixel of its box (left to right, top row
// first), 0 outside the leaf, or its piece from 1 to `count`; for a leaf of
// one piece, nothing.
struct LeafPieces {
  int width = 0, height = 0;
  int count = 0;
  std::vector<int> piece;
};

// The pieces of the leaf of `runs` (8-connected, disjoint, any order) within
// `bbox` (left, top, right, bottom, inclusive), of `areaPx` pixels; without
// `holes` the leaf is taken to have none.
LeafPieces SplitLeaf(const std::vector<LeafRun>& runs, const std::array<int, 4>& bbox, int64_t areaPx,
                     double tolerancePx, bool holes = true);

// Whether the leaf's pixels are every lattice point of their convex hull.
bool HullHoldsOnlyItsPixels(const std::vector<LeafRun>& runs, const std::array<int, 4>& bbox, int64_t areaPx);

// Memory SplitLeaf and the pieces' figures take for a leaf.
uint64_t SplitMemoryNeeded(const std::array<int, 4>& bbox, int64_t areaPx);

// Where the runs of each piece go for the label marks.
class PieceRunSink {
 public:
  virtual ~PieceRunSink() = default;
  // A run of the piece whose first pixel is (firstX, firstY): row y,
  // columns from..to, picture coordinates.
  virtual void AddPieceRun(int firstX, int firstY, int y, int from, int to) = 0;
};

// Splits each leaf it is handed and hands the pieces on, each measured as
// the labeller measures a leaf; a leaf of one piece, the reference object
// and a leaf too large for the budget go on whole.
class LeafSplitter final : public FinishedLeaves {
 public:
  // `region`: where the leaves were labelled, whose sides a piece touches.
  LeafSplitter(FinishedLeaves& next, const PassRegion& region, double tolerancePx, MemoryBudget* budget)
      : next_(next), region_(region), tolerancePx_(tolerancePx), budget_(budget) {}
  // As the labeller was asked: the pieces sum their pixels' colours (which
  // the leaves then bring), with their lesions.
  void SumColours() { sumsColours_ = true; }
  void FindLesions(const LesionTest& test) {
    sumsColours_ = true;
    lesions_ = test;
  }
  void SendRunsTo(PieceRunSink* sink) { runSink_ = sink; }
  // The pieces' pixels come from `source`, not from what the labeller keeps.
  void ReadPixelsFrom(PixelRowSource* source) { pixelSource_ = source; }
  // The most a leaf's pixels may take for it to be split.
  uint64_t PixelLimit() const;

  void Add(const LeafShape& leaf, const LeafBody& body) override;

 private:
  void AddPieces(const LeafShape& leaf, const LeafBody& body, const LeafPieces& pieces);

  FinishedLeaves& next_;
  PassRegion region_;
  double tolerancePx_;
  MemoryBudget* budget_;
  bool sumsColours_ = false;
  std::optional<LesionTest> lesions_;
  PieceRunSink* runSink_ = nullptr;
  PixelRowSource* pixelSource_ = nullptr;
};

}  // namespace vrn
