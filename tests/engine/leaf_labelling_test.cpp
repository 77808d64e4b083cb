// The per-leaf labelling: small drawn pictures, each showing one rule, fed in
// both row orders; hand-worked perimeters, axes and corner hulls; random pictures against
// a plain in-memory labelling; and a tall picture streamed in little memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/base/canvas.h"
#include "engine/passes/leaf_analysis.h"
#include "engine/leaves/leaf_labelling.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {
namespace {

using Drawing = std::vector<std::string>;  // '#' leaf, anything else not

// Packs a row as the labeller takes it: pixel x is bit x % 64 of word x / 64, so pixel 70 is bit 6
// of word 1. The word count is rounded up, and bits past the row's end stay zero.
std::vector<uint64_t> RowBits(const std::string& row) {
  std::vector<uint64_t> bits((row.size() + 63) / 64, 0);
  for (std::size_t x = 0; x < row.size(); ++x)
    if (row[x] == '#') bits[x / 64] |= uint64_t{1} << (x % 64);
  return bits;
}

// Labels the drawing placed with its top-left pixel at (left, top), its rows
// fed top-down or bottom-up.
std::vector<LeafShape> Label(const Drawing& drawing, bool bottomUp, int left = 0, int top = 0) {
  const int width = static_cast<int>(drawing[0].size());
  const int height = static_cast<int>(drawing.size());
  LeafLabeller labeller(left, top, left + width - 1, top + height - 1);
  for (int i = 0; i < height; ++i) {
    const int row = bottomUp ? height - 1 - i : i;
    labeller.AddRow(top + row, RowBits(drawing[row]).data(), {});
  }
  return labeller.Finish();
}

// holePx is the total over all holes of the leaf, and touches refers to the border of the labelled
// region.
struct Expected {
  int64_t area, holes, holePx;
  bool touches;
};

struct ShapeCase {
  const char* name;
  Drawing drawing;
  std::vector<Expected> leaves;  // in numbering order
};

TEST(LeafLabelling, CountsLeavesHolesAndEdgesInBothRowOrders) {
  // Leaf pixels join across corners, background pixels only across sides. A hole holds everything
  // the leaf encloses: the outer ring's 42 pixels are the whole 7 by 6 inside, including the
  // island's 14 and the 6 in its own hole.
  const std::vector<ShapeCase> cases = {
      {"U opening up: its arms join on the last row", {"#...#", "#...#", "#####"}, {{9, 0, 0, true}}},
      {"U opening down", {"#####", "#...#", "#...#"}, {{9, 0, 0, true}}},
      {"arms opening up and down that join on one row",
       {".........", ".#.#.#.#.", ".#.#.#.#.", ".#######.", ".#.#.#.#.", ".#.#.#.#.", "........."},
       {{23, 0, 0, false}}},
      {"a spiral whose way out winds to the border",
       {".........", ".#######.", ".#.....#.", ".#.###.#.", ".#.#.#.#.", ".#.#...#.", ".#.#####.", ".#......."},
       {{28, 0, 0, true}}},
      {"leaves meeting at a corner are one", {"##..", "##..", "..##", "..##"}, {{8, 0, 0, true}}},
      {"holes meeting at a corner are two", {"......", ".####.", ".#.##.", ".##.#.", ".####.", "......"},
       {{14, 2, 2, false}}},
      {"a ring holding an island with a hole of its own",
       {"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#...#.#", "#.#####.#", "#.......#", "#########"},
       {{30, 1, 42, true}, {14, 1, 6, false}}},
      {"a hole reaching the border is none", {".....", ".###.", ".#.#.", ".#.#.", "....."}, {{7, 0, 0, false}}},
      {"leaves on each edge and one inside",
       {"..#....", ".......", "#..#..#", ".......", "....#.."},
       {{1, 0, 0, true}, {1, 0, 0, true}, {1, 0, 0, false}, {1, 0, 0, true}, {1, 0, 0, true}}},
      {"no leaf", {"...", "..."}, {}},
  };
  for (const ShapeCase& c : cases) {
    for (const bool bottomUp : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bottomUp ? ", bottom-up" : ", top-down"));
      const std::vector<LeafShape> leaves = Label(c.drawing, bottomUp);
      // A wrong count must end the test here, because the loop below uses the same index in both
      // lists.
      ASSERT_EQ(leaves.size(), c.leaves.size());
      for (std::size_t i = 0; i < leaves.size(); ++i) {
        EXPECT_EQ(leaves[i].areaPx, c.leaves[i].area) << i;
        EXPECT_EQ(leaves[i].holes, c.leaves[i].holes) << i;
        EXPECT_EQ(leaves[i].holePx, c.leaves[i].holePx) << i;
        EXPECT_EQ(leaves[i].touchesEdge, c.leaves[i].touches) << i;
      }
    }
  }
}

