/*
 * Colours leaves on a picture held in memory. Painting first notes which pixels of the region are
 * at or below the threshold, then flood-fills from each leaf's first pixel, so a colour laid down
 * is never read back as a scan value.
 */
#include "cli/leaf_marks.h"

#include <array>
#include <cmath>

namespace vrn::cli {

Color KeptLeafColour(int number) {
  // Hue in sixths of the circle; saturation 0.85, value 0.95.
  const double hue = std::fmod(number * 0.6180339887498949, 1.0) * 6;
  const double top = 0.95 * 255, bottom = top * 0.15;
  const double rising = bottom + (top - bottom) * (hue - std::floor(hue));
  const double falling = top - (top - bottom) * (hue - std::floor(hue));
  std::array<double, 3> rgb{};
  // Leaf 1 has hue 0.618 * 6 = 3.708, so case 3: red is bottom (36), green has fallen 0.708 of the
  // way (96) and blue is top (242).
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

void PaintLeaves(MemoryCanvas& picture, const PassRegion& region, uint8_t channel, uint8_t threshold,
                 const std::vector<LeafShape>& leaves, const std::vector<bool>& kept) {
  const int width = region.right - region.left + 1;
  const int height = region.bottom - region.top + 1;
  // Leaf pixels not painted yet, by region row.
  std::vector<bool> open(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Color c = picture.Pixel(region.left + x, region.top + y);
      const uint8_t value = channel == kChannelRed ? RedOf(c) : channel == kChannelGreen ? GreenOf(c) : BlueOf(c);
      open[static_cast<std::size_t>(y) * width + x] = value <= threshold;
    }
  std::vector<std::array<int, 2>> todo;
  int number = 0;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    // The number advances only for kept leaves: flags true, false, true give colour 1, grey,
    // colour 2.
    const Color colour = kept[i] ? KeptLeafColour(++number) : kDroppedLeafColour;
    const auto take = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= width || y >= height) return;
      const std::size_t at = static_cast<std::size_t>(y) * width + x;
      if (!open[at]) return;
      // Closed before it is queued, so a pixel enters the list at most once and the fill ends.
      open[at] = false;
      picture.SetPixel(region.left + x, region.top + y, colour);
      todo.push_back({x, y});
    };
    take(leaves[i].firstX - region.left, leaves[i].firstY - region.top);
    while (!todo.empty()) {
      const auto [x, y] = todo.back();
      todo.pop_back();
      // All eight neighbours are tried, so pixels that touch only at a corner belong to one leaf.
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) take(x + dx, y + dy);
    }
  }
}

}  // namespace vrn::cli
