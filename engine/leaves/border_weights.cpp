/*
 * Turns bit rows into a perimeter in stages: BorderBits reduces a row to its border pixels,
 * AddBorderWeights sorts those by their border neighbours into three integer counts, and Perimeter
 * weights the counts. Border rows on both sides must exist before a row can be weighed.
 */
#include "engine/leaves/border_weights.h"

#include <numbers>

#include "engine/base/row_bits.h"

namespace vrn {

namespace {

bool BitAt(const uint64_t* bits, int k, int width) {
  return k >= 0 && k < width && ((bits[k / 64] >> (k % 64)) & 1) != 0;
}

}  // namespace

double BorderWeights::Perimeter() const {
  return static_cast<double>(straight) + static_cast<double>(diagonal) * std::numbers::sqrt2 +
         static_cast<double>(corner) * ((1 + std::numbers::sqrt2) / 2);
}

void BorderBits(const uint64_t* before, const uint64_t* here, const uint64_t* after, int words, uint64_t* border) {
  for (int w = 0; w < words; ++w) {
    // Bit k here is pixel k - 1, so bit 0 comes from bit 63 of the word before. Zeros enter at the
    // row's ends, which makes set pixels there border.
    const uint64_t leftLeaf = (here[w] << 1) | (w > 0 ? here[w - 1] >> 63 : 0);
    const uint64_t rightLeaf = (here[w] >> 1) | (w + 1 < words ? here[w + 1] << 63 : 0);
    const uint64_t inside = (before ? before[w] : 0) & (after ? after[w] : 0) & leftLeaf & rightLeaf;
    border[w] = here[w] & ~inside;
  }
}

void AddBorderWeights(const uint64_t* before, const uint64_t* here, const uint64_t* after, int from, int to,
                      int width, BorderWeights& weights) {
  for (int k = NextPixel(here, from, to + 1, true); k <= to; k = NextPixel(here, k + 1, to + 1, true)) {
    const int straight = BitAt(here, k - 1, width) + BitAt(here, k + 1, width) + BitAt(before, k, width) +
                         BitAt(after, k, width);
    const int diagonal = BitAt(before, k - 1, width) + BitAt(before, k + 1, width) + BitAt(after, k - 1, width) +
                         BitAt(after, k + 1, width);
    // Twice straight is at most 8, so each code stands for one pair of counts: 23 is one straight
    // and two diagonal neighbours.
    switch (1 + 2 * straight + 10 * diagonal) {
      case 5: case 7: case 15: case 17: case 25: case 27: ++weights.straight; break;
      case 21: case 33: ++weights.diagonal; break;
      case 13: case 23: ++weights.corner; break;
      default: break;
    }
  }
}

}  // namespace vrn