TEST(LeafLabelling, NumbersLeavesByFirstPixelFromTheTopAndPlacesThemInPictureCoordinates) {
  // Leaf 1 starts at (3, 0); leaf 2 at (0, 1), though its lowest row is
  // read first bottom-up; leaf 3 at (5, 1).
  const Drawing drawing = {"...#..", "#..#.#", "#....#", "##...."};
  for (const bool bottomUp : {false, true}) {
    SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
    // The offset of (100, 200) separates picture coordinates from drawing coordinates, which would
    // be equal at the origin.
    const std::vector<LeafShape> leaves = Label(drawing, bottomUp, 100, 200);
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(leaves[0].firstX, 103);
    EXPECT_EQ(leaves[0].firstY, 200);
    EXPECT_EQ(leaves[0].bbox, (std::array<int, 4>{103, 200, 103, 201}));
    EXPECT_EQ(leaves[1].bbox, (std::array<int, 4>{100, 201, 101, 203}));
    // Leaf 2 has the pixels (0,1), (0,2), (0,3) and (1,3): the mean of x is 1/4 and of y 9/4, plus
    // the offset.
    EXPECT_DOUBLE_EQ(leaves[1].centroidX, 100.25);
    EXPECT_DOUBLE_EQ(leaves[1].centroidY, 202.25);
    EXPECT_EQ(leaves[2].firstX, 105);
    EXPECT_EQ(leaves[2].firstY, 201);
    // The edge is that of the region, columns 100 to 105 and rows 200 to 203, and not column or
    // row 0 of the picture.
    EXPECT_TRUE(leaves[1].touchesEdge);
    EXPECT_TRUE(leaves[0].touchesEdge);
  }
}

struct MetricCase {
  const char* name;
  Drawing drawing;
  double perimeter, major, minor;
};

TEST(LeafLabelling, PerimeterAndAxesOfTinyShapesWorkedOutByHand) {
  const double r2 = std::numbers::sqrt2;
  // Each border pixel has the code 1 + 2 * its side neighbours + 10 * its corner neighbours on the
  // border, and the code gives its share of the perimeter. The axes are 4 times the square roots
  // of the eigenvalues of the pixels' covariance: a variance of 1/4 gives 4 * 1/2 = 2.
  const std::vector<MetricCase> cases = {
      // Code 1 weighs nothing.
      {"a lone pixel", {"#"}, 0, 0, 0},
      // Codes 3, 5, 3; variance of x 2/3.
      {"a row of three", {"###"}, 1, 4 * std::sqrt(2.0 / 3), 0},
      // Codes 11, 21, 11; variances and covariance 2/3: eigenvalues 4/3 and 0.
      {"a diagonal of three", {"#..", ".#.", "..#"}, r2, 4 * std::sqrt(4.0 / 3), 0},
      // Four codes 15; variances 1/4.
      {"a square of two", {"##", "##"}, 4, 2, 2},
      // Corners 5, sides 25, the middle no border pixel; variances 2/3.
      {"a square of three", {"###", "###", "###"}, 8, 4 * std::sqrt(2.0 / 3), 4 * std::sqrt(2.0 / 3)},
      // Codes 13, 5, 13: (1 + sqrt 2) / 2 twice and 1. Variances 2/9, covariance 1/9.
      {"an L of three", {"##", ".#"}, 2 + r2, 4 * std::sqrt(1.0 / 3), 4 * std::sqrt(1.0 / 9)},
      // Corners 15, the middles 27.
      {"a rectangle three by two", {"###", "###"}, 6, 4 * std::sqrt(2.0 / 3), 2},
  };
  for (const MetricCase& c : cases) {
    for (const bool bottomUp : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bottomUp ? ", bottom-up" : ", top-down"));
      const std::vector<LeafShape> leaves = Label(c.drawing, bottomUp);
      ASSERT_EQ(leaves.size(), 1u);
      EXPECT_NEAR(leaves[0].perimeterPx, c.perimeter, 1e-12);
      EXPECT_NEAR(leaves[0].majorAxisPx, c.major, 1e-12);
      EXPECT_NEAR(leaves[0].minorAxisPx, c.minor, 1e-12);
    }
  }
}

