#pragma once
// Whole-number level counts of one pixel class for the three channels, kept
// while a pass runs and stored into the record's double fields at its end.
//
// What bounds the speed of a count is the number of counter updates, so
// pixels are counted two at a time: the six colour bytes of two neighbouring
// pixels are read as three byte pairs (blue and green of the first, red of the
// first and blue of the second, green and red of the second), each the index
// of a cell in a table of 65536. Folding a table adds each cell to the level
// counts of both its bytes. A pixel left over at the end of a run goes to
// plain tables of 256 levels.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/base/picture_limits.h"
#include "engine/base/vocabulary.h"
#include "engine/passes/zero_pages.h"

namespace vrn {


// Level counts of the three stored bytes (0 blue, 1 green, 2 red) of a set of
// pixels, and the pixel count, sums and sums of squares they give.
struct LevelTotals {
  uint64_t counts[3][256] = {};

  uint64_t Count(int pixelByte, int level) const { return counts[pixelByte][level]; }
  uint64_t Pixels() const {
    uint64_t n = 0;
    for (int v = 0; v < 256; ++v) n += counts[0][v];
    return n;
  }
  uint64_t Sum(int pixelByte) const {
    uint64_t s = 0;
    for (uint64_t v = 0; v < 256; ++v) s += v * counts[pixelByte][v];
    return s;
  }
  uint64_t SumOfSquares(int pixelByte) const {
    uint64_t s = 0;
    for (uint64_t v = 0; v < 256; ++v) s += v * v * counts[pixelByte][v];
    return s;
  }
};

class LevelTally {
 public:
  LevelTally() : pairs_(3 * std::size_t{kPairStride}) {}

  // Empties the tally. The pair tables are empty already unless cells were
  // counted since the last fold.
  void Clear() {
    if (pairsUsed_) {
      std::fill(pairs_.get(), pairs_.get() + 3 * kPairStride, 0u);
      pairsUsed_ = false;
    }
    std::memset(singles_, 0, sizeof singles_);
    totals_ = LevelTotals{};
    rowsSinceFold_ = 0;
  }

  // Counts `pixels` consecutive pixels of a stored row with `Bytes` bytes per
  // pixel (blue, green, red, then an unused byte when there are four).
  template <int Bytes>
  void CountRun(const uint8_t* first, int pixels) {
    pairsUsed_ = true;
    uint32_t* blueGreen = pairs_.get();
    uint32_t* redBlue = blueGreen + kPairStride;
    uint32_t* greenRed = redBlue + kPairStride;
    const uint8_t* p = first;
    for (int i = 1; i < pixels; i += 2, p += 2 * Bytes) {
      ++blueGreen[p[0] | (p[1] << 8)];
      ++redBlue[p[2] | (p[Bytes] << 8)];
      ++greenRed[p[Bytes + 1] | (p[Bytes + 2] << 8)];
    }
    if (pixels % 2 != 0) {
      ++singles_[p[0]];
      ++singles_[kSingleStride + p[1]];
      ++singles_[2 * kSingleStride + p[2]];
    }
  }

  // Called after each row: folds before a cell could reach 2^32.
  void EndRow() {
    if (++rowsSinceFold_ == kRowsPerFold) Fold();
  }

  // Adds the tables to the totals and empties them. Only the cells that hold
  // counts are written, so the pages of the tables that no count reached stay
  // untouched (and take no memory).
  void Fold() {
    for (int t = 0; t < 3; ++t) {
      uint32_t* table = pairs_.get() + static_cast<std::ptrdiff_t>(t) * kPairStride;
      uint64_t* lowTotals = totals_.counts[kLowByte[t]];
      uint64_t* highTotals = totals_.counts[kHighByte[t]];
      for (int high = 0; high < 256; ++high) {
        uint32_t* cells = table + high * 256;
        for (int low = 0; low < 256; ++low) {
          if (cells[low] == 0) continue;
          lowTotals[low] += cells[low];
          highTotals[high] += cells[low];
          cells[low] = 0;
        }
      }
    }
    pairsUsed_ = false;
    for (int b = 0; b < 3; ++b)
      for (int v = 0; v < 256; ++v) totals_.counts[b][v] += singles_[b * kSingleStride + v];
    std::memset(singles_, 0, sizeof singles_);
    rowsSinceFold_ = 0;
  }

