#pragma once
// Whole-number counts of the level pairs (threshold channel, other channel) of
// a set of pixels, for both other channels. They hold everything a threshold
// on that channel needs and everything it gives: the level counts of all
// three channels, and for any threshold the level counts of the pixels at or
// below it. So one read of the rows yields the histogram and the statistics of
// both classes, which otherwise take a pass each.
//
// Each pixel adds to two cells, one per other channel, in tables of 65536
// cells indexed by (level of the threshold byte) | (level of the other byte)
// << 8. Even and odd pixels of a row count into tables of their own, so that
// neighbours of the same colour do not wait on each other's counter.

#include <cstdint>
#include <memory>

#include "engine/passes/level_tally.h"
#include "engine/passes/zero_pages.h"

namespace vrn {

class ChannelPairTally {
 public:
  ChannelPairTally();

  // Empties the tally for pixels with `bytesPerPixel` bytes (3, or 4 with an
  // unused fourth byte) whose threshold channel is stored byte `keyByte`.
  void Clear(int bytesPerPixel, int keyByte);

  // Counts `pixels` consecutive pixels of a stored row (at most kMaxRowPixels)
  // and ends the row.
  void CountRow(const uint8_t* first, int pixels) {
    tablesUsed_ = true;
    countRun_(tables_.get(), first, pixels, nullptr);
    if (++rowsSinceFold_ == kRowsPerFold) Fold();
  }
  // The same, storing each pixel's threshold byte into keys[0..pixels-1].
  void CountRowKeeping(const uint8_t* first, int pixels, uint8_t* keys) {
    tablesUsed_ = true;
    countKeepingRun_(tables_.get(), first, pixels, keys);
    if (++rowsSinceFold_ == kRowsPerFold) Fold();
  }

  // Adds the tables to the totals and empties them; before the levels are read.
  void Fold();

  // The level counts of the three bytes of the pixels whose threshold byte is
  // at most `highestLevel` (255: all pixels counted).
  LevelTotals LevelsAtOrBelow(int highestLevel) const;

 private:
  // A row adds at most 32768 to a cell of a table.
  static constexpr uint32_t kRowsPerFold = 65536;
  static constexpr int kCells = 65536;
  // Padding keeps the busy cells of the four tables from lying a multiple of
  // 4 KiB apart.
  static constexpr int kStride = kCells + 272;
  using CountRun = void (*)(uint32_t* tables, const uint8_t* first, int pixels, uint8_t* keys);

  // Tables for (first other byte, even pixels), (second, even), (first, odd),
  // (second, odd).
  ZeroPages<uint32_t> tables_;
  // totals_[o * kCells + (key | other << 8)]: o 0 the first other byte, 1 the
  // second.
  ZeroPages<uint64_t> totals_;
  bool totalsUsed_ = false;  // counts folded since the last clear
  CountRun countRun_ = nullptr;
  CountRun countKeepingRun_ = nullptr;
  int keyByte_ = 0;
  uint32_t rowsSinceFold_ = 0;
  bool tablesUsed_ = false;
};

}  // namespace vrn
