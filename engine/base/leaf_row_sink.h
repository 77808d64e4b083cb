#pragma once
// Where the segmentation pass hands on its classification, row by row.

#include <cstdint>

namespace vrn {

// A row's stored pixels (blue, green, red, at `bytes` a pixel) from the
// region's left column on; none where the pass keeps no pixels.
struct LeafRowPixels {
  const uint8_t* first = nullptr;
  int bytes = 3;
};

// Takes the leaf bits of each row of a region, one row at a time: bit k % 64
// of leafBits[k / 64] for the region's column left + k, bits past the
// region's width 0; with the row's pixels where the pass has them.
class LeafRowSink {
 public:
  virtual ~LeafRowSink() = default;
  virtual void AddRow(int y, const uint64_t* leafBits, LeafRowPixels pixels) = 0;
};

// Where the pixels of rows already handed on can be had again, as a
// bitmap's are from its file.
class PixelRowSource {
 public:
  virtual ~PixelRowSource() = default;
  // `count` pixels of picture row y from column `left` on into `out`, blue,
  // green, red; false when they cannot be read.
  virtual bool Pixels(int y, int left, int count, uint8_t* out) = 0;
};

}  // namespace vrn
