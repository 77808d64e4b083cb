// The level tally's life cycle: counts survive folds, a clear empties it
// whether or not it was folded.

#include <gtest/gtest.h>

#include <vector>

#include "engine/level_tally.h"

namespace vrn {
namespace {

TEST(LevelTally, ClearEmptiesCountsThatWereNeverFolded) {
  const std::vector<uint8_t> pixels = {10, 20, 30, 11, 21, 31, 12, 22, 32};
  LevelTally tally;
  tally.CountRun<3>(pixels.data(), 3);
  tally.Clear();  // no fold in between: the pair cells still hold counts
  tally.CountRun<3>(pixels.data() + 3, 1);
  tally.Fold();
  EXPECT_EQ(tally.Pixels(), 1u);
  EXPECT_EQ(tally.Count(0, 11), 1u);
  EXPECT_EQ(tally.Count(0, 10), 0u);
  EXPECT_EQ(tally.Sum(2), 31u);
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
  EXPECT_EQ(tally.Pixels(), 5u);
  EXPECT_EQ(tally.Count(1, 20), 2u);
  EXPECT_EQ(tally.Count(2, 32), 1u);
  EXPECT_EQ(tally.SumOfSquares(0), 2u * (100 + 121) + 144);
}

}  // namespace
}  // namespace vrn