// These measures are taken on the pixels' outer corners, not their centres, so a lone pixel has a
// width of 1 and a diameter of sqrt 2, although its axes are 0.
struct HullCase {
  const char* name;
  Drawing drawing;
  double feret, minFeret, convexArea;
};

TEST(LeafLabelling, CornerHullsOfTinyShapesWorkedOutByHand) {
  const double r2 = std::numbers::sqrt2;
  const std::vector<HullCase> cases = {
      {"a lone pixel", {"#"}, r2, 1, 1},
      {"a row of three", {"###"}, std::sqrt(10.0), 1, 3},
      // Hull (0,0) (2,0) (2,2) (1,2) (0,1): a square of two less a corner.
      {"an L of three", {"##", ".#"}, 2 * r2, 2, 3.5},
      // A square of three less two triangles of area 2; as wide as the
      // diagonal band.
      {"a diagonal staircase", {"#..", ".#.", "..#"}, 3 * r2, r2, 5},
      {"a ring", {"###", "#.#", "###"}, 3 * r2, 3, 9},
      {"a U whose arms join on the last row", {"#...#", "#...#", "#####"}, std::sqrt(34.0), 3, 15},
      {"a U whose arms join on the first row", {"#####", "#...#", "#...#"}, std::sqrt(34.0), 3, 15},
      // Hull (1,1) (8,1) (8,7) (2,8) (1,8): seven by seven less a triangle of 3.
      {"a spiral joining on its last rows",
       {".........", ".#######.", ".#.....#.", ".#.###.#.", ".#.#.#.#.", ".#.#...#.", ".#.#####.", ".#......."},
       7 * r2, 7, 46},
  };
  for (const HullCase& c : cases) {
    // Both results are kept side by side because they are compared with each other as well as with
    // the hand-worked values.
    const std::vector<LeafShape> topDown = Label(c.drawing, false);
    const std::vector<LeafShape> bottomUp = Label(c.drawing, true);
    SCOPED_TRACE(c.name);
    ASSERT_EQ(topDown.size(), 1u);
    ASSERT_EQ(bottomUp.size(), 1u);
    EXPECT_NEAR(topDown[0].feretPx, c.feret, 1e-12);
    EXPECT_NEAR(topDown[0].minFeretPx, c.minFeret, 1e-12);
    // Corners are whole numbers, so the area is a whole number of halves and a double holds it
    // exactly. The two lengths involve square roots and get a tolerance.
    EXPECT_EQ(topDown[0].convexAreaPx, c.convexArea);
    // Both row orders give the same numbers, to the last bit.
    EXPECT_EQ(bottomUp[0].feretPx, topDown[0].feretPx);
    EXPECT_EQ(bottomUp[0].minFeretPx, topDown[0].minFeretPx);
    EXPECT_EQ(bottomUp[0].convexAreaPx, topDown[0].convexAreaPx);
  }
}

// A leaf 60,000 rows tall whose sides zigzag a pixel each row: its hull is
// a rectangle four wide with two corners cut, held as a few corners.
TEST(LeafLabelling, ATallLeafsHullHoldsOnlyItsCorners) {
  constexpr int kHeight = 60000;
  const std::vector<uint64_t> even = RowBits("###."), odd = RowBits(".###");
  for (const bool bottomUp : {false, true}) {
    SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
    LeafLabeller labeller(0, 0, 3, kHeight - 1);
    for (int i = 0; i < kHeight; ++i) {
      const int y = bottomUp ? kHeight - 1 - i : i;
      labeller.AddRow(y, (y % 2 == 0 ? even : odd).data(), {});
    }
    const std::vector<LeafShape> leaves = labeller.Finish();
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].convexAreaPx, 4.0 * kHeight - 1);
    EXPECT_DOUBLE_EQ(leaves[0].feretPx, std::sqrt(16.0 + double{kHeight} * kHeight));
    EXPECT_DOUBLE_EQ(leaves[0].minFeretPx, 4);
    EXPECT_LE(labeller.PeakHullPoints(), 8u);
  }
}

// ---- A plain labelling of a picture held whole, for comparison ----

