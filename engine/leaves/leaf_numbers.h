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

// A number's size on the picture.
inline constexpr int kNumberScale = 2;  // pixels a font cell, each way
inline constexpr int kDigitWidth = 5 * kNumberScale;
inline constexpr int kDigitHeight = 7 * kNumberScale;
inline constexpr int kDigitAdvance = kDigitWidth + kNumberScale;  // one cell between digits

// A number where it is written: its first digit's top-left ink pixel. It
// covers rows top - 1 to top + kDigitHeight, its outline included.
struct PlacedNumber {
  int number;
  int left, top;
  int FirstRow() const { return top - 1; }
  int LastRow() const { return top + kDigitHeight; }
};

// Number `number` (not negative) centred at (centreX, centreY), picture
// coordinates, rounded to the nearest pixel.
PlacedNumber PlaceNumber(int number, double centreX, double centreY);

// Paints the pixels of `placed` on picture row y that lie inside `clip`.
void PaintNumberRow(Canvas& canvas, const PlacedNumber& placed, int y, const PassRegion& clip);

}  // namespace vrn
