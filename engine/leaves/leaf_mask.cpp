#include "engine/leaves/leaf_mask.h"

#include <algorithm>
#include <array>
#include <cmath>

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

LeafMask::LeafMask(const PassRegion& region, LeafRowSink& next)
    : region_(region),
      width_(region.right - region.left + 1),
      height_(region.bottom - region.top + 1),
      words_((width_ + 63) / 64),
      bits_(static_cast<std::size_t>(words_) * height_),
      next_(next) {}

uint64_t LeafMask::MemoryNeeded(const PassRegion& region) {
  const uint64_t words = (static_cast<uint64_t>(region.right - region.left) + 64) / 64;
  return words * 8 * static_cast<uint64_t>(region.bottom - region.top + 1);
}

void LeafMask::AddRow(int y, const uint64_t* leafBits) {
  next_.AddRow(y, leafBits);
  std::copy(leafBits, leafBits + words_, bits_.begin() + static_cast<std::ptrdiff_t>(Word(0, y - region_.top)));
}

void LeafMask::TakeRun(int x, int y, Color colour, std::vector<std::vector<Span>>& spans,
                       std::vector<std::array<int, 3>>& todo) {
  int from = x, to = x;
  while (from > 0 && Leaf(from - 1, y)) --from;
  while (to + 1 < width_ && Leaf(to + 1, y)) ++to;
  for (int k = from; k <= to; ++k) Clear(k, y);
  spans[static_cast<std::size_t>(y)].push_back({from, to, colour});
  todo.push_back({from, to, y});
}

void LeafMask::PaintLeaves(Canvas& canvas, const std::vector<LeafShape>& leaves, const std::vector<bool>& kept) {
  // Each leaf's runs, row by row, found from its first pixel through the runs
  // that touch, diagonally too: a scan-line fill that clears what it takes.
  std::vector<std::vector<Span>> spans(static_cast<std::size_t>(height_));
  std::vector<std::array<int, 3>> todo;  // from, to, row
  LeafNumbers numbers;
  int number = 0;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const Color colour = kept[i] ? KeptLeafColour(++number) : kDroppedLeafColour;
    if (kept[i]) numbers.Add(number, leaves[i].centroidX, leaves[i].centroidY);
    TakeRun(leaves[i].firstX - region_.left, leaves[i].firstY - region_.top, colour, spans, todo);
    while (!todo.empty()) {
      const auto [from, to, y] = todo.back();
      todo.pop_back();
      for (const int next : {y - 1, y + 1}) {
        if (next < 0 || next >= height_) continue;
        for (int x = std::max(from - 1, 0); x <= std::min(to + 1, width_ - 1); ++x)
          if (Leaf(x, next)) TakeRun(x, next, colour, spans, todo);
      }
    }
  }
  for (int y = height_ - 1; y >= 0; --y) {
    for (const Span& span : spans[static_cast<std::size_t>(y)])
      canvas.FillSpan(region_.top + y, region_.left + span.from, region_.left + span.to, span.colour);
    numbers.PaintRow(canvas, region_.top + y, region_);
  }
}

}  // namespace vrn
