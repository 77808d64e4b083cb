/*
 * Counts pixels by pairs of levels and answers, for any threshold, how the levels of the pixels at
 * or below it are spread. Clear picks the counting routine for the pixel layout, rows are then
 * counted into 32-bit tables, and Fold moves these into 64-bit totals. LevelsAtOrBelow reads the
 * totals alone, so rows counted since the last Fold are missing from its answer.
 */
#include "engine/passes/channel_pair_tally.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vrn {

namespace {

// The stored bytes other than the threshold byte, in ascending order.
constexpr int FirstOther(int keyByte) { return keyByte == 0 ? 1 : 0; }
// Threshold byte 0 leaves bytes 1 and 2, byte 1 leaves 0 and 2, byte 2 leaves 0 and 1.
constexpr int SecondOther(int keyByte) { return keyByte == 2 ? 1 : 2; }

// With `Keep`, also stores each pixel's threshold byte into keys[i].
template <int Bytes, int Key, std::ptrdiff_t Stride, bool Keep>
void CountPairs(uint32_t* tables, const uint8_t* first, int pixels, uint8_t* keys) {
  // The layout is fixed by template arguments, so the loop below has no choice to make per pixel.
  constexpr int kFirst = FirstOther(Key);
  constexpr int kSecond = SecondOther(Key);
  uint32_t* firstEven = tables;
  uint32_t* secondEven = tables + Stride;
  uint32_t* firstOdd = tables + 2 * Stride;
  uint32_t* secondOdd = tables + 3 * Stride;
  const uint8_t* p = first;
  // i is the odd pixel of each pair. A row of 5 pixels runs with i at 1 and 3 and leaves pixel 4
  // over.
  for (int i = 1; i < pixels; i += 2, p += 2 * Bytes) {
    const uint32_t even = p[Key];
    const uint32_t odd = p[Bytes + Key];
    if constexpr (Keep) {
      keys[i - 1] = static_cast<uint8_t>(even);
      keys[i] = static_cast<uint8_t>(odd);
    }
    // The threshold level is the low byte of the index: level 10 with other level 3 counts in cell
    // 10 + 3 * 256 = 778.
    ++firstEven[even | (uint32_t{p[kFirst]} << 8)];
    ++secondEven[even | (uint32_t{p[kSecond]} << 8)];
    ++firstOdd[odd | (uint32_t{p[Bytes + kFirst]} << 8)];
    ++secondOdd[odd | (uint32_t{p[Bytes + kSecond]} << 8)];
  }
  // The pixel left over has an even index, so it belongs in the even tables. p already points at
  // it.
  if (pixels % 2 != 0) {
    if constexpr (Keep) keys[pixels - 1] = p[Key];
    ++firstEven[p[Key] | (uint32_t{p[kFirst]} << 8)];
    ++secondEven[p[Key] | (uint32_t{p[kSecond]} << 8)];
  }
}

}  // namespace

ChannelPairTally::ChannelPairTally() : tables_(4 * std::size_t{kStride}), totals_(2 * std::size_t{kCells}) {
  // Makes the routines callable before the caller's first Clear. Both used flags are still false,
  // so nothing is filled, and the counts rely on ZeroPages starting at zero.
  Clear(3, 0);
}

void ChannelPairTally::Clear(int bytesPerPixel, int keyByte) {
  // The flags spare writing to memory that holds no counts. After a Fold the tables are zero
  // again, and only the totals need filling.
  if (tablesUsed_) {
    std::fill(tables_.get(), tables_.get() + 4 * std::size_t{kStride}, 0u);
    tablesUsed_ = false;
  }
  if (totalsUsed_) {
    std::fill(totals_.get(), totals_.get() + 2 * std::size_t{kCells}, uint64_t{0});
    totalsUsed_ = false;
  }
  rowsSinceFold_ = 0;
  keyByte_ = keyByte;
  static constexpr CountRun kRuns[2][2][3] = {
      {{CountPairs<3, 0, kStride, false>, CountPairs<3, 1, kStride, false>, CountPairs<3, 2, kStride, false>},
       {CountPairs<4, 0, kStride, false>, CountPairs<4, 1, kStride, false>, CountPairs<4, 2, kStride, false>}},
      {{CountPairs<3, 0, kStride, true>, CountPairs<3, 1, kStride, true>, CountPairs<3, 2, kStride, true>},
       {CountPairs<4, 0, kStride, true>, CountPairs<4, 1, kStride, true>, CountPairs<4, 2, kStride, true>}},
  };
  // Any pixel size but 4 is taken as 3 bytes. keyByte is used as an index unchecked, so it must be
  // 0, 1 or 2.
  countRun_ = kRuns[0][bytesPerPixel == 4 ? 1 : 0][keyByte];
  countKeepingRun_ = kRuns[1][bytesPerPixel == 4 ? 1 : 0][keyByte];
}

// The counting calls run this every 65536 rows. By then a cell holds at most 65536 * 32768 = 2^31,
// which still fits its 32 bits.
void ChannelPairTally::Fold() {
  // Only cells that hold counts are written, so that pages no count reached
  // stay untouched.
  for (int o = 0; o < 2; ++o) {
    // The tables of one other byte lie two strides apart: for o = 1 they are the second and the
    // fourth.
    uint32_t* even = tables_.get() + std::ptrdiff_t{o} * kStride;
    uint32_t* odd = even + 2 * std::ptrdiff_t{kStride};
    uint64_t* totals = totals_.get() + std::ptrdiff_t{o} * kCells;
    for (int cell = 0; cell < kCells; ++cell) {
      if ((even[cell] | odd[cell]) == 0) continue;
      totals[cell] += uint64_t{even[cell]} + odd[cell];
      totalsUsed_ = true;
      even[cell] = 0;
      odd[cell] = 0;
    }
  }
  tablesUsed_ = false;
  rowsSinceFold_ = 0;
}

LevelTotals ChannelPairTally::LevelsAtOrBelow(int highestLevel) const {
  LevelTotals levels;
  const int others[2] = {FirstOther(keyByte_), SecondOther(keyByte_)};
  // The number of threshold levels to include: 100 gives the 101 levels 0 to 100, anything below 0
  // gives none, and anything above 255 gives all 256.
  const int keys = std::clamp(highestLevel, -1, 255) + 1;
  uint64_t keyCounts[256] = {};
  for (int o = 0; o < 2; ++o) {
    for (int other = 0; other < 256; ++other) {
      const uint64_t* cells = totals_.get() + std::ptrdiff_t{o} * kCells + (other << 8);
      uint64_t count = 0;
      for (int key = 0; key < keys; ++key) count += cells[key];
      levels.counts[others[o]][other] = count;
      // Each pixel is counted once under each other byte, so the threshold byte's own levels are
      // summed from the first alone; both would double them.
      if (o == 0)
        for (int key = 0; key < keys; ++key) keyCounts[key] += cells[key];
    }
  }
  std::copy(keyCounts, keyCounts + 256, levels.counts[keyByte_]);
  return levels;
}

}  // namespace vrn
