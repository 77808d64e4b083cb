// The leaf numbers of the label marks: one digit against a drawing, every
// digit against the font, numbers centred, clipped at every edge of the
// region, and the same picture whatever order the rows are painted in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/canvas.h"
#include "engine/leaves/leaf_numbers.h"

namespace vrn::test {
namespace {

constexpr Color kPaper = 0x3A7F20;  // neither black nor white

// A number placed by its ink's top-left pixel.
struct Placed {
  int number;
  int left, top;
};

// Whether the font inks pixel (x, y) of a number's ink box, from its top-left.
bool Ink(const std::string& digits, int x, int y) {
  if (x < 0 || y < 0 || y >= kDigitHeight) return false;
  const std::size_t digit = static_cast<std::size_t>(x / kDigitAdvance);
  const int column = x % kDigitAdvance;
  if (digit >= digits.size() || column >= kDigitWidth) return false;
  const uint8_t cells = DigitCells(digits[digit] - '0')[static_cast<std::size_t>(y / kNumberScale)];
  return ((cells >> (4 - column / kNumberScale)) & 1) != 0;
}

// The picture the numbers should give, pixel by pixel from the font: ink
// black, pixels next to ink (diagonally too) white, only inside `clip`.
MemoryCanvas Expected(int width, int height, const std::vector<Placed>& numbers, const PassRegion& clip) {
  MemoryCanvas canvas(width, height, kPaper);
  for (const Placed& placed : numbers) {
    const std::string digits = std::to_string(placed.number);
    for (int y = std::max(clip.top, 0); y <= std::min(clip.bottom, height - 1); ++y)
      for (int x = std::max(clip.left, 0); x <= std::min(clip.right, width - 1); ++x) {
        const int dx = x - placed.left, dy = y - placed.top;
        bool near = false;
        for (int ny = dy - 1; ny <= dy + 1; ++ny)
          for (int nx = dx - 1; nx <= dx + 1; ++nx) near = near || Ink(digits, nx, ny);
        if (Ink(digits, dx, dy))
          canvas.SetPixel(x, y, kBlack);
        else if (near)
          canvas.SetPixel(x, y, kWhite);
      }
  }
  return canvas;
}

struct Centred {
  int number;
  double x, y;
};

// Paints the numbers on a width x height canvas, rows top-down or bottom-up.
MemoryCanvas Painted(int width, int height, const std::vector<Centred>& numbers, const PassRegion& clip,
                     bool bottomUp = false) {
  std::vector<PlacedNumber> placed;
  for (const Centred& n : numbers) placed.push_back(PlaceNumber(n.number, n.x, n.y));
  MemoryCanvas canvas(width, height, kPaper);
  for (int i = 0; i < height; ++i) {
    const int y = bottomUp ? height - 1 - i : i;
    for (const PlacedNumber& p : placed)
      if (y >= p.FirstRow() && y <= p.LastRow()) PaintNumberRow(canvas, p, y, clip);
  }
  return canvas;
}

std::string Drawing(const MemoryCanvas& canvas) {
  std::string drawing;
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      const Color c = canvas.Pixel(x, y);
      drawing += c == kBlack ? '#' : c == kWhite ? 'o' : '.';
    }
    drawing += '\n';
  }
  return drawing;
}

TEST(LeafNumbers, ADigitIsItsFontCellsTwoPixelsEachInBlackOutlinedInWhite) {
  // 4 centred at (7, 8): ink columns 2..11, rows 1..14.
  const MemoryCanvas canvas = Painted(14, 17, {{4, 7, 8}}, {0, 0, 13, 16});
  EXPECT_EQ(Drawing(canvas),
            ".......oooo...\n"
            ".......o##o...\n"
            ".....ooo##o...\n"
            ".....o####o...\n"
            "...ooo####o...\n"
            "...o##oo##o...\n"
            ".ooo##oo##o...\n"
            ".o##oooo##o...\n"
            ".o##oooo##ooo.\n"
            ".o##########o.\n"
            ".o##########o.\n"
            ".ooooooo##ooo.\n"
            ".......o##o...\n"
            ".......o##o...\n"
            ".......o##o...\n"
            ".......oooo...\n"
            "..............\n");
}

