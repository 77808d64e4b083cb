#pragma once
// Where the segmentation pass hands on its classification, row by row.

#include <cstdint>

namespace vrn {

// Takes the leaf bits of each row of a region, one row at a time: bit k % 64
// of leafBits[k / 64] for the region's column left + k, bits past the
// region's width 0.
class LeafRowSink {
 public:
  virtual ~LeafRowSink() = default;
  virtual void AddRow(int y, const uint64_t* leafBits) = 0;
};

}  // namespace vrn
