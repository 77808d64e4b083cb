// The split of touching leaves: drawn leaves that touch by bridges or
// overlap are split into as many pieces, every pixel going to one piece;
// single leaves of real shapes stay whole; the pieces are measured as leaves
// drawn alone would be; a leaf too large for the budget is kept whole; and
// the shortcut for leaves that fill their hull never changes a result.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/base/memory_budget.h"
#include "engine/leaves/leaf_labelling.h"
#include "engine/leaves/leaf_splitting.h"

namespace vrn::test {
namespace {

// A drawing of leaf pixels, x to the right and y down.
class Mask {
 public:
  Mask(int width, int height) : width_(width), height_(height), on_(static_cast<std::size_t>(width) * height, 0) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool At(int x, int y) const { return on_[static_cast<std::size_t>(y) * width_ + x] != 0; }
  void Set(int x, int y, bool on) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) on_[static_cast<std::size_t>(y) * width_ + x] = on;
  }
  // Pixels whose centre lies in the ellipse, its first axis turned by `turn` radians.
  Mask& Ellipse(double cx, double cy, double rx, double ry, double turn = 0, bool on = true) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const double dx = x - cx, dy = y - cy;
        const double u = (dx * std::cos(turn) + dy * std::sin(turn)) / rx;
        const double v = (-dx * std::sin(turn) + dy * std::cos(turn)) / ry;
        if (u * u + v * v <= 1) Set(x, y, on);
      }
    return *this;
  }
  Mask& Disc(double cx, double cy, double r) { return Ellipse(cx, cy, r, r); }
  Mask& Box(int left, int top, int right, int bottom, bool on = true) {
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) Set(x, y, on);
    return *this;
  }
  // A star of `points` points between radii `inner` and `outer`.
  Mask& Star(double cx, double cy, double inner, double outer, int points) {
    std::vector<std::array<double, 2>> corners;
    for (int k = 0; k < 2 * points; ++k) {
      const double angle = k * std::numbers::pi / points, r = k % 2 == 0 ? outer : inner;
      corners.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
    }
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        bool in = false;  // crossings of a ray to the right
        for (std::size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
          const auto& a = corners[i];
          const auto& b = corners[j];
          if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
        }
        if (in) Set(x, y, true);
      }
    return *this;
  }
  int64_t Area() const { return std::count(on_.begin(), on_.end(), 1); }

 private:
  int width_, height_;
  std::vector<uint8_t> on_;
};

std::vector<uint64_t> RowBits(const Mask& mask, int y) {
  std::vector<uint64_t> bits((mask.Width() + 63) / 64, 0);
  for (int x = 0; x < mask.Width(); ++x)
    if (mask.At(x, y)) bits[x / 64] |= uint64_t{1} << (x % 64);
  return bits;
}

// Each pixel's colour, told apart by its place: red x, green y, blue x + y
// (stored blue first), so that lesion pixels below 0.5 lie where x > y / 3.
std::vector<uint8_t> RowPixels(const Mask& mask, int y) {
  std::vector<uint8_t> pixels(3 * static_cast<std::size_t>(mask.Width()));
  for (int x = 0; x < mask.Width(); ++x) {
    pixels[3 * x] = static_cast<uint8_t>(x + y);
    pixels[3 * x + 1] = static_cast<uint8_t>(y);
    pixels[3 * x + 2] = static_cast<uint8_t>(x);
  }
  return pixels;
}

// The runs of the leaf pixels of `mask`.
std::vector<LeafRun> RunsOf(const Mask& mask) {
  std::vector<LeafRun> runs;
  for (int y = 0; y < mask.Height(); ++y)
    for (int x = 0; x < mask.Width(); ++x)
      if (mask.At(x, y) && (x == 0 || !mask.At(x - 1, y))) {
        int to = x;
        while (to + 1 < mask.Width() && mask.At(to + 1, y)) ++to;
        runs.push_back({y, x, to});
      }
  return runs;
}

class Collected final : public FinishedLeaves {
 public:
  void Add(const LeafShape& leaf, const LeafBody&) override { leaves.push_back(leaf); }
  std::vector<LeafShape> leaves;
};

struct SplitRun {
  double tolerance = kDefaultSplitTolerancePx;
  MemoryBudget* budget = nullptr;
  bool colours = false;
  bool bottomUp = false;
};