TEST(LeafNumbers, NumbersAreTheirDigitsCentredAtTheRoundedCentre) {
  struct Case {
    const char* name;
    Centred number;
    int left, top;  // of the ink
  };
  // A number of n digits is 12 n - 2 pixels wide, 14 high.
  const std::vector<Case> cases = {
      {"every digit", {1234567890, 70, 20}, 70 - 59, 20 - 7},
      {"one digit", {7, 30.4, 20.6}, 30 - 5, 21 - 7},
      {"two digits, halves rounded up", {42, 30.5, 20.5}, 31 - 11, 21 - 7},
      {"six digits", {100000, 40, 20}, 40 - 35, 20 - 7},
      {"zero", {0, 10, 10}, 10 - 5, 10 - 7},
  };
  const PassRegion whole{0, 0, 139, 39};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemoryCanvas painted = Painted(140, 40, {c.number}, whole);
    EXPECT_EQ(Drawing(painted), Drawing(Expected(140, 40, {{c.number.number, c.left, c.top}}, whole)));
  }
}

TEST(LeafNumbers, NothingIsPaintedOutsideTheRegion) {
  struct Case {
    const char* name;
    Centred number;
    PassRegion clip;
  };
  // A 40 x 30 canvas; the numbers' ink is 14 rows high, 10 pixels a digit.
  const std::vector<Case> cases = {
      {"centre on the left edge", {5, 10, 15}, {10, 2, 35, 27}},
      {"centre on the right edge", {5, 35, 15}, {10, 2, 35, 27}},
      {"centre on the top edge", {5, 20, 2}, {10, 2, 35, 27}},
      {"centre on the bottom edge", {5, 20, 27}, {10, 2, 35, 27}},
      {"centre at the top-left corner", {88, 10, 2}, {10, 2, 35, 27}},
      {"centre at the bottom-right corner", {88, 35, 27}, {10, 2, 35, 27}},
      {"centre at the picture's corner", {3, 0, 0}, {0, 0, 39, 29}},
      {"centre at the picture's far corner", {3, 39, 29}, {0, 0, 39, 29}},
      {"wider than the region", {123456, 20, 15}, {15, 10, 24, 20}},
      {"a region of one pixel", {8, 20, 15}, {20, 15, 20, 15}},
      {"centre outside the region", {8, 5, 15}, {12, 0, 39, 29}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemoryCanvas painted = Painted(40, 30, {c.number}, c.clip);
    // Where the number would be drawn on a picture without bounds.
    const MemoryCanvas far = Painted(240, 230, {{c.number.number, c.number.x + 100, c.number.y + 100}}, {0, 0, 239, 229});
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= c.clip.left && x <= c.clip.right && y >= c.clip.top && y <= c.clip.bottom;
        ASSERT_EQ(painted.Pixel(x, y), inside ? far.Pixel(x + 100, y + 100) : kPaper) << x << ", " << y;
      }
  }
}

TEST(LeafNumbers, RowsPaintedInEitherOrderGiveThePicture) {
  // Numbers at every row from above the top row down, in 16 columns so that
  // none overlaps another; then one over two others.
  std::vector<Centred> numbers;
  std::vector<Placed> placed;
  for (int i = 0; i < 48; ++i) {
    const int x = 6 + 26 * (i % 16), y = -4 + i;
    numbers.push_back({i + 1, static_cast<double>(x), static_cast<double>(y)});
    const int width = i + 1 < 10 ? 10 : 22;
    placed.push_back({i + 1, x - width / 2, y - 7});
  }
  const PassRegion whole{0, 0, 415, 59};
  EXPECT_EQ(Drawing(Painted(416, 60, numbers, whole)), Drawing(Expected(416, 60, placed, whole)));
  EXPECT_EQ(Drawing(Painted(416, 60, numbers, whole, true)), Drawing(Expected(416, 60, placed, whole)));

  numbers.push_back({77, 10, 6});  // over 1 and 17
  EXPECT_EQ(Painted(416, 60, numbers, whole, true).Bytes(), Painted(416, 60, numbers, whole).Bytes());
}

}  // namespace
}  // namespace vrn::test
