#pragma once
// The label marks: every kept leaf in a colour of its own, its lesion pixels
// black, every dropped leaf grey, every other pixel as the scan has it.

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include "engine/base/canvas.h"
#include "engine/base/memory_budget.h"
#include "engine/base/leaf_row_sink.h"
#include "engine/base/region.h"
#include "engine/leaves/kept_leaves.h"
#include "engine/leaves/leaf_labelling.h"
#include "engine/leaves/leaf_splitting.h"
#include "engine/leaves/sorted_spill.h"

namespace vrn {

inline constexpr Color kDroppedLeafColour = 0x808080;
inline constexpr Color kReferenceColour = MakeColor(255, 0, 255);  // magenta, no leaf's hue
inline constexpr Color kLesionColour = MakeColor(0, 0, 0);  // darker than any leaf's colour

// The colour of kept leaf `number` (from 1): hues spread by the golden angle,
// so that leaves numbered close together differ clearly.
Color KeptLeafColour(int number);

// The leaf bits of a region's rows, one bit a pixel, kept as the pass hands
// them on to a labeller: the leaves are known only after the last row, so
// their pixels are painted from these afterwards. With `lesions`, the
// labeller's lesion bits of each row are kept too.
class LeafMask final : public LeafRowSink, public PieceRunSink {
 public:
  // The runs of split leaves' pieces are held within `budget` (none: in memory).
  LeafMask(const PassRegion& region, LeafLabeller& next, bool lesions = false, MemoryBudget* budget = nullptr);
  // Memory the mask of `region` holds, the leaves' runs aside.
  static uint64_t MemoryNeeded(const PassRegion& region, bool lesions = false);
  void AddRow(int y, const uint64_t* leafBits, LeafRowPixels pixels) override;
  // The pieces of a split leaf are painted from their runs, not found from
  // their first pixels.
  void AddPieceRun(int firstX, int firstY, int y, int from, int to) override;

  // Paints on `canvas` the pixels of each kept leaf, found from its first
  // pixel, in the colour of its number (its lesion pixels black) with the
  // number at its centroid, and the reference object magenta, every other
  // leaf pixel grey; rows from the region's bottom row up. What
  // is to be painted is held within `budget` (none: in memory) and beyond it
  // in a temporary file. Takes the leaves off the mask.
  void PaintLeaves(Canvas& canvas, const KeptLeafList& kept, MemoryBudget* budget);

 private:
  // One thing to paint: a run of the reference or of a kept leaf on its
  // row, or a number at the lowest row it covers.
  enum Kind { kReferenceRun, kLeafRun, kNumber };
  struct Stroke {
    int y;     // region row
    int kind;
    int a, b;  // a run's first and last region column; a number's left and top in picture coordinates
    uint32_t c;  // a run's colour; a number's value
  };
  struct BottomRowFirst {
    bool operator()(const Stroke& p, const Stroke& q) const {
      if (p.y != q.y) return p.y > q.y;
      if (p.kind != q.kind) return p.kind < q.kind;
      return std::tie(p.c, p.a) < std::tie(q.c, q.a);
    }
  };
  using Strokes = SortedSpill<Stroke, BottomRowFirst>;
  struct PieceRun {
    int firstX, firstY;  // the piece's first pixel
    int y, from, to;     // picture coordinates
  };
  struct ByPiece {
    bool operator()(const PieceRun& p, const PieceRun& q) const {
      return std::tie(p.firstY, p.firstX, p.y, p.from) < std::tie(q.firstY, q.firstX, q.y, q.from);
    }
  };

  // Clears the bits of region row y from column `from` to `to`, inclusive.
  void ClearSpan(int y, int from, int to);
  const uint64_t* Row(int y) const { return bits_.data() + Word(0, y); }
  std::size_t Word(int x, int y) const { return static_cast<std::size_t>(y) * words_ + x / 64; }
  // Takes the leaf run of region row y holding x off the mask and adds it to `strokes`.
  void TakeRun(int x, int y, int kind, Color colour, Strokes& strokes, std::vector<std::array<int, 3>>& todo);
  // Takes the leaf holding `leaf`'s first pixel off the mask, its runs in `colour`.
  void TakeLeaf(const LeafShape& leaf, int kind, Color colour, Strokes& strokes,
                std::vector<std::array<int, 3>>& todo);
  // Takes the runs of the kept pieces off the mask, each in the colour of its
  // number; `kept`: first pixel and colour of each, in numbering order.
  void TakePieces(const std::vector<std::array<int, 3>>& kept, Strokes& strokes);
  // Paints the lesion pixels of region row y from column `from` to `to`.
  void PaintLesions(Canvas& canvas, int y, int from, int to) const;
  // Paints grey the leaf pixels left on region row y.
  void PaintDroppedRow(Canvas& canvas, int y) const;

  PassRegion region_;
  int width_, height_, words_;
  std::vector<uint64_t> bits_;  // by region row
  std::vector<uint64_t> lesionBits_;  // with lesions, by region row
  LeafLabeller& next_;
  SortedSpill<PieceRun, ByPiece> pieceRuns_;
};

}  // namespace vrn
