/*
 * Turns rectangle corners into clipped, inclusive pixel bounds and paints 24-bit colours into a
 * byte buffer. The base class fills a span through SetPixel, which leaves the clipping to it; the
 * memory canvas overrides this to clip the span once and write straight into the row. Inversion
 * gets its bounds from RectangleCoverage, so its loops need no tests of their own.
 */
#include "engine/base/canvas.h"

#include <algorithm>
#include <cstring>

namespace vrn {

std::optional<PixelRect> RectangleCoverage(int x1, int y1, int x2, int y2, int width, int height) {
  const int left = std::max(std::min(x1, x2), 0);
  // The higher corner is left out before clipping: x1 = 7 and x2 = 3 at width 6 give left 3 and
  // right min(6, 5) = 5.
  const int right = std::min(std::max(x1, x2) - 1, width - 1);
  const int top = std::max(std::min(y1, y2), 0);
  const int bottom = std::min(std::max(y1, y2) - 1, height - 1);
  if (left > right || top > bottom) return std::nullopt;
  return PixelRect{left, top, right, bottom};
}

void Canvas::FillSpan(int y, int firstX, int lastX, Color color) {
  for (int x = firstX; x <= lastX; ++x) SetPixel(x, y, color);
}

MemoryCanvas::MemoryCanvas(int width, int height, Color fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      rgb_(static_cast<std::size_t>(width_) * height_ * 3) {
  for (std::size_t i = 0; i < rgb_.size(); i += 3) {
    rgb_[i] = RedOf(fill);
    rgb_[i + 1] = GreenOf(fill);
    rgb_[i + 2] = BlueOf(fill);
  }
}

Color MemoryCanvas::Pixel(int x, int y) const {
  // There is no range test here, unlike in SetPixel: the caller keeps x and y inside the picture.
  const uint8_t* p = rgb_.data() + (static_cast<std::size_t>(y) * width_ + x) * 3;
  return MakeColor(p[0], p[1], p[2]);
}

void MemoryCanvas::SetPixel(int x, int y, Color color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = Row(y) + static_cast<std::size_t>(x) * 3;
  p[0] = RedOf(color);
  p[1] = GreenOf(color);
  p[2] = BlueOf(color);
}

void MemoryCanvas::FillSpan(int y, int firstX, int lastX, Color color) {
  if (y < 0 || y >= height_) return;
  firstX = std::max(firstX, 0);
  lastX = std::min(lastX, width_ - 1);
  if (firstX > lastX) return;
  uint8_t* p = Row(y) + static_cast<std::size_t>(firstX) * 3;
  if (RedOf(color) == GreenOf(color) && GreenOf(color) == BlueOf(color)) {  // white, black: one byte value
    // The last pixel counts too: columns 2 to 4 are 3 pixels, 9 bytes.
    std::memset(p, RedOf(color), static_cast<std::size_t>(lastX - firstX + 1) * 3);
    return;
  }
  for (int x = firstX; x <= lastX; ++x, p += 3) {
    p[0] = RedOf(color);
    p[1] = GreenOf(color);
    p[2] = BlueOf(color);
  }
}

void MemoryCanvas::InvertRectangle(int x1, int y1, int x2, int y2) {
  const auto cover = RectangleCoverage(x1, y1, x2, y2, width_, height_);
  if (!cover) return;
  for (int y = cover->top; y <= cover->bottom; ++y) {
    uint8_t* p = Row(y) + static_cast<std::size_t>(cover->left) * 3;
    uint8_t* end = Row(y) + static_cast<std::size_t>(cover->right + 1) * 3;
    // Inverting the same rectangle twice restores the picture, since 255 - (255 - v) is v.
    for (; p < end; ++p) *p = static_cast<uint8_t>(255 - *p);
  }
}

}  // namespace vrn
