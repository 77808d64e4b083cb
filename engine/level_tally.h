#pragma once
// Whole-number level counts of one pixel class for the three channels, kept
// while a pass runs and stored into the record's double fields at its end.
// Each channel is counted in a few interleaved lanes, so that long runs of one
// value (white paper) do not serialise on a single counter; the lanes are
// folded into 64-bit totals often enough that they never overflow.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vrn {

// The most pixels a stored row may hold for the whole-number tallies to stay
// exact: 65535 x 255 x 255 fits in 32 bits.
inline constexpr int kMaxRowPixels = 65535;

class LevelTally {
 public:
  static constexpr int kLanes = 4;

  void Clear() {
    std::memset(lanes_, 0, sizeof lanes_);
    std::memset(totals_, 0, sizeof totals_);
    rowsSinceFold_ = 0;
  }

  // Counters of one lane for one stored byte of a pixel (0 blue, 1 green, 2 red).
  uint32_t* Lane(int lane, int pixelByte) { return lanes_ + lane * kLaneStride + pixelByte * kByteStride; }
  // Lane stride and channel stride of the counters: level v of stored byte b in
  // lane k is at Lanes()[k * kLaneStride + b * kByteStride + v]. The tables are
  // padded so that no two of them lie a multiple of 4 KiB apart, where the
  // processor would mistake one counter's store for another's.
  static constexpr int kByteStride = 256 + 16;
  static constexpr int kLaneStride = 3 * kByteStride + 16;
  uint32_t* Lanes() { return lanes_; }

  // Called after each row: folds before a lane could reach 2^32.
  void EndRow() {
    if (++rowsSinceFold_ == kRowsPerFold) Fold();
  }

  void Fold() {
    for (int lane = 0; lane < kLanes; ++lane)
      for (int b = 0; b < 3; ++b)
        for (int v = 0; v < 256; ++v) totals_[b][v] += Lane(lane, b)[v];
    std::memset(lanes_, 0, sizeof lanes_);
    rowsSinceFold_ = 0;
  }

  // Totals of a folded tally.
  uint64_t Count(int pixelByte, int level) const { return totals_[pixelByte][level]; }
  uint64_t Pixels() const {
    uint64_t n = 0;
    for (int v = 0; v < 256; ++v) n += totals_[0][v];
    return n;
  }
  uint64_t Sum(int pixelByte) const {
    uint64_t s = 0;
    for (uint64_t v = 0; v < 256; ++v) s += v * totals_[pixelByte][v];
    return s;
  }
  uint64_t SumOfSquares(int pixelByte) const {
    uint64_t s = 0;
    for (uint64_t v = 0; v < 256; ++v) s += v * v * totals_[pixelByte][v];
    return s;
  }

 private:
  static constexpr uint32_t kRowsPerFold = 65536;  // 65536 rows x 65535 pixels < 2^32

  alignas(64) uint32_t lanes_[kLanes * kLaneStride];
  uint64_t totals_[3][256];
  uint32_t rowsSinceFold_ = 0;
};

// Pixel count, sums and sums of squares of the three stored bytes of a set of
// pixels, added up row by row in whole numbers.
struct PixelSums {
  uint64_t pixels = 0;
  uint64_t sums[3] = {0, 0, 0};
  uint64_t squares[3] = {0, 0, 0};

  void Clear() { *this = PixelSums{}; }

  // Adds pixels left..right of a stored row with `Bytes` bytes per pixel.
  template <int Bytes>
  void AddRow(const uint8_t* row, int left, int right) {
    // Totals per byte position over blocks of kBlock bytes (a multiple of the
    // pixel size and of the vector width), so that the inner loops run over
    // contiguous bytes. Sums and squares are separate loops to keep their
    // totals in registers. A row holds at most kMaxRowPixels pixels, so the
    // 32-bit row totals cannot overflow; the 16-bit sums are emptied into
    // them every kBlocksPerFlush blocks (255 x 257 < 2^16).
    constexpr int kBlock = Bytes * 16;
    constexpr std::ptrdiff_t kBlocksPerFlush = 257;
    const uint8_t* p = row + static_cast<std::ptrdiff_t>(left) * Bytes;
    const int n = right - left + 1;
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

// The stored byte of a pixel that holds channel c (1 red, 2 green, 3 blue).
constexpr int PixelByteOf(int channel) { return 3 - channel; }

}  // namespace vrn