class Reference {
 public:
  // Only a reference to the drawing is kept, so the drawing must outlive this object.
  explicit Reference(const Drawing& d) : d_(d), w_(static_cast<int>(d[0].size())), h_(static_cast<int>(d.size())) {}

  std::vector<LeafShape> Leaves() const {
    // -1 marks a pixel not yet in a leaf; any other value is the index of its leaf in the result.
    std::vector<int> label(static_cast<std::size_t>(w_ * h_), -1);
    std::vector<LeafShape> leaves;
    // Scanning rows from the top and columns from the left meets each leaf at its first pixel, so
    // the leaves come out in the labeller's numbering order and that pixel is the first in its
    // list.
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        if (!Leaf(x, y) || label[Index(x, y)] >= 0) continue;
        std::vector<std::array<int, 2>> pixels{{x, y}}, todo{{x, y}};
        label[Index(x, y)] = static_cast<int>(leaves.size());
        while (!todo.empty()) {
          const auto [px, py] = todo.back();
          todo.pop_back();
          // The centre itself is among the nine positions but is already labelled, which leaves
          // the eight neighbours.
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              if (Leaf(px + dx, py + dy) && label[Index(px + dx, py + dy)] < 0) {
                // Labelling a pixel when it is pushed, not when it is popped, keeps it from
                // entering the lists twice and inflating the area.
                label[Index(px + dx, py + dy)] = static_cast<int>(leaves.size());
                pixels.push_back({px + dx, py + dy});
                todo.push_back({px + dx, py + dy});
              }
        }
        // The argument is worked out before the list grows, so the size passed as id is the label
        // the flood has just written.
        leaves.push_back(Measure(pixels, label, static_cast<int>(leaves.size())));
      }
    return leaves;
  }

 private:
  // Positions outside the drawing count as background, so callers may ask for any neighbour
  // without checking the range.
  bool Leaf(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_ && d_[y][x] == '#'; }
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y * w_ + x); }

  LeafShape Measure(const std::vector<std::array<int, 2>>& pixels, const std::vector<int>& label, int id) const {
    LeafShape s;
    s.areaPx = static_cast<int64_t>(pixels.size());
    s.firstX = pixels[0][0];
    s.firstY = pixels[0][1];
    // The box starts inside out, so the first pixel replaces all four bounds.
    s.bbox = {w_, h_, -1, -1};
    double mx = 0, my = 0;
    for (const auto& [x, y] : pixels) {
      s.bbox = {std::min(s.bbox[0], x), std::min(s.bbox[1], y), std::max(s.bbox[2], x), std::max(s.bbox[3], y)};
      mx += x;
      my += y;
      if (x == 0 || y == 0 || x == w_ - 1 || y == h_ - 1) s.touchesEdge = true;
    }
    mx /= s.areaPx;
    my /= s.areaPx;
    // a and c become the variances of x and y, b their covariance. They need the finished means,
    // hence the second pass over the pixels.
    double a = 0, b = 0, c = 0;
    for (const auto& [x, y] : pixels) {
      a += (x - mx) * (x - mx);
      b += (x - mx) * (y - my);
      c += (y - my) * (y - my);
    }
    a /= s.areaPx;
    b /= s.areaPx;
    c /= s.areaPx;
    // The eigenvalues of the matrix (a b; b c) are (a + c) / 2 plus and minus d.
    const double d = std::sqrt((a - c) * (a - c) / 4 + b * b);
    s.centroidX = mx;
    s.centroidY = my;
    s.majorAxisPx = 4 * std::sqrt((a + c) / 2 + d);
    // For pixels on a straight line the smaller eigenvalue is 0, and rounding can push it just
    // below. The clamp keeps the square root from giving NaN.
    s.minorAxisPx = 4 * std::sqrt(std::max(0.0, (a + c) / 2 - d));

    // Compares labels, not '#', so another leaf inside this one counts as background and becomes
    // part of the hole.
    auto mine = [&](int x, int y) { return x >= 0 && y >= 0 && x < w_ && y < h_ && label[Index(x, y)] == id; };
    // A pixel is on the border when at least one of its four side neighbours is not in the leaf.
    // Beyond the picture nothing is, so pixels on its edge qualify.
    auto border = [&](int x, int y) {
      return mine(x, y) && !(mine(x - 1, y) && mine(x + 1, y) && mine(x, y - 1) && mine(x, y + 1));
    };
    for (const auto& [x, y] : pixels) {
      if (!border(x, y)) continue;
      // In the L of three the two ends have code 1 + 2 + 10 = 13 and add (1 + sqrt 2) / 2 each,
      // while the bend has 1 + 4 = 5 and adds 1, together 2 + sqrt 2. Codes without a branch
      // below, such as 1, 3 and 11, add nothing.
      const int code = 1 + 2 * (border(x - 1, y) + border(x + 1, y) + border(x, y - 1) + border(x, y + 1)) +
                       10 * (border(x - 1, y - 1) + border(x + 1, y - 1) + border(x - 1, y + 1) + border(x + 1, y + 1));
      if (code == 5 || code == 7 || code == 15 || code == 17 || code == 25 || code == 27) s.perimeterPx += 1;
      if (code == 21 || code == 33) s.perimeterPx += std::numbers::sqrt2;
      if (code == 13 || code == 23) s.perimeterPx += (1 + std::numbers::sqrt2) / 2;
    }

    CornerHullOf(pixels, s);

    // Holes: background components of the leaf's own mask, in a frame one
    // pixel wide, that the outside does not reach.
    const int fw = w_ + 2, fh = h_ + 2;
    std::vector<int> seen(static_cast<std::size_t>(fw * fh), 0);
    // Takes frame coordinates, which are one more than the picture's, hence the - 1 when asking
    // for the label.
    auto open = [&](int fx, int fy) {
      return fx >= 0 && fy >= 0 && fx < fw && fy < fh && !mine(fx - 1, fy - 1) && !seen[fy * fw + fx];
    };
    // Spreads over sides only, since the background does not join across corners, and returns the
    // number of pixels it has newly marked.
    auto fill = [&](int fx, int fy) {
      int64_t count = 0;
      std::vector<std::array<int, 2>> todo{{fx, fy}};
      seen[fy * fw + fx] = 1;
      while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        ++count;
        for (const auto& [dx, dy] : {std::array<int, 2>{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
          if (open(x + dx, y + dy)) {
            seen[(y + dy) * fw + x + dx] = 1;
            todo.push_back({x + dx, y + dy});
          }
      }
      return count;
    };
    // Marks the outside first and drops the count. The frame joins every background pixel on the
    // picture's edge to this corner; without this call the outside would be counted as a hole.
    fill(0, 0);
    for (int fy = 0; fy < fh; ++fy)
      for (int fx = 0; fx < fw; ++fx)
        if (open(fx, fy)) {
          ++s.holes;
          // Filling marks the whole hole as seen, so the scan does not count it again at its other
          // pixels.
          s.holePx += fill(fx, fy);
        }
    return s;
  }

  // Every corner of every pixel; Andrew's monotone chain; every pair of
  // vertices for the Feret diameter, every edge against every vertex for
  // the least width.
  static void CornerHullOf(const std::vector<std::array<int, 2>>& pixels, LeafShape& s) {
    using Corner = std::array<int64_t, 2>;
    std::vector<Corner> corners;
    for (const auto& [x, y] : pixels)
      for (int dx = 0; dx <= 1; ++dx)
        for (int dy = 0; dy <= 1; ++dy) corners.push_back({x + dx, y + dy});
    std::sort(corners.begin(), corners.end());
    // Adjoining pixels share corners. The sort has put equal ones side by side, as unique needs,
    // and leaves them in order of x, then y, as the chain needs.
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    // Positive when o, a, b turn counterclockwise with y drawn upwards, and 0 when they lie on one
    // line. Integers keep the sign exact.
    const auto cross = [](const Corner& o, const Corner& a, const Corner& b) {
      return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    std::vector<Corner> hull(2 * corners.size());
    std::size_t k = 0;
    // The first pass builds the chain from the least corner to the greatest. Popping on 0 as well
    // drops points in the middle of a straight side.
    for (std::size_t i = 0; i < corners.size(); ++i) {
      while (k >= 2 && cross(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
      hull[k++] = corners[i];
    }
    // The second pass goes back from the last corner but one. The lower limit keeps it from
    // popping anything of the first chain.
    for (std::size_t i = corners.size() - 1, lower = k + 1; i-- > 0;) {
      while (k >= lower && cross(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
      hull[k++] = corners[i];
    }
    // The return pass ends on the starting corner, which would otherwise be in the hull twice.
    // Even one pixel leaves four corners, so no edge has length 0.
    hull.resize(k - 1);
    const std::size_t n = hull.size();
    double twiceArea = 0, feret = 0, minFeret = INFINITY;
    for (std::size_t i = 0; i < n; ++i) {
      const Corner& a = hull[i];
      const Corner& b = hull[(i + 1) % n];
      // The shoelace sum: each edge adds a cross product, and the total is twice the signed area.
      // The sign depends on the direction of travel, so it is dropped at the end.
      twiceArea += static_cast<double>(a[0] * b[1] - b[0] * a[1]);
      // The cross product divided by the edge's length is the distance of c from the edge's line,
      // and the largest one is the hull's width across that edge. The least width of a convex
      // polygon is reached with a side lying on an edge, so the edges are enough.
      double width = 0;
      for (const Corner& c : hull) {
        width = std::max(width, std::abs(static_cast<double>(cross(a, b, c))) / std::hypot(b[0] - a[0], b[1] - a[1]));
        feret = std::max(feret, std::hypot(c[0] - a[0], c[1] - a[1]));
      }
      minFeret = std::min(minFeret, width);
    }
    s.feretPx = feret;
    s.minFeretPx = minFeret;
    s.convexAreaPx = std::abs(twiceArea) / 2;
  }

  const Drawing& d_;
  int w_, h_;
};

TEST(LeafLabelling, RandomPicturesGiveWhatAPictureHeldWholeGives) {
  // The fixed seed lets a failing trial be repeated. Adding or removing a draw changes all the
  // pictures after it.
  std::mt19937 random(12);
  for (int trial = 0; trial < 400; ++trial) {
    // The first 200 trials fit in one 64-bit word a row. The later ones reach 150 pixels, or three
    // words, so that runs cross word boundaries.
    const int width = 1 + static_cast<int>(random() % (trial < 200 ? 14 : 150));
    const int height = 1 + static_cast<int>(random() % 14);
    // From 0.2 to just under 0.8: sparse pictures give many small leaves, dense ones large leaves
    // with holes.
    const double density = 0.2 + 0.6 * (random() % 100) / 100.0;
    std::bernoulli_distribution leaf(density);
    Drawing drawing(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'));
    for (std::string& row : drawing)
      for (char& c : row) c = leaf(random) ? '#' : '.';
    const std::vector<LeafShape> expected = Reference(drawing).Leaves();
    for (const bool bottomUp : {false, true}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + (bottomUp ? " bottom-up" : " top-down"));
      const std::vector<LeafShape> leaves = Label(drawing, bottomUp);
      ASSERT_EQ(leaves.size(), expected.size());
      for (std::size_t i = 0; i < leaves.size(); ++i) {
        const LeafShape& a = leaves[i];
        const LeafShape& e = expected[i];
        ASSERT_EQ(a.areaPx, e.areaPx) << i;
        EXPECT_EQ(a.bbox, e.bbox) << i;
        EXPECT_EQ(a.firstX, e.firstX) << i;
        EXPECT_EQ(a.firstY, e.firstY) << i;
        EXPECT_NEAR(a.centroidX, e.centroidX, 1e-9) << i;
        EXPECT_NEAR(a.centroidY, e.centroidY, 1e-9) << i;
        // The tolerance is wider for the axes because a square root near 0 magnifies rounding: an
        // error of 1e-14 in an eigenvalue of 0 becomes 4e-7 in the axis.
        EXPECT_NEAR(a.majorAxisPx, e.majorAxisPx, 1e-6) << i;
        EXPECT_NEAR(a.minorAxisPx, e.minorAxisPx, 1e-6) << i;
        EXPECT_NEAR(a.perimeterPx, e.perimeterPx, 1e-9) << i;
        EXPECT_EQ(a.holes, e.holes) << i;
        EXPECT_EQ(a.holePx, e.holePx) << i;
        EXPECT_EQ(a.touchesEdge, e.touchesEdge) << i;
        EXPECT_NEAR(a.feretPx, e.feretPx, 1e-9) << i;
        EXPECT_NEAR(a.minFeretPx, e.minFeretPx, 1e-9) << i;
        EXPECT_EQ(a.convexAreaPx, e.convexAreaPx) << i;
      }
    }
  }
}

TEST(LeafLabelling, ATallPictureStreamsWithFewLabelsOpen) {
  // 80,000 rows of rings and specks, 64 pixels wide, read bottom-up.
  const Drawing tile = {"................................................................",
                        ".###....#.#.#.#.....#######.............................#######.",
                        ".#.#......................#.....####....................#.....#.",
                        ".###....#.#.#.#.....#######.....####....................#######."};
  const int repeats = 20000;
  std::vector<std::vector<uint64_t>> bits;
  for (const std::string& row : tile) bits.push_back(RowBits(row));
  LeafLabeller labeller(0, 0, 63, 4 * repeats - 1);
  for (int y = 4 * repeats - 1; y >= 0; --y) labeller.AddRow(y, bits[y % 4].data(), {});
  const std::vector<LeafShape> leaves = labeller.Finish();
  // Per tile, in numbering order: the small ring, four specks, the C, the
  // long ring (row 1), the block (row 2), four specks (row 3).
  ASSERT_EQ(leaves.size(), 12u * repeats);
  EXPECT_EQ(leaves[0].holePx, 1);
  EXPECT_EQ(leaves[6].holes, 1);
  EXPECT_EQ(leaves[6].holePx, 5);
  EXPECT_EQ(leaves[7].areaPx, 8);
  EXPECT_EQ(leaves[12 * repeats - 1].bbox[1], 4 * repeats - 1);
  // About two rows' worth of runs: labels are reused, never held per row.
  EXPECT_LE(labeller.PeakLabels(), 60u);
}

// The sums of y squared of a leaf 800,000 rows tall pass 2^63: its axes
// are those of the rectangle, 4 sqrt((h^2 - 1) / 12) and 4 sqrt((w^2 - 1) / 12).
TEST(LeafLabelling, TheAxesOfAVeryTallLeafAreExact) {
  constexpr int kWidth = 99, kHeight = 800000;
  const std::vector<uint64_t> bits = {~uint64_t{0}, (uint64_t{1} << (kWidth - 64)) - 1};
  LeafLabeller labeller(0, 0, kWidth - 1, kHeight - 1);
  for (int y = 0; y < kHeight; ++y) labeller.AddRow(y, bits.data(), {});
  const std::vector<LeafShape> leaves = labeller.Finish();
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0].areaPx, int64_t{kWidth} * kHeight);
  EXPECT_DOUBLE_EQ(leaves[0].centroidY, (kHeight - 1) / 2.0);
  EXPECT_NEAR(leaves[0].majorAxisPx, 4 * std::sqrt((double(kHeight) * kHeight - 1) / 12), 1e-6);
  EXPECT_NEAR(leaves[0].minorAxisPx, 4 * std::sqrt((double(kWidth) * kWidth - 1) / 12), 1e-9);
}

TEST(LeafLabelling, RefusesRowsOutOfOrderOrMissing) {
  const std::vector<uint64_t> bits{1};
  LeafLabeller skipping(0, 0, 3, 3);
  skipping.AddRow(0, bits.data(), {});
  EXPECT_THROW(skipping.AddRow(2, bits.data(), {}), std::logic_error);
  LeafLabeller middle(0, 0, 3, 3);
  EXPECT_THROW(middle.AddRow(1, bits.data(), {}), std::logic_error);
  LeafLabeller incomplete(0, 0, 3, 3);
  incomplete.AddRow(3, bits.data(), {});
  incomplete.AddRow(2, bits.data(), {});
  EXPECT_THROW(incomplete.Finish(), std::logic_error);
}

TEST(LeafLabelling, SegmentFeedsTheRegionsRowsInTheOrderTheFileStoresThem) {
  // A U opening up beside one opening down; the region leaves out a leaf
  // at the right and leaves out a speck at the bottom. (Intermean fails with
  // most pixels at the highest level; Discriminant splits the two levels.)
  const Drawing drawing = {"..........", ".#.#.###..", ".#.#.#.#.#", ".###.#.#.#", ".......#..", "#........."};
  TestPicture picture(10, 6, {240, 242, 238});
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x)
      if (drawing[y][x] == '#') picture.At(x, y) = {40, 110, 35};
  TempDir dir;
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    BitmapOptions stored;
    // The top-down run also uses 32 bits a pixel, so the two runs cover both row orders and both
    // depths.
    stored.topDown = topDown;
    stored.bitCount = topDown ? 32 : 24;
    const std::string path = WriteBitmap(dir.File("u.bmp"), picture, stored).string();
    NullCanvas canvas;
    SilentNotifier notifier;
    LeafAnalysis record(canvas, notifier);
    record.Method = kMethodDiscriminant;
    record.SelectWholePicture(10, 6);
    // The corners are inclusive, so this keeps columns 0 to 8 and rows 0 to 4. The labeller below
    // must be given the same bounds, because it checks the rows it receives against them.
    record.SelRight = 8;
    record.SelBottom = 4;
    LeafLabeller labeller(0, 0, 8, 4);
    // The record is handed a plain pointer, so the labeller must exist until Segment returns.
    // Finish is called by the test afterwards.
    record.LeafRows = &labeller;
    ASSERT_TRUE(record.Segment(path));
    const std::vector<LeafShape> leaves = labeller.Finish();
    // The whole picture would give four leaves; the one in column 9 and the speck on row 5 lie
    // outside the selection.
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[0].areaPx, 7);
    EXPECT_EQ(leaves[0].bbox, (std::array<int, 4>{1, 1, 3, 3}));
    EXPECT_FALSE(leaves[0].touchesEdge);
    EXPECT_EQ(leaves[1].areaPx, 8);
    EXPECT_TRUE(leaves[1].touchesEdge);  // its foot is the region's last row
  }
}

}  // namespace
}  // namespace vrn::test