// The leaves of `mask` as the measurement hands them to the filter: labelled,
// then split, in the order of their first pixels.
std::vector<LeafShape> Leaves(const Mask& mask, const SplitRun& run = {}) {
  Collected collected;
  const PassRegion region{0, 0, mask.Width() - 1, mask.Height() - 1};
  LeafSplitter splitter(collected, region, run.tolerance, run.budget);
  LeafLabeller labeller(0, 0, mask.Width() - 1, mask.Height() - 1, &splitter);
  const LesionTest lesions(0.5);
  if (run.colours) {
    labeller.FindLesions(lesions);
    splitter.FindLesions(lesions);
    labeller.KeepPixels(splitter.PixelLimit(), run.budget);
  }
  for (int i = 0; i < mask.Height(); ++i) {
    const int y = run.bottomUp ? mask.Height() - 1 - i : i;
    const std::vector<uint8_t> pixels = RowPixels(mask, y);
    labeller.AddRow(y, RowBits(mask, y).data(), {run.colours ? pixels.data() : nullptr, 3});
  }
  labeller.Finish();
  std::sort(collected.leaves.begin(), collected.leaves.end(), [](const LeafShape& a, const LeafShape& b) {
    return std::tie(a.firstY, a.firstX) < std::tie(b.firstY, b.firstX);
  });
  return collected.leaves;
}

// The one leaf of `mask`, labelled without a split.
LeafShape Alone(const Mask& mask, bool colours = false) {
  LeafLabeller labeller(0, 0, mask.Width() - 1, mask.Height() - 1);
  if (colours) labeller.FindLesions(LesionTest(0.5));
  for (int y = 0; y < mask.Height(); ++y) {
    const std::vector<uint8_t> pixels = RowPixels(mask, y);
    labeller.AddRow(y, RowBits(mask, y).data(), {colours ? pixels.data() : nullptr, 3});
  }
  std::vector<LeafShape> leaves = labeller.Finish();
  EXPECT_EQ(leaves.size(), 1u);
  return leaves.front();
}

Mask TwoDiscs(int bridgeRows) {
  Mask mask(170, 80);
  mask.Disc(40, 40, 30).Disc(130, 40, 30);
  if (bridgeRows > 0) mask.Box(65, 40 - bridgeRows / 2, 105, 40 - bridgeRows / 2 + bridgeRows - 1);
  return mask;
}

// Two ellipses of half-axes 60 x 40 side by side, overlapping by `part` of their width.
Mask Overlapping(double part, bool apart = false) {
  Mask mask(300, 100);
  const double gap = apart ? 20 : -part * 120;
  mask.Ellipse(70, 50, 60, 40).Ellipse(70 + 120 + gap, 50, 60, 40);
  return mask;
}

int64_t AreaSum(const std::vector<LeafShape>& leaves) {
  int64_t sum = 0;
  for (const LeafShape& leaf : leaves) sum += leaf.areaPx;
  return sum;
}

TEST(LeafSplitting, SplitsLeavesThatTouchIntoPiecesTheSizeOfTheLeavesApart) {
  struct Case {
    const char* name;
    Mask touching, apart;
    double within;  // of each piece's area against its leaf drawn apart
  };
  const std::vector<Case> cases = {
      {"a 1-pixel bridge", TwoDiscs(1), TwoDiscs(0), 0.02},
      {"a 3-pixel bridge", TwoDiscs(3), TwoDiscs(0), 0.03},
      {"an 8-pixel bridge", TwoDiscs(8), TwoDiscs(0), 0.05},
      // The pieces share what the ellipses share: half the lens each.
      {"ellipses overlapping by 10 % of their width", Overlapping(0.1), Overlapping(0.1, true), 0.03},
      {"ellipses overlapping by 30 % of their width", Overlapping(0.3), Overlapping(0.3, true), 0.10},
  };
  for (const Case& c : cases) {
    for (const bool bottomUp : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bottomUp ? ", bottom-up" : ""));
      const std::vector<LeafShape> pieces = Leaves(c.touching, {.bottomUp = bottomUp});
      const std::vector<LeafShape> apart = Leaves(c.apart);
      ASSERT_EQ(pieces.size(), 2u);
      ASSERT_EQ(apart.size(), 2u);
      EXPECT_EQ(AreaSum(pieces), c.touching.Area());
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(pieces[k].pieces, 2);
        EXPECT_EQ(pieces[k].joinedFirstX, pieces[0].firstX);
        EXPECT_EQ(pieces[k].joinedFirstY, std::min(pieces[0].firstY, pieces[1].firstY));
        EXPECT_NEAR(static_cast<double>(pieces[k].areaPx), static_cast<double>(apart[k].areaPx),
                    c.within * static_cast<double>(apart[k].areaPx));
        EXPECT_EQ(apart[k].pieces, 1);
      }
    }
  }
}