  // Totals of a folded tally.
  const LevelTotals& Totals() const { return totals_; }

 private:
  // A row adds at most 32767 to a pair cell and 32768 to a single one.
  static constexpr uint32_t kRowsPerFold = 65536;
  static constexpr int kPairCells = 65536;
  // The tables are padded so that their busy cells do not lie a multiple of
  // 4 KiB apart, where the processor would mistake one counter's store for another's.
  static constexpr int kPairStride = kPairCells + 272;
  static constexpr int kSingleStride = 256 + 16;
  // Stored bytes of the low and high byte of each pair table's index.
  static constexpr int kLowByte[3] = {0, 2, 1};
  static constexpr int kHighByte[3] = {1, 0, 2};

  // The blue-green, red-blue and green-red tables.
  ZeroPages<uint32_t> pairs_;
  bool pairsUsed_ = false;  // cells counted since the last fold
  uint32_t singles_[3 * kSingleStride];
  LevelTotals totals_;
  uint32_t rowsSinceFold_ = 0;
};

// Pixel count, sums and sums of squares of the three stored bytes of a set of
// pixels, added up row by row in whole numbers.
struct PixelSums {
  uint64_t pixels = 0;
  uint64_t sums[3] = {0, 0, 0};
  uint64_t squares[3] = {0, 0, 0};

  void Clear() { *this = PixelSums{}; }

  // Adds the `n` consecutive pixels at `p` of a stored row with `Bytes` bytes per pixel.
  template <int Bytes>
  void AddPixels(const uint8_t* p, int n) {
    // Totals per byte position over blocks of kBlock bytes (a multiple of the
    // pixel size and of the vector width), so that the inner loops run over
    // contiguous bytes. Sums and squares are separate loops to keep their
    // totals in registers. A row holds at most kMaxRowPixels pixels, so the
    // 32-bit row totals cannot overflow; the 16-bit sums are emptied into
    // them every kBlocksPerFlush blocks (255 x 257 < 2^16).
    constexpr int kBlock = Bytes * 16;
    constexpr std::ptrdiff_t kBlocksPerFlush = 257;
    const std::ptrdiff_t bytes = static_cast<std::ptrdiff_t>(n) * Bytes;
    const std::ptrdiff_t blockBytes = bytes / kBlock * kBlock;

    uint32_t blockSums[kBlock] = {};
    for (std::ptrdiff_t from = 0; from < blockBytes; from += kBlocksPerFlush * kBlock) {
      const std::ptrdiff_t to = std::min(blockBytes, from + kBlocksPerFlush * kBlock);
      uint16_t partial[kBlock] = {};
      for (std::ptrdiff_t i = from; i < to; i += kBlock)
        for (int j = 0; j < kBlock; ++j) partial[j] = static_cast<uint16_t>(partial[j] + p[i + j]);
      for (int j = 0; j < kBlock; ++j) blockSums[j] += partial[j];
    }
    uint32_t blockSquares[kBlock] = {};
    for (std::ptrdiff_t i = 0; i < blockBytes; i += kBlock)
      for (int j = 0; j < kBlock; ++j) blockSquares[j] += static_cast<uint32_t>(p[i + j]) * p[i + j];
    for (std::ptrdiff_t i = blockBytes, j = 0; i < bytes; ++i, ++j) {
      const uint32_t v = p[i];
      blockSums[j] += v;
      blockSquares[j] += v * v;
    }
    pixels += static_cast<uint64_t>(n);
    for (int j = 0; j < kBlock; ++j) {
      const int b = j % Bytes;
      if (b > 2) continue;  // the unused fourth byte of 32-bit pixels
      sums[b] += blockSums[j];
      squares[b] += blockSquares[j];
    }
  }
};

}  // namespace vrn
