// The level tallies' life cycle: counts survive folds, a clear empties them
// whether or not they were folded; the pair tally's classes for every threshold.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/passes/channel_pair_tally.h"
#include "engine/passes/level_tally.h"

namespace vrn {
namespace {

TEST(LevelTally, ClearEmptiesCountsThatWereNeverFolded) {
  const std::vector<uint8_t> pixels = {10, 20, 30, 11, 21, 31, 12, 22, 32};
  LevelTally tally;
  tally.CountRun<3>(pixels.data(), 3);
  tally.Clear();  // no fold in between: the pair cells still hold counts
  tally.CountRun<3>(pixels.data() + 3, 1);
  tally.Fold();
  EXPECT_EQ(tally.Totals().Pixels(), 1u);
  EXPECT_EQ(tally.Totals().Count(0, 11), 1u);
  EXPECT_EQ(tally.Totals().Count(0, 10), 0u);
  EXPECT_EQ(tally.Totals().Sum(2), 31u);
}

TEST(LevelTally, FoldingTwiceKeepsTheTotals) {
  const std::vector<uint8_t> pixels = {10, 20, 30, 11, 21, 31, 12, 22, 32};
  LevelTally tally;
  tally.Clear();
  tally.CountRun<3>(pixels.data(), 3);
  tally.Fold();
  tally.CountRun<3>(pixels.data(), 2);
  tally.Fold();
  tally.Fold();
  EXPECT_EQ(tally.Totals().Pixels(), 5u);
  EXPECT_EQ(tally.Totals().Count(1, 20), 2u);
  EXPECT_EQ(tally.Totals().Count(2, 32), 1u);
  EXPECT_EQ(tally.Totals().SumOfSquares(0), 2u * (100 + 121) + 144);
}

}  // namespace
}  // namespace vrn

namespace vrn {
namespace {

// Level counts of the pixels whose byte `keyByte` is at most `highest`, one by one.
LevelTotals CountOneByOne(const std::vector<uint8_t>& row, int bytes, int keyByte, int highest, int rows) {
  LevelTotals levels;
  for (std::size_t i = 0; i + bytes <= row.size(); i += bytes)
    if (row[i + keyByte] <= highest)
      for (int b = 0; b < 3; ++b) levels.counts[b][row[i + b]] += rows;
  return levels;
}

bool SameLevels(const LevelTotals& a, const LevelTotals& b) {
  return std::equal(&a.counts[0][0], &a.counts[0][0] + 3 * 256, &b.counts[0][0]);
}

TEST(ChannelPairTally, GivesTheLevelsOfEachClassForEveryKeyAndPixelSize) {
  std::vector<uint8_t> row(4 * 15);  // 15 pixels of 4 bytes, or 20 of 3
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i * 37 + 11) % 251);
  ChannelPairTally tally;
  for (int bytes : {3, 4})
    for (int key = 0; key < 3; ++key)
      for (int pixels : {static_cast<int>(row.size()) / bytes, static_cast<int>(row.size()) / bytes - 1}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes, key " + std::to_string(key) + ", " + std::to_string(pixels));
        tally.Clear(bytes, key);
        tally.CountRow(row.data(), pixels);
        tally.CountRow(row.data(), pixels);
        tally.Fold();
        const std::vector<uint8_t> counted(row.begin(), row.begin() + pixels * bytes);
        for (int highest : {-1, 0, int{row[key]}, 180, 255})
          EXPECT_TRUE(SameLevels(tally.LevelsAtOrBelow(highest), CountOneByOne(counted, bytes, key, highest, 2)))
              << highest;
      }
}

TEST(ChannelPairTally, CountsSurviveTheFoldAfter65536Rows) {
  const std::vector<uint8_t> row = {7, 8, 9, 7, 8, 9, 1, 2, 3};
  ChannelPairTally tally;
  tally.Clear(3, 2);
  for (int y = 0; y < 65536 + 3; ++y) tally.CountRow(row.data(), 3);
  tally.Fold();
  EXPECT_EQ(tally.LevelsAtOrBelow(255).Count(0, 7), 2u * (65536 + 3));
  EXPECT_EQ(tally.LevelsAtOrBelow(3).Count(1, 2), 65536u + 3);
  EXPECT_EQ(tally.LevelsAtOrBelow(2).Pixels(), 0u);
}

}  // namespace
}  // namespace vrn
