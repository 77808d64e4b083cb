// The row scan of segmentation: every form of it against a pixel-by-pixel count.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/passes/row_scan.h"

namespace vrn {
namespace {

// What one form yields for a row: the sums over all its pixels and the leaf bits, 64 pixels to a
// word, with pixel i at bit i % 64 of word i / 64. Pixel 70, for instance, is bit 6 of word 1.
struct Scan {
  PixelSums sums;
  std::vector<uint64_t> bits;
  // The bits are compared as whole words, so a form must also leave the bits past the last pixel
  // at zero, not just get the pixels' own bits right.
  bool operator==(const Scan& other) const {
    return sums.pixels == other.sums.pixels && std::equal(sums.sums, sums.sums + 3, other.sums.sums) &&
           std::equal(sums.squares, sums.squares + 3, other.sums.squares) && bits == other.bits;
  }
};

// pixels: blue, green, red bytes, three per pixel.
Scan Expected(const std::vector<uint8_t>& pixels, int channelByte, uint8_t threshold) {
  // Plain reference for the other forms: one pixel at a time, with no blocks or remainders to get
  // wrong. The sums take in every pixel; only the bits depend on channelByte and threshold.
  const int n = static_cast<int>(pixels.size() / 3);
  Scan scan;
  // Rounds up to whole words: 64 pixels take one word, 65 take two, and an empty row takes none.
  scan.bits.assign(static_cast<std::size_t>(n + 63) / 64, 0);
  scan.sums.pixels = static_cast<uint64_t>(n);
  for (int i = 0; i < n; ++i) {
    for (int b = 0; b < 3; ++b) {
      const uint64_t v = pixels[static_cast<std::size_t>(3 * i + b)];
      scan.sums.sums[b] += v;
      scan.sums.squares[b] += v * v;
    }
    // A pixel equal to the threshold is a leaf, so threshold 0 still marks bytes of 0 and
    // threshold 255 marks every pixel.
    if (pixels[static_cast<std::size_t>(3 * i + channelByte)] <= threshold) scan.bits[i / 64] |= uint64_t{1} << (i % 64);
  }
  return scan;
}

// Compares all three bytes' sums and squares, the channel's own included.
bool SameSums(const PixelSums& a, const PixelSums& b) {
  return a.pixels == b.pixels && std::equal(a.sums, a.sums + 3, b.sums) && std::equal(a.squares, a.squares + 3, b.squares);
}

// The sums of the pixels whose channel byte is at most the threshold.
PixelSums ExpectedLeaves(const std::vector<uint8_t>& pixels, int channelByte, uint8_t threshold) {
  PixelSums leaf;
  // Testing i + 2 against the size, rather than subtracting from it, keeps an empty row from
  // wrapping the unsigned size round.
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
    if (pixels[i + static_cast<std::size_t>(channelByte)] > threshold) continue;
    ++leaf.pixels;
    for (std::size_t b = 0; b < 3; ++b) {
      leaf.sums[b] += pixels[i + b];
      leaf.squares[b] += uint64_t{pixels[i + b]} * pixels[i + b];
    }
  }
  return leaf;
}

// A form that sums the leaf pixels too: its scan, and the leaves' sums in `leaf`.
template <typename Form>
Scan ScanWithLeaves(Form form, const uint8_t* first, int n, int channelByte, uint8_t threshold, PixelSums& leaf) {
  // Takes function pointers and lambdas alike, as long as they accept the sums of all pixels, the
  // leaves' sums and the bits in that order.
  Scan scan;
  scan.bits.assign(static_cast<std::size_t>(n + 63) / 64, ~uint64_t{0});
  // Cleared here so that a caller can pass the same variable to one form after another without the
  // first form's sums reaching the second check.
  leaf = PixelSums{};
  form(first, n, channelByte, threshold, scan.sums, leaf, scan.bits.data());
  return scan;
}

template <typename Form>
Scan ScanWith(Form form, const uint8_t* first, int n, int channelByte, uint8_t threshold) {
  Scan scan;
  // Words the scan must overwrite, whatever they held.
  scan.bits.assign(static_cast<std::size_t>(n + 63) / 64, ~uint64_t{0});
  form(first, n, channelByte, threshold, scan.sums, scan.bits.data());
  return scan;
}

TEST(ScanRow, EveryFormGivesThePixelByPixelCount) {
  // A fixed seed gives the same rows on every run, so a failing length and offset can be
  // reproduced.
  std::mt19937 random(5);
  std::vector<int> lengths;
  // Each length up to 100 covers the empty row, rows shorter than a vector, and many remainders on
  // both sides of the 64-pixel word boundary.
  for (int n = 0; n <= 100; ++n) lengths.push_back(n);
  for (int n : {127, 128, 129, 1502, 4001}) lengths.push_back(n);
  for (int n : lengths) {
    for (int offset : {0, 1, 3}) {  // the region may start at any pixel, so at any address
      std::vector<uint8_t> pixels(static_cast<std::size_t>(3 * n));
      for (auto& byte : pixels) byte = static_cast<uint8_t>(random());
      // The extra byte keeps the vector from being empty when n and offset are both 0, so data()
      // still points at real storage.
      std::vector<uint8_t> row(static_cast<std::size_t>(offset) + pixels.size() + 1);
      std::copy(pixels.begin(), pixels.end(), row.begin() + offset);
      std::vector<uint8_t> row32(static_cast<std::size_t>(4 * n) + 1);
      // The same pixels at four bytes each. The fourth byte stays 0 and no sum may include it, so
      // one expected result serves both sizes.
      for (int i = 0; i < n; ++i)
        for (int b = 0; b < 3; ++b) row32[static_cast<std::size_t>(4 * i + b)] = pixels[static_cast<std::size_t>(3 * i + b)];
      for (int channelByte = 0; channelByte < 3; ++channelByte) {
        for (uint8_t threshold : {0, 127, 255}) {
          SCOPED_TRACE(testing::Message() << n << " pixels at " << offset << ", byte " << channelByte << ", T "
                                          << int{threshold});
          const Scan expected = Expected(pixels, channelByte, threshold);
          const uint8_t* first = row.data() + offset;
          EXPECT_TRUE(ScanWith(&ScanRowPortable<3>, first, n, channelByte, threshold) == expected);
          EXPECT_TRUE(ScanWith(&ScanRowPortable<4>, row32.data(), n, channelByte, threshold) == expected);
          // The AVX2 form is called directly, so the processor must be asked first; without the
          // instructions the call would crash the test.
          if (HasAvx2()) {
            EXPECT_TRUE(ScanWith(ScanRowAvx2, first, n, channelByte, threshold) == expected);
          }
          const PixelSums expectedLeaves = ExpectedLeaves(pixels, channelByte, threshold);
          for (int bytes : {3, 4}) {
            const uint8_t* row = bytes == 3 ? first : row32.data();
            // Binds the pixel size, which ScanRowWithLeaves takes as a run-time argument, so that
            // the call fits the signature ScanWithLeaves expects.
            auto chosen = [bytes](const uint8_t* p, int pixels, int b, uint8_t t, PixelSums& all, PixelSums& leaf,
                                  uint64_t* bits) { ScanRowWithLeaves(bytes, p, pixels, b, t, all, leaf, bits); };
            PixelSums leaf;
            EXPECT_TRUE(ScanWithLeaves(chosen, row, n, channelByte, threshold, leaf) == expected) << bytes;
            EXPECT_TRUE(SameSums(leaf, expectedLeaves)) << bytes;
            EXPECT_TRUE(ScanWithLeaves(&ScanRowWithLeavesPortable<3>, first, n, channelByte, threshold, leaf) ==
                        expected);
            EXPECT_TRUE(SameSums(leaf, expectedLeaves));
          }
        }
      }
    }
  }
}

TEST(ScanRow, LeafBitsAloneAreThoseOfTheFullScan) {
  std::mt19937 random(7);
  // Lengths just below, at and above 32 and 64 pixels, where a block or a word of bits fills up.
  for (int n : {0, 1, 31, 32, 33, 64, 65, 100, 1502}) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(3 * n));
    for (auto& byte : pixels) byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> row32(static_cast<std::size_t>(4 * n) + 1);
    for (int i = 0; i < n; ++i)
      for (int b = 0; b < 3; ++b) row32[static_cast<std::size_t>(4 * i + b)] = pixels[static_cast<std::size_t>(3 * i + b)];
    for (int channelByte = 0; channelByte < 3; ++channelByte)
      for (uint8_t threshold : {0, 90, 255})
        for (int bytes : {3, 4}) {
          SCOPED_TRACE(testing::Message() << n << " pixels of " << bytes << " bytes, byte " << channelByte << ", T "
                                          << int{threshold});
          std::vector<uint64_t> bits(static_cast<std::size_t>(n + 63) / 64, ~uint64_t{0});
          LeafBitsOfRow(bytes, bytes == 3 ? pixels.data() : row32.data(), n, channelByte, threshold, bits.data());
          EXPECT_EQ(bits, Expected(pixels, channelByte, threshold).bits);
        }
  }
}

