#pragma once
// The numbers of the label marks: each kept leaf's number written at its
// centroid, so that a row of the table can be found on the marked picture.
// Digits of a 5 x 7 font drawn two pixels a cell (10 x 14 pixels, two pixels
// apart), black with a white outline one pixel wide, so they read on any
// leaf colour and on the scan.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/base/canvas.h"
#include "engine/base/region.h"

namespace vrn {

// The 5 x 7 font cells of `digit` (0 to 9): row by row from the top, bit 4 the left column.
using DigitGlyph = std::array<uint8_t, 7>;
const DigitGlyph& DigitCells(int digit);

class LeafNumbers {
 public:
  static constexpr int kScale = 2;  // pixels a font cell, each way
  static constexpr int kDigitWidth = 5 * kScale;
  static constexpr int kDigitHeight = 7 * kScale;
  static constexpr int kDigitAdvance = kDigitWidth + kScale;  // one cell between digits

  // Number `number` (not negative) centred at (centreX, centreY), picture
  // coordinates, rounded to the nearest pixel.
  void Add(int number, double centreX, double centreY);
  // Paints the number pixels of picture row y that lie inside `clip`. Rows
  // may come in any order: where numbers overlap, they are painted in the
  // same order on every row.
  void PaintRow(Canvas& canvas, int y, const PassRegion& clip) const;

 private:
  struct Placed {
    int number;
    int left, top;  // the first digit's top-left ink pixel
  };
  // Rows a number covers, its outline included; numbers are kept in bands of
  // that many rows by their top row, so that a row looks at two bands only.
  static constexpr int kBandRows = kDigitHeight + 2;
  static void Paint(Canvas& canvas, const Placed& placed, int y, const PassRegion& clip);

  std::vector<std::vector<Placed>> bands_;
};

}  // namespace vrn