namespace vrn::test {
namespace {

// The drawing of the leaf whose first pixel is (fx, fy), alone, with every
// 4-connected set of other pixels that does not reach outside its box filled.
Drawing FilledLeaf(const Drawing& drawing, int fx, int fy) {
  const int height = static_cast<int>(drawing.size()), width = static_cast<int>(drawing[0].size());
  std::vector<std::vector<char>> state(height + 2, std::vector<char>(width + 2, 0));  // 1 leaf, 2 outside
  std::vector<std::array<int, 2>> todo{{fx + 1, fy + 1}};
  state[fy + 1][fx + 1] = 1;
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 1 || ny < 1 || nx > width || ny > height || state[ny][nx] != 0 || drawing[ny - 1][nx - 1] != '#')
          continue;
        state[ny][nx] = 1;
        todo.push_back({nx, ny});
      }
  }
  // The outside: from the frame around the picture, 4-connected, through
  // everything that is not the leaf.
  todo = {{0, 0}};
  state[0][0] = 2;
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    for (const auto [dx, dy] : {std::array<int, 2>{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx > width + 1 || ny > height + 1 || state[ny][nx] != 0) continue;
      state[ny][nx] = 2;
      todo.push_back({nx, ny});
    }
  }
  Drawing filled(height, std::string(width, '.'));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) filled[y][x] = state[y + 1][x + 1] == 2 ? '.' : '#';
  return filled;
}

