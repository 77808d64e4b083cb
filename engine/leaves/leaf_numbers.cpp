#include "engine/leaves/leaf_numbers.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <string>

namespace vrn {
namespace {

constexpr std::array<DigitGlyph, 10> kDigits = {{
    {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110},  // 0
    {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110},  // 1
    {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111},  // 2
    {0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110},  // 3
    {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010},  // 4
    {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110},  // 5
    {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110},  // 6
    {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000},  // 7
    {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110},  // 8
    {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100},  // 9
}};

// Pixels of the ink of a number of that many digits, across.
int InkWidth(std::size_t digits) { return static_cast<int>(digits) * kDigitAdvance - kNumberScale; }

// Whether the font inks pixel (x, y) of a digit's box, from its ink's top-left.
bool Inked(int digit, int x, int y) {
  if (x < 0 || y < 0 || x >= kDigitWidth || y >= kDigitHeight) return false;
  return ((kDigits[static_cast<std::size_t>(digit)][static_cast<std::size_t>(y / kNumberScale)] >>
           (4 - x / kNumberScale)) & 1) != 0;
}

// A run of one colour on a row of a digit's box, columns from its ink's left.
struct Run {
  int from, to;
  Color colour;
};

// The runs of each row of each digit, its outline included (rows -1 to
// kDigitHeight): ink black, the pixels next to it, diagonally too, white.
// Digits lie two pixels apart, so their outlines never meet.
using DigitRuns = std::array<std::array<std::vector<Run>, kDigitHeight + 2>, 10>;
const DigitRuns& RunsOfDigits() {
  static const DigitRuns runs = [] {
    DigitRuns made;
    for (int digit = 0; digit < 10; ++digit)
      for (int y = -1; y <= kDigitHeight; ++y) {
        std::vector<Run>& row = made[static_cast<std::size_t>(digit)][static_cast<std::size_t>(y + 1)];
        for (int x = -1; x <= kDigitWidth; ++x) {
          bool near = false;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) near = near || Inked(digit, x + dx, y + dy);
          if (!near) continue;
          const Color colour = Inked(digit, x, y) ? kBlack : kWhite;
          if (!row.empty() && row.back().to == x - 1 && row.back().colour == colour)
            row.back().to = x;
          else
            row.push_back({x, x, colour});
        }
      }
    return made;
  }();
  return runs;
}

}  // namespace

const DigitGlyph& DigitCells(int digit) { return kDigits[static_cast<std::size_t>(digit)]; }

PlacedNumber PlaceNumber(int number, double centreX, double centreY) {
  const int width = InkWidth(std::to_string(number).size());
  return {number, static_cast<int>(std::lround(centreX)) - width / 2,
          static_cast<int>(std::lround(centreY)) - kDigitHeight / 2};
}

void PaintNumberRow(Canvas& canvas, const PlacedNumber& placed, int y, const PassRegion& clip) {
  if (y < clip.top || y > clip.bottom || y < placed.FirstRow() || y > placed.LastRow()) return;
  char digits[16];
  const int count = std::snprintf(digits, sizeof digits, "%d", placed.number);
  const DigitRuns& runs = RunsOfDigits();
  for (int i = 0; i < count; ++i) {
    const int left = placed.left + i * kDigitAdvance;
    for (const Run& run : runs[static_cast<std::size_t>(digits[i] - '0')][static_cast<std::size_t>(y - placed.top + 1)]) {
      const int from = std::max(clip.left, left + run.from), to = std::min(clip.right, left + run.to);
      if (from <= to) canvas.FillSpan(y, from, to, run.colour);
    }
  }
}

}  // namespace vrn
