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
    ClearSpan(y, run.from - region_.left, run.to - region_.left);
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

void LeafMask::ClearSpan(int y, int from, int to) {
  for (int word = from / 64; word <= to / 64; ++word) {
    const int low = std::max(from, word * 64) - word * 64, high = std::min(to, word * 64 + 63) - word * 64;
    const uint64_t span = (high == 63 ? ~uint64_t{0} : (uint64_t{1} << (high + 1)) - 1) & (~uint64_t{0} << low);
    bits_[Word(word * 64, y)] &= ~span;
  }
}

// The run of region row y holding column x, found a word at a time.
void LeafMask::TakeRun(int x, int y, int kind, Color colour, Strokes& strokes,
                       std::vector<std::array<int, 3>>& todo) {
  const uint64_t* row = Row(y);
  const int to = NextPixel(row, x, width_, false) - 1;
  int from = x;
  for (int word = x / 64, below = x % 64;; --word, below = 64) {
    // The pixels of this word below column `below` of it that are no leaf's.
    const uint64_t gaps = ~row[word] & (below == 64 ? ~uint64_t{0} : (uint64_t{1} << below) - 1);
    if (gaps != 0) {
      from = word * 64 + 64 - std::countl_zero(gaps);
      break;
    }
    from = word * 64;
    if (word == 0) break;
  }
  ClearSpan(y, from, to);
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
  const uint64_t* row = Row(y);
  for (int x = NextPixel(row, 0, width_, true); x < width_;) {
    const int end = NextPixel(row, x, width_, false);
    canvas.FillSpan(region_.top + y, region_.left + x, region_.left + end - 1, kDroppedLeafColour);
    x = NextPixel(row, end, width_, true);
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
      // The runs of the next row that touch columns from - 1 .. to + 1.
      const int end = std::min(to + 1, width_ - 1) + 1;
      for (int x = NextPixel(Row(next), std::max(from - 1, 0), end, true); x < end;
           x = NextPixel(Row(next), x, end, true))
        TakeRun(x, next, kind, colour, strokes, todo);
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