// The bracketed sums, shared out at each threshold the bracket holds, are
// the leaves' and all pixels' sums of every byte but the channel's.
TEST(ScanRow, BracketedSumsShareOutAsTheLeavesAtEachThreshold) {
  if (!HasAvx2()) GTEST_SKIP() << "the bracketed scan needs AVX2";
  std::mt19937 random(9);
  struct Bracket {
    uint8_t lowest, highest;
  };
  // Brackets of a single level, of the whole range, and touching either end of it, so that levels
  // below, within and above the bracket all occur.
  const Bracket brackets[] = {{0, 0}, {0, 255}, {100, 140}, {17, 17}, {254, 255}, {255, 255}};
  for (int n : {0, 1, 31, 32, 33, 95, 1502}) {
    for (int offset : {0, 2}) {
      std::vector<uint8_t> row(static_cast<std::size_t>(offset + 3 * n));
      for (auto& byte : row) byte = static_cast<uint8_t>(random());
      const std::vector<uint8_t> pixels(row.begin() + offset, row.end());
      for (int channelByte = 0; channelByte < 3; ++channelByte)
        for (const Bracket& bracket : brackets) {
          SCOPED_TRACE(testing::Message() << n << " pixels at " << offset << ", byte " << channelByte << ", "
                                          << int{bracket.lowest} << ".." << int{bracket.highest});
          BracketedSums sums(channelByte, bracket.lowest, bracket.highest);
          // Two halves of the row, as two rows add up.
          ScanRowBracketed(row.data() + offset, n / 2, sums);
          // Starts where the first half ended: for n = 31 the halves are 15 and 16 pixels, and the
          // second begins 45 bytes in. Both calls add to the same sums.
          ScanRowBracketed(row.data() + offset + 3 * (n / 2), n - n / 2, sums);
          // In one call, with the leaf bits at a threshold.
          BracketedSums whole(channelByte, bracket.lowest, bracket.highest);
          std::vector<uint64_t> bits(static_cast<std::size_t>(n + 63) / 64, ~uint64_t{0});
          ScanRowBracketed(row.data() + offset, n, whole, bracket.highest, bits.data());
          EXPECT_EQ(bits, Expected(pixels, channelByte, bracket.highest).bits);
          EXPECT_EQ(whole.LeavesAt(bracket.highest).pixels, sums.LeavesAt(bracket.highest).pixels);
          // The threshold passed here does not matter, as only the sums over all pixels are used.
          const PixelSums all = Expected(pixels, channelByte, 0).sums;
          // The counter is an int because a uint8_t would wrap from 255 to 0 and never pass a
          // highest level of 255.
          for (int t = bracket.lowest; t <= bracket.highest; ++t) {
            const PixelSums leaves = sums.LeavesAt(static_cast<uint8_t>(t));
            const PixelSums expected = ExpectedLeaves(pixels, channelByte, static_cast<uint8_t>(t));
            EXPECT_EQ(leaves.pixels, expected.pixels) << t;
            for (int b = 0; b < 3; ++b) {
              if (b == channelByte) continue;
              EXPECT_EQ(leaves.sums[b], expected.sums[b]) << t;
              EXPECT_EQ(leaves.squares[b], expected.squares[b]) << t;
              EXPECT_EQ(sums.all.sums[b], all.sums[b]);
              EXPECT_EQ(sums.all.squares[b], all.squares[b]);
            }
          }
        }
    }
  }
}