TEST(LeafSplitting, SplitsAChainOfThreeLeaves) {
  Mask chain(260, 80);
  chain.Disc(40, 40, 30).Disc(130, 40, 30).Disc(220, 40, 30).Box(65, 39, 105, 41).Box(155, 38, 195, 41);
  const std::vector<LeafShape> pieces = Leaves(chain);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(AreaSum(pieces), chain.Area());
  for (const LeafShape& piece : pieces) EXPECT_EQ(piece.pieces, 3);
  EXPECT_LT(pieces[0].bbox[2], pieces[1].bbox[0]);
  EXPECT_LT(pieces[1].bbox[2], pieces[2].bbox[0]);
}

TEST(LeafSplitting, KeepsSingleLeavesOfRealShapesWhole) {
  Mask lobed(200, 200);  // three lobes on a round blade
  lobed.Disc(100, 110, 45).Disc(100, 55, 30).Disc(55, 120, 30).Disc(145, 120, 30);
  Mask star(160, 160);
  star.Star(80, 80, 35, 70, 7);
  Mask petiole(120, 330);  // a long thin blade on a stalk 3 pixels wide
  petiole.Ellipse(60, 130, 28, 120).Box(59, 245, 61, 320).Disc(60, 321, 3);
  Mask holed(140, 140);  // a hole half the blade's width across
  holed.Disc(70, 70, 60).Disc(70, 70, 25);
  holed.Ellipse(70, 70, 25, 25, 0, false);
  Mask toothed(200, 120);  // a blade with teeth along its margin
  toothed.Ellipse(100, 60, 90, 40);
  for (int k = 0; k < 12; ++k) toothed.Disc(20 + 14.0 * k, 60 - 40 * std::sqrt(1 - std::pow((14.0 * k - 80) / 90, 2)), 4);
  Mask bitten(200, 120);  // a bite out of the margin narrowing the blade by a quarter
  bitten.Ellipse(100, 60, 90, 45).Ellipse(100, 5, 16, 22, 0, false);
  const std::vector<std::pair<const char*, const Mask*>> cases = {
      {"lobed", &lobed}, {"star", &star}, {"petiole", &petiole}, {"hole", &holed}, {"toothed", &toothed}, {"bitten", &bitten}};
  for (const auto& [name, mask] : cases) {
    SCOPED_TRACE(name);
    const std::vector<LeafShape> leaves = Leaves(*mask);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].pieces, 1);
    EXPECT_EQ(leaves[0].areaPx, mask->Area());
  }
}

TEST(LeafSplitting, GivesEveryPixelOfTheLeafToExactlyOnePiece) {
  const Mask mask = TwoDiscs(3);
  const LeafShape leaf = Alone(mask);
  const LeafPieces pieces = SplitLeaf(RunsOf(mask), leaf.bbox, leaf.areaPx, kDefaultSplitTolerancePx);
  ASSERT_EQ(pieces.count, 2);
  std::map<int, int64_t> areas;
  for (int y = 0; y < pieces.height; ++y)
    for (int x = 0; x < pieces.width; ++x) {
      const int piece = pieces.piece[static_cast<std::size_t>(y) * pieces.width + x];
      const bool on = mask.At(leaf.bbox[0] + x, leaf.bbox[1] + y);
      EXPECT_EQ(piece != 0, on) << x << "," << y;
      EXPECT_LE(piece, pieces.count);
      ++areas[piece];
    }
  EXPECT_EQ(areas[1] + areas[2], leaf.areaPx);
}

