#pragma once
// Whole-number level counts of one pixel class for the three channels, kept
// while a pass runs and stored into the record's double fields at its end.
// Each channel is counted in a few interleaved lanes, so that long runs of one
// value (white paper) do not serialise on a single counter; the lanes are
// folded into 64-bit totals often enough that they never overflow.

#include <cstdint>
#include <cstring>

namespace vrn {

class LevelTally {
 public:
  static constexpr int kLanes = 4;

  void Clear() {
    std::memset(lanes_, 0, sizeof lanes_);
    std::memset(totals_, 0, sizeof totals_);
    rowsSinceFold_ = 0;
  }

  // Counters of one lane for one stored byte of a pixel (0 blue, 1 green, 2 red).
  uint32_t* Lane(int lane, int pixelByte) { return lanes_[lane][pixelByte]; }

  // Called after each row (at most 32768 pixels): folds before a lane could reach 2^32.
  void EndRow() {
    if (++rowsSinceFold_ == kRowsPerFold) Fold();
  }

  void Fold() {
    for (int lane = 0; lane < kLanes; ++lane)
      for (int b = 0; b < 3; ++b)
        for (int v = 0; v < 256; ++v) totals_[b][v] += lanes_[lane][b][v];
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
  static constexpr uint32_t kRowsPerFold = 65536;  // 65536 rows x 32768 pixels < 2^32

  alignas(64) uint32_t lanes_[kLanes][3][256];
  uint64_t totals_[3][256];
  uint32_t rowsSinceFold_ = 0;
};

// The stored byte of a pixel that holds channel c (1 red, 2 green, 3 blue).
constexpr int PixelByteOf(int channel) { return 3 - channel; }

}  // namespace vrn
