#pragma once
// The colours of a leaf's pixels, a run at a time: the sums of their red,
// green and blue levels and of the levels' squares, and which of them are
// lesion pixels.

#include <array>
#include <cstdint>

#include "engine/base/leaf_row_sink.h"

namespace vrn {

// Whether a leaf pixel is a lesion pixel: its own (G - R) / (G + R), the
// quotient of the two whole numbers as a double, below `below` (a pixel with
// G + R = 0 counting as 0). The quotient falls as R / G rises, so the test is
// one comparison of whole numbers, R q > G p, with p / q the largest R / G of
// a pixel that is no lesion pixel (p, q at most 255, so the products fit 16
// bits); black pixels and a `below` of -1 or less are told apart.
class LesionTest {
 public:
  // `below` from -1 to 1 (std::invalid_argument otherwise).
  explicit LesionTest(double below);

  bool IsLesion(uint8_t red, uint8_t green) const {
    if (none_) return false;
    if (red == 0 && green == 0) return black_;
    return uint32_t{red} * q_ > uint32_t{green} * p_;
  }
  bool None() const { return none_; }
  bool Black() const { return black_; }
  uint16_t P() const { return p_; }
  uint16_t Q() const { return q_; }

 private:
  bool none_ = false;   // no quotient lies below -1
  bool black_ = false;  // G + R = 0 counts as 0, below `below`
  uint16_t p_ = 0, q_ = 1;
};

// The colours of one run of leaf pixels (index 0 red, 1 green, 2 blue).
struct RunColours {
  std::array<int64_t, 3> sums{}, squares{};
  int64_t lesionPx = 0;
};

// Sums the pixels from..to of a row of `rowPixels` pixels (from <= to <
// rowPixels, a run of at most kMaxRowPixels) into `colours`; with `lesions`,
// also sets bit x % 64 of lesionBits[x / 64] for each lesion pixel x of the
// run and counts them (the other bits are left as they are). Reads no byte
// beyond the row's last pixel.
void SumRunColours(LeafRowPixels row, int rowPixels, int from, int to, const LesionTest* lesions,
                   RunColours& colours, uint64_t* lesionBits);

// The forms SumRunColours chooses from, for tests that compare them.
void SumRunColoursPortable(LeafRowPixels row, int from, int to, const LesionTest* lesions, RunColours& colours,
                           uint64_t* lesionBits);
// 3-byte pixels with AVX2 instructions: only where HasAvx2() is true.
void SumRunColoursAvx2(const uint8_t* row, int rowPixels, int from, int to, const LesionTest* lesions,
                       RunColours& colours, uint64_t* lesionBits);

}  // namespace vrn