TEST(LeafSplitting, MeasuresEachPieceAsTheSameLeafDrawnAlone) {
  const Mask mask = TwoDiscs(8);
  const LeafShape whole = Alone(mask, true);
  const LeafPieces map = SplitLeaf(RunsOf(mask), whole.bbox, whole.areaPx, kDefaultSplitTolerancePx);
  const std::vector<LeafShape> pieces = Leaves(mask, {.colours = true});
  ASSERT_EQ(map.count, 2);
  ASSERT_EQ(pieces.size(), 2u);
  std::array<int64_t, 3> sums{};
  int64_t lesionPx = 0;
  for (int k = 1; k <= map.count; ++k) {
    Mask alone(mask.Width(), mask.Height());
    for (int y = 0; y < map.height; ++y)
      for (int x = 0; x < map.width; ++x)
        if (map.piece[static_cast<std::size_t>(y) * map.width + x] == k) alone.Set(whole.bbox[0] + x, whole.bbox[1] + y, true);
    const LeafShape expected = Alone(alone, true);
    const auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const LeafShape& p) {
      return p.firstX == expected.firstX && p.firstY == expected.firstY;
    });
    ASSERT_NE(piece, pieces.end());
    EXPECT_EQ(piece->areaPx, expected.areaPx);
    EXPECT_EQ(piece->bbox, expected.bbox);
    EXPECT_DOUBLE_EQ(piece->centroidX, expected.centroidX);
    EXPECT_DOUBLE_EQ(piece->centroidY, expected.centroidY);
    EXPECT_DOUBLE_EQ(piece->majorAxisPx, expected.majorAxisPx);
    EXPECT_DOUBLE_EQ(piece->perimeterPx, expected.perimeterPx);
    EXPECT_DOUBLE_EQ(piece->outerPerimeterPx, expected.outerPerimeterPx);
    EXPECT_DOUBLE_EQ(piece->feretPx, expected.feretPx);
    EXPECT_DOUBLE_EQ(piece->convexAreaPx, expected.convexAreaPx);
    EXPECT_EQ(piece->holes, expected.holes);
    EXPECT_EQ(piece->levelSums, expected.levelSums);
    EXPECT_EQ(piece->levelSquares, expected.levelSquares);
    EXPECT_EQ(piece->lesionPx, expected.lesionPx);
    EXPECT_EQ(piece->lesions, expected.lesions);
    EXPECT_FALSE(piece->touchesEdge);
    for (int c = 0; c < 3; ++c) sums[c] += piece->levelSums[c];
    lesionPx += piece->lesionPx;
  }
  EXPECT_EQ(sums, whole.levelSums);
  EXPECT_EQ(lesionPx, whole.lesionPx);
  EXPECT_GT(whole.lesionPx, 0);
}

TEST(LeafSplitting, KeepsALeafTooLargeForTheBudgetWholeWithItsReason) {
  const Mask mask = TwoDiscs(3);
  const LeafShape leaf = Alone(mask);
  MemoryBudget small(SplitMemoryNeeded(leaf.bbox, leaf.areaPx) - 1);
  const std::vector<LeafShape> kept = Leaves(mask, {.budget = &small});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].splitRefused);
  EXPECT_EQ(kept[0].areaPx, leaf.areaPx);
  MemoryBudget enough(SplitMemoryNeeded(leaf.bbox, leaf.areaPx));
  const std::vector<LeafShape> pieces = Leaves(mask, {.budget = &enough});
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_FALSE(pieces[0].splitRefused);
  // With its colours the leaf's pixels count too: they alone are over a budget this small.
  MemoryBudget tiny(3 * static_cast<uint64_t>(leaf.areaPx) - 1);
  const std::vector<LeafShape> coloured = Leaves(mask, {.budget = &tiny, .colours = true});
  ASSERT_EQ(coloured.size(), 1u);
  EXPECT_TRUE(coloured[0].splitRefused);
  EXPECT_GT(coloured[0].levelSums[1], 0);
}

TEST(LeafSplitting, TheHullShortcutNeverChangesAResult) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int round = 0; round < 150; ++round) {
    Mask mask(90, 90);
    const double rx = 3 + 38 * unit(random), ry = 3 + 38 * unit(random);
    mask.Ellipse(45 + unit(random), 45 + unit(random), rx, ry, unit(random) * std::numbers::pi);
    const std::vector<LeafRun> runs = RunsOf(mask);
    const LeafShape leaf = Alone(mask);
    ASSERT_TRUE(HullHoldsOnlyItsPixels(runs, leaf.bbox, leaf.areaPx));
    // Below 2 pixels the shortcut is not taken; at 2 the full split agrees.
    EXPECT_EQ(SplitLeaf(runs, leaf.bbox, leaf.areaPx, 2).count, 1) << rx << " " << ry;
  }
  const Mask bridged = TwoDiscs(1);
  const LeafShape leaf = Alone(bridged);
  EXPECT_FALSE(HullHoldsOnlyItsPixels(RunsOf(bridged), leaf.bbox, leaf.areaPx));
}

}  // namespace
}  // namespace vrn::test
