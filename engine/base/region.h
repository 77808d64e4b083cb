#pragma once
// A rectangle of picture coordinates (x to the right, y down from the top
// row), inclusive, and its part inside a picture.

namespace vrn {

struct PassRegion {
  int left, top, right, bottom;
  // Empty when top > bottom (no row) or left > right (rows are read, nothing counted).
  bool HasRows() const { return top <= bottom; }
  bool HasColumns() const { return left <= right; }
  bool operator==(const PassRegion&) const = default;
};

// The part of `selection` inside a picture of width x height.
PassRegion ClipToPicture(const PassRegion& selection, int width, int height);

}  // namespace vrn
