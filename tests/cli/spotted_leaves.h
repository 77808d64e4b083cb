#pragma once
// A drawn scan for the colour, lesion and damage columns: two leaves of two
// greens with brown and yellow spots of known sizes, a brown leaf, a black
// one, one whose G + R - B is 0 and a ring with two holes; and each leaf's
// figures worked out here from its pixels.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bitmap_fixture.h"

namespace vrn::test::spotted {

constexpr Rgb kPaper{240, 242, 238};
constexpr Rgb kGreen{40, 110, 35};
constexpr Rgb kPaleGreen{70, 150, 60};
constexpr Rgb kBrown{120, 80, 40};    // (G - R) / (G + R) -0.2
constexpr Rgb kYellow{200, 190, 60};  // -0.0256...
constexpr Rgb kBlack{0, 0, 0};        // G + R = 0
constexpr Rgb kBluish{20, 40, 60};    // G + R - B = 0

// Leaves in numbering order: 1 green with a brown pixel and a brown spot of
// two pixels meeting at a corner, on its right edge; 2 pale green with a
// yellow spot of two pixels and brown pixels apart, one on its left edge;
// 3 brown all over; 4 black; 5 bluish; 6 a pale ring around two holes of
// two pixels. Each character is kScale x kScale pixels.
inline const std::vector<std::string> kDrawing = {
    "....................",  //
    ".gggggg....GGGGGG...",  //
    ".gbgggg....GyyGGG...",  //
    ".ggggbg....GGGGbG...",  //
    ".gggggb....bGGGGG...",  //
    ".gggggg....GGGGGG...",  //
    "....................",  //
    ".bb...kk...vvv.GGGG.",  //
    ".bb...kk...vvv.G..G.",  //
    "...............GGGG.",  //
    "...............G..G.",  //
    "...............GGGG.",  //
    "....................",
};
constexpr int kScale = 8;
constexpr int kWidth = 20 * kScale, kHeight = 13 * kScale;

// Each leaf's cells of the drawing: left, top, right, bottom.
inline const std::array<std::array<int, 4>, 6> kLeafCells = {{
    {1, 1, 6, 5}, {11, 1, 16, 5}, {1, 7, 2, 8}, {6, 7, 7, 8}, {11, 7, 13, 8}, {15, 7, 18, 11}}};
inline constexpr int64_t kRingHolePx = 4 * kScale * kScale;

inline Rgb ColourOf(char c) {
  switch (c) {
    case 'g': return kGreen;
    case 'G': return kPaleGreen;
    case 'b': return kBrown;
    case 'y': return kYellow;
    case 'k': return kBlack;
    case 'v': return kBluish;
    default: return kPaper;
  }
}

inline TestPicture Drawn() {
  TestPicture picture(kWidth, kHeight, kPaper);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) picture.At(x, y) = ColourOf(kDrawing[y / kScale][x / kScale]);
  return picture;
}

// A pixel's own (G - R) / (G + R), 0 where G + R is 0, below `threshold`.
inline bool Below(const Rgb& p, double threshold) {
  const int sum = p.g + p.r;
  return (sum == 0 ? 0.0 : static_cast<double>(p.g - p.r) / sum) < threshold;
}

// The pixels of leaf `index` (from 0), as picture coordinates.
inline std::vector<std::array<int, 2>> PixelsOf(int index) {
  const auto& [left, top, right, bottom] = kLeafCells[index];
  std::vector<std::array<int, 2>> pixels;
  for (int y = top * kScale; y < (bottom + 1) * kScale; ++y)
    for (int x = left * kScale; x < (right + 1) * kScale; ++x)
      if (kDrawing[y / kScale][x / kScale] != '.') pixels.push_back({x, y});
  return pixels;
}

struct Figures {
  int64_t areaPx = 0, lesionPx = 0;
  std::array<double, 3> mean{}, sd{};  // red, green, blue
  std::optional<double> gli, ngrdi, exg, vari;
};

inline std::optional<double> Ratio(int64_t numerator, int64_t denominator) {
  if (denominator == 0) return std::nullopt;
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

// Leaf `index`'s figures from its pixels, its lesion pixels below `threshold`.
inline Figures FiguresOf(int index, double threshold) {
  const TestPicture picture = Drawn();
  Figures f;
  std::array<int64_t, 3> sums{}, squares{};
  for (const auto& [x, y] : PixelsOf(index)) {
    const Rgb& p = picture.At(x, y);
    const int levels[3] = {p.r, p.g, p.b};
    ++f.areaPx;
    for (int c = 0; c < 3; ++c) {
      sums[c] += levels[c];
      squares[c] += levels[c] * levels[c];
    }
    f.lesionPx += Below(p, threshold);
  }
  const long double n = static_cast<long double>(f.areaPx);
  for (int c = 0; c < 3; ++c) {
    const long double s = static_cast<long double>(sums[c]);
    f.mean[c] = static_cast<double>(s / n);
    f.sd[c] = static_cast<double>(std::sqrt(std::max<long double>(0, (squares[c] - s * s / n) / n)));
  }
  const int64_t r = sums[0], g = sums[1], b = sums[2];
  f.gli = Ratio(2 * g - r - b, 2 * g + r + b);
  f.ngrdi = Ratio(g - r, g + r);
  f.exg = Ratio(2 * g - r - b, r + g + b);
  f.vari = Ratio(g - r, g + r - b);
  return f;
}

}  // namespace vrn::test::spotted
