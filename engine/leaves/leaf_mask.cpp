#include "engine/leaves/leaf_mask.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/base/row_bits.h"
#include "engine/leaves/leaf_numbers.h"

namespace vrn {

Color KeptLeafColour(int number) {
  // Hue in sixths of the circle; saturation 0.85, value 0.95.
  const double hue = std::fmod(number * 0.6180339887498949, 1.0) * 6;
  const double top = 0.95 * 255, bottom = top * 0.15;
  const double rising = bottom + (top - bottom) * (hue - std::floor(hue));
  const double falling = top - (top - bottom) * (hue - std::floor(hue));
  std::array<double, 3> rgb{};
  switch (static_cast<int>(hue)) {
    case 0: rgb = {top, rising, bottom}; break;
    case 1: rgb = {falling, top, bottom}; break;
    case 2: rgb = {bottom, top, rising}; break;
    case 3: rgb = {bottom, falling, top}; break;
    case 4: rgb = {rising, bottom, top}; break;
    default: rgb = {top, bottom, falling}; break;
  }
  return MakeColor(static_cast<uint8_t>(std::lround(rgb[0])), static_cast<uint8_t>(std::lround(rgb[1])),
                   static_cast<uint8_t>(std::lround(rgb[2])));
}

LeafMask::LeafMask(const PassRegion& region, LeafLabeller& next, bool lesions, MemoryBudget* budget)
    : region_(region),
      width_(region.right - region.left + 1),
      height_(region.bottom - region.top + 1),
      words_((width_ + 63) / 64),
      bits_(static_cast<std::size_t>(words_) * height_),
      lesionBits_(lesions ? bits_.size() : 0),
      next_(next),
      pieceRuns_(budget) {}

void LeafMask::AddPieceRun(int firstX, int firstY, int y, int from, int to) {
  pieceRuns_.Add({firstX, firstY, y, from, to});
}

void LeafMask::TakePieces(const std::vector<std::array<int, 3>>& kept, Strokes& strokes) {
  pieceRuns_.Sort();
  std::size_t next = 0;
  pieceRuns_.ForEach([&](const PieceRun& run) {
    while (next < kept.size() && std::tie(kept[next][1], kept[next][0]) < std::tie(run.firstY, run.firstX)) ++next;
    if (next == kept.size() || kept[next][0] != run.firstX || kept[next][1] != run.firstY) return;  // dropped: grey
    const int y = run.y - region_.top;
    for (int x = run.from - region_.left; x <= run.to - region_.left; ++x) Clear(x, y);
    strokes.Add({y, kLeafRun, run.from - region_.left, run.to - region_.left, static_cast<uint32_t>(kept[next][2])});
  });
}

uint64_t LeafMask::MemoryNeeded(const PassRegion& region, bool lesions) {
  const uint64_t words = (static_cast<uint64_t>(region.right - region.left) + 64) / 64;
  return (lesions ? 2 : 1) * words * 8 * static_cast<uint64_t>(region.bottom - region.top + 1);
}

void LeafMask::AddRow(int y, const uint64_t* leafBits, LeafRowPixels pixels) {
  next_.AddRow(y, leafBits, pixels);
  const auto at = static_cast<std::ptrdiff_t>(Word(0, y - region_.top));
  std::copy(leafBits, leafBits + words_, bits_.begin() + at);
  if (!lesionBits_.empty()) {
    const uint64_t* lesions = next_.LastLesionBits();
    std::copy(lesions, lesions + words_, lesionBits_.begin() + at);
  }
}

void LeafMask::TakeRun(int x, int y, int kind, Color colour, Strokes& strokes,
                       std::vector<std::array<int, 3>>& todo) {
  int from = x, to = x;
  while (from > 0 && Leaf(from - 1, y)) --from;
  while (to + 1 < width_ && Leaf(to + 1, y)) ++to;
  for (int k = from; k <= to; ++k) Clear(k, y);
  strokes.Add({y, kind, from, to, colour});
  todo.push_back({from, to, y});
}

void LeafMask::PaintLesions(Canvas& canvas, int y, int from, int to) const {
  for (int x = NextPixel(&lesionBits_[Word(0, y)], from, to + 1, true); x <= to;) {
    const int end = NextPixel(&lesionBits_[Word(0, y)], x, to + 1, false);
    canvas.FillSpan(region_.top + y, region_.left + x, region_.left + end - 1, kLesionColour);
    x = NextPixel(&lesionBits_[Word(0, y)], end, to + 1, true);
  }
}

void LeafMask::PaintDroppedRow(Canvas& canvas, int y) const {
  for (int x = 0; x < width_;) {
    if (x % 64 == 0 && bits_[Word(x, y)] == 0) {
      x += 64;
      continue;
    }
    if (!Leaf(x, y)) {
      ++x;
      continue;
    }
    int to = x;
    while (to + 1 < width_ && Leaf(to + 1, y)) ++to;
    canvas.FillSpan(region_.top + y, region_.left + x, region_.left + to, kDroppedLeafColour);
    x = to + 1;
  }
}

void LeafMask::TakeLeaf(const LeafShape& leaf, int kind, Color colour, Strokes& strokes,
                        std::vector<std::array<int, 3>>& todo) {
  TakeRun(leaf.firstX - region_.left, leaf.firstY - region_.top, kind, colour, strokes, todo);
  while (!todo.empty()) {
    const auto [from, to, y] = todo.back();
    todo.pop_back();
    for (const int next : {y - 1, y + 1}) {
      if (next < 0 || next >= height_) continue;
      for (int x = std::max(from - 1, 0); x <= std::min(to + 1, width_ - 1); ++x)
        if (Leaf(x, next)) TakeRun(x, next, kind, colour, strokes, todo);
    }
  }
}

void LeafMask::PaintLeaves(Canvas& canvas, const KeptLeafList& kept, MemoryBudget* budget) {
  // Each kept leaf's runs, found from its first pixel through the runs that
  // touch, diagonally too: a scan-line fill that clears what it takes. What
  // is left on the mask are the dropped leaves.
  Strokes strokes(budget);
  std::vector<std::array<int, 3>> todo;  // from, to, row
  std::vector<std::array<int, 3>> keptPieces;  // first x, first y, colour
  if (kept.Reference()) TakeLeaf(*kept.Reference(), kReferenceRun, kReferenceColour, strokes, todo);
  kept.ForEach([&](int number, const LeafShape& leaf) {
    if (leaf.pieces > 1)
      keptPieces.push_back({leaf.firstX, leaf.firstY, static_cast<int>(KeptLeafColour(number))});
    else
      TakeLeaf(leaf, kLeafRun, KeptLeafColour(number), strokes, todo);
    // A number comes in at the lowest of its rows, the first one painted.
    const PlacedNumber placed = PlaceNumber(number, leaf.centroidX, leaf.centroidY);
    if (placed.FirstRow() <= region_.bottom && placed.LastRow() >= region_.top)
      strokes.Add({std::min(placed.LastRow(), region_.bottom) - region_.top, kNumber, placed.left, placed.top,
                   static_cast<uint32_t>(number)});
  });
  TakePieces(keptPieces, strokes);
  strokes.Sort();
  // Row by row from the bottom up: the dropped leaves grey, then the kept
  // leaves' runs with their lesions, then the rows of the numbers that
  // cover the row, always in the order they came in, so that overlapping
  // numbers lie the same way on every row.
  std::vector<PlacedNumber> numbers;  // those covering the row
  int row = height_;                  // the row being painted; height_: none yet
  const auto nextRow = [&] {
    if (row < height_) {
      const int y = region_.top + row;
      for (const PlacedNumber& placed : numbers) PaintNumberRow(canvas, placed, y, region_);
      std::erase_if(numbers, [&](const PlacedNumber& placed) { return placed.FirstRow() >= y; });
    }
    if (--row >= 0) PaintDroppedRow(canvas, row);
  };
  strokes.ForEach([&](const Stroke& stroke) {
    while (row > stroke.y) nextRow();
    if (stroke.kind == kNumber) {
      numbers.push_back({static_cast<int>(stroke.c), stroke.a, stroke.b});
      return;
    }
    canvas.FillSpan(region_.top + stroke.y, region_.left + stroke.a, region_.left + stroke.b, stroke.c);
    if (stroke.kind == kLeafRun && !lesionBits_.empty()) PaintLesions(canvas, stroke.y, stroke.a, stroke.b);
  });
  while (row >= 0) nextRow();
}

}  // namespace vrn
