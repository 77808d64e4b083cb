// The largest 8-connected set of a colour's pixels, found row by row in
// either direction, with its runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/leaves/colour_object.h"

namespace vrn {
namespace {

// 'r' a red pixel (205, 30, 35), 'o' an orange one whose red exceeds green by 40 only, '.' paper.
ColourObject Find(const std::vector<std::string>& drawing, bool upward, int margin = 50,
                  PassRegion region = {0, 0, -1, -1}) {
  const int width = static_cast<int>(drawing[0].size()), height = static_cast<int>(drawing.size());
  if (region.right < 0) region = {0, 0, width - 1, height - 1};
  ColourObjectFinder finder(region, ColourTest{1, margin});
  for (int i = 0; i <= region.bottom - region.top; ++i) {
    const int y = upward ? region.bottom - i : region.top + i;
    std::vector<uint8_t> row;  // blue, green, red
    for (const char c : drawing[y]) {
      const std::vector<uint8_t> pixel = c == 'r' ? std::vector<uint8_t>{35, 30, 205}
                                         : c == 'o' ? std::vector<uint8_t>{30, 160, 200}
                                                    : std::vector<uint8_t>{238, 242, 240};
      row.insert(row.end(), pixel.begin(), pixel.end());
    }
    finder.AddRow(y, row.data() + 3 * region.left, 3);
  }
  return finder.Finish();
}

TEST(ColourObject, TheLargestSetWithItsRunsInEitherDirection) {
  // A U of 7 whose arms meet only in its last row, a block of 6 and two
  // diagonal chains.
  const std::vector<std::string> drawing = {
      "r.r....r..",  //
      "r.r.....r.",  //
      "rrr..rr..r",  //
      ".....rr...",  //
      ".....rr..r",  //
      "........r.",
  };
  for (const bool upward : {false, true}) {
    SCOPED_TRACE(upward ? "bottom row first" : "top row first");
    const ColourObject u = Find(drawing, upward);
    EXPECT_EQ(u.areaPx, 7);
    EXPECT_EQ(u.bbox, (std::array<int, 4>{0, 0, 2, 2}));
    EXPECT_EQ(u.firstX, 0);
    EXPECT_EQ(u.firstY, 0);
    ASSERT_EQ(u.runs.size(), 5u);
    EXPECT_TRUE(u.Holds(2, 1));
    EXPECT_FALSE(u.Holds(1, 1));
    EXPECT_EQ(u.RowRuns(2), (std::pair<std::size_t, std::size_t>{4, 5}));
    EXPECT_EQ(u.RowRuns(3), (std::pair<std::size_t, std::size_t>{0, 0}));
  }
}

TEST(ColourObject, EquallyLargeSetsGiveTheFirstByItsFirstPixel) {
  const std::vector<std::string> drawing = {
      "....rr",  //
      "rr..rr",  //
      "rr....",
  };
  for (const bool upward : {false, true}) {
    const ColourObject first = Find(drawing, upward);
    EXPECT_EQ(first.areaPx, 4);
    EXPECT_EQ(first.firstX, 4);
    EXPECT_EQ(first.firstY, 0);
  }
}

TEST(ColourObject, TheMarginAndTheRegionChooseItsPixels) {
  const std::vector<std::string> drawing = {
      "oooo..",  //
      "oooor.",  //
      "....rr",
  };
  EXPECT_EQ(Find(drawing, true).areaPx, 3);       // orange exceeds green by 40, not 50
  EXPECT_EQ(Find(drawing, true, 39).areaPx, 11);  // with a margin below 40 it joins the red
  EXPECT_EQ(Find(drawing, false, 50, {5, 0, 5, 2}).areaPx, 1);
  EXPECT_EQ(Find({"......"}, false).areaPx, 0);
}

}  // namespace
}  // namespace vrn
