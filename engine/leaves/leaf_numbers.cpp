#include "engine/leaves/leaf_numbers.h"

#include <algorithm>
#include <bitset>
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

// One row of a number's box, bit b for column left - 1 + b: ten digits of an
// int and the outline on either side fit.
using BoxRow = std::bitset<128>;

// Pixels of the ink of a number of that many digits, across.
int InkWidth(std::size_t digits) { return static_cast<int>(digits) * kDigitAdvance - kNumberScale; }

// The ink of row r (from the ink's top row) of the number written `digits`.
BoxRow InkRow(const std::string& digits, int r) {
  constexpr int kScale = kNumberScale;
  BoxRow ink;
  if (r < 0 || r >= kDigitHeight) return ink;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const uint8_t cells = kDigits[static_cast<std::size_t>(digits[i] - '0')][static_cast<std::size_t>(r / kScale)];
    for (int cell = 0; cell < 5; ++cell) {
      if (((cells >> (4 - cell)) & 1) == 0) continue;
      const std::size_t first = 1 + i * kDigitAdvance + static_cast<std::size_t>(cell * kScale);
      for (std::size_t k = 0; k < kScale; ++k) ink.set(first + k);
    }
  }
  return ink;
}

}  // namespace

const DigitGlyph& DigitCells(int digit) { return kDigits[static_cast<std::size_t>(digit)]; }

PlacedNumber PlaceNumber(int number, double centreX, double centreY) {
  const int width = InkWidth(std::to_string(number).size());
  return {number, static_cast<int>(std::lround(centreX)) - width / 2,
          static_cast<int>(std::lround(centreY)) - kDigitHeight / 2};
}

void PaintNumberRow(Canvas& canvas, const PlacedNumber& placed, int y, const PassRegion& clip) {
  if (y < clip.top || y > clip.bottom) return;
  const std::string digits = std::to_string(placed.number);
  const int r = y - placed.top;
  const BoxRow ink = InkRow(digits, r);
  BoxRow near = InkRow(digits, r - 1) | ink | InkRow(digits, r + 1);
  near |= (near << 1) | (near >> 1);  // the ink and its outline
  const int from = std::max(clip.left, placed.left - 1);
  const int to = std::min(clip.right, placed.left + InkWidth(digits.size()));
  const auto bit = [&](int x) { return static_cast<std::size_t>(x - placed.left + 1); };
  // Runs of one colour, left to right.
  for (int x = from; x <= to;) {
    if (!near[bit(x)]) {
      ++x;
      continue;
    }
    const bool black = ink[bit(x)];
    int end = x;
    while (end < to && near[bit(end + 1)] && ink[bit(end + 1)] == black) ++end;
    canvas.FillSpan(y, x, end, black ? kBlack : kWhite);
    x = end + 1;
  }
}

}  // namespace vrn
