#pragma once
// A leaf's outline with its holes filled, measured as the leaves' perimeter
// is (engine/leaves/border_weights.h): what ImageJ's Perim. is near, and what
// a circularity of at most about 1 needs, whatever a leaf has lost from its
// middle.

#include <array>
#include <vector>

namespace vrn {

// One run of a leaf's pixels: columns from..to of row y, picture coordinates.
struct LeafRun {
  int y, from, to;
};

// The perimeter of the pixels of `runs` (disjoint, in any order), the runs
// of one 8-connected leaf within `bbox` (left, top, right, bottom), with its
// holes filled: every 4-connected set of other pixels inside the box that
// reaches none of its sides is taken as the leaf's.
double FilledPerimeter(std::vector<LeafRun> runs, const std::array<int, 4>& bbox);

}  // namespace vrn