TEST(ScanRow, TheLongestRowOfWhiteKeepsExactSquares) {
  const int n = kMaxRowPixels;
  const std::vector<uint8_t> pixels(static_cast<std::size_t>(3 * n), 255);
  // At threshold 254 no white pixel is a leaf, so all bits must come out 0 while the sums are at
  // their largest.
  const Scan expected = Expected(pixels, 2, 254);
  // 65025 is 255 * 255, the largest square a byte can give; the product is taken in 64 bits.
  EXPECT_EQ(expected.sums.squares[0], uint64_t{65025} * n);
  EXPECT_TRUE(ScanWith(&ScanRowPortable<3>, pixels.data(), n, 2, 254) == expected);
  if (HasAvx2()) {
    EXPECT_TRUE(ScanWith(ScanRowAvx2, pixels.data(), n, 2, 254) == expected);
  }
  // Every pixel a leaf: the leaves' squares reach the same height.
  PixelSums leaf;
  EXPECT_TRUE(ScanWithLeaves(
                  [](const uint8_t* p, int pixels, int b, uint8_t t, PixelSums& all, PixelSums& leaves, uint64_t* bits) {
                    ScanRowWithLeaves(3, p, pixels, b, t, all, leaves, bits);
                  },
                  pixels.data(), n, 2, 255, leaf).sums.squares[1] == uint64_t{65025} * n);
  EXPECT_TRUE(SameSums(leaf, ExpectedLeaves(pixels, 2, 255)));
}

TEST(ScanRow, AddsToTheSumsGivenAndPicksTheFormForThePixelSize) {
  // Worked by hand for channel byte 1 and threshold 2: the middle bytes 2 and 5 raise the 100
  // already there to 107, and the last bytes give 9 + 36. Only the first pixel is a leaf, since 2
  // is at most 2 and 5 is not, so just bit 0 is set.
  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};
  const std::vector<uint8_t> pixels32 = {1, 2, 3, 0, 4, 5, 6, 0};
  for (int bytes : {3, 4}) {
    PixelSums sums;
    sums.pixels = 10;
    sums.sums[1] = 100;
    uint64_t bits = 0;
    ScanRow(bytes, bytes == 3 ? pixels.data() : pixels32.data(), 2, 1, 2, sums, &bits);
    EXPECT_EQ(sums.pixels, 12u);
    EXPECT_EQ(sums.sums[1], 107u);
    EXPECT_EQ(sums.squares[2], 9u + 36u);
    EXPECT_EQ(bits, 1u);
  }
}

}  // namespace
}  // namespace vrn