// A leaf's outer perimeter is the perimeter of the same leaf drawn alone
// with its holes filled: nested leaves, holes in holes, walls one pixel wide
// between a hole and the outside, in both row orders.
TEST(LeafLabelling, TheOuterPerimeterIsThePerimeterOfTheLeafFilled) {
  const std::vector<Drawing> drawn = {
      {"######", "#....#", "#.##.#", "#....#", "######"},                  // a ring with a leaf inside its hole
      {".#####.", "#.....#", "#.###.#", "#.#.#.#", "#.###.#", "#.....#", ".#####."},  // diagonal corners, a ring inside
      {"###", "#.#", "###", "#.#", "###"},                                  // two holes, walls of one pixel
      {"####", "#..#", "#..", "####"},                                      // no hole: an opening on the right
  };
  std::vector<Drawing> pictures = drawn;
  std::mt19937 random(7);
  for (int i = 0; i < 40; ++i) {
    Drawing noise(18, std::string(23, '.'));
    for (std::string& row : noise)
      for (char& c : row) c = random() % 100 < 58 ? '#' : '.';
    pictures.push_back(noise);
  }
  int withHoles = 0;
  for (const Drawing& picture : pictures)
    for (const bool bottomUp : {false, true}) {
      for (const LeafShape& leaf : Label(picture, bottomUp)) {
        const std::vector<LeafShape> alone = Label(FilledLeaf(picture, leaf.firstX, leaf.firstY), false);
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(leaf.outerPerimeterPx, alone[0].perimeterPx) << leaf.firstX << "," << leaf.firstY;
        if (leaf.holes == 0) EXPECT_EQ(leaf.outerPerimeterPx, leaf.perimeterPx);
        withHoles += leaf.holes > 0;
      }
    }
  EXPECT_GT(withHoles, 20);
}

}  // namespace
}  // namespace vrn::test
