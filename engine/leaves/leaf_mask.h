#pragma once
// The label marks: every kept leaf in a colour of its own,
// every dropped leaf grey, every other pixel as the scan has it.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/base/canvas.h"
#include "engine/base/leaf_row_sink.h"
#include "engine/base/region.h"
#include "engine/leaves/leaf_labelling.h"

namespace vrn {

inline constexpr Color kDroppedLeafColour = 0x808080;

// The colour of kept leaf `number` (from 1): hues spread by the golden angle,
// so that leaves numbered close together differ clearly.
Color KeptLeafColour(int number);

// The leaf bits of a region's rows, one bit a pixel, kept as the pass hands
// them on to a labeller: the leaves are known only after the last row, so
// their pixels are painted from these afterwards.
class LeafMask final : public LeafRowSink {
 public:
  LeafMask(const PassRegion& region, LeafRowSink& next);
  // Memory the mask of `region` holds, the leaves' runs aside.
  static uint64_t MemoryNeeded(const PassRegion& region);
  void AddRow(int y, const uint64_t* leafBits) override;

  // Paints on `canvas` the pixels of each leaf, found from its first pixel,
  // in the colour of its number when `kept` says so, else grey; rows from the
  // region's bottom row up. `leaves` in numbering order.
  void PaintLeaves(Canvas& canvas, const std::vector<LeafShape>& leaves, const std::vector<bool>& kept);

 private:
  struct Span {
    int from, to;  // region columns, inclusive
    Color colour;
  };
  bool Leaf(int x, int y) const { return (bits_[Word(x, y)] >> (x % 64)) & 1; }
  void Clear(int x, int y) { bits_[Word(x, y)] &= ~(uint64_t{1} << (x % 64)); }
  std::size_t Word(int x, int y) const { return static_cast<std::size_t>(y) * words_ + x / 64; }
  // Takes the leaf run of region row y holding x off the mask and adds it to `spans`.
  void TakeRun(int x, int y, Color colour, std::vector<std::vector<Span>>& spans,
               std::vector<std::array<int, 3>>& todo);

  PassRegion region_;
  int width_, height_, words_;
  std::vector<uint64_t> bits_;  // by region row
  LeafRowSink& next_;
};

}  // namespace vrn
