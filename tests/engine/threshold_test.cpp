// Threshold selection on hand-made histograms.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "engine/base/canvas.h"
#include "engine/base/errors.h"
#include "engine/passes/leaf_analysis.h"

namespace vrn {
namespace {

using Histogram = std::map<int, double>;

enum class Outcome { kLevel, kInvalidOperation, kDivisionByZero, kRangeError, kAnyRunTimeError };

struct Expectation {
  Outcome outcome;
  int level = 0;
};
Expectation Level(int level) { return {Outcome::kLevel, level}; }
const Expectation kInvalid{Outcome::kInvalidOperation};
const Expectation kDivZero{Outcome::kDivisionByZero};
const Expectation kRange{Outcome::kRangeError};
const Expectation kAnyError{Outcome::kAnyRunTimeError};

struct ThresholdCase {
  std::string name;
  Histogram histogram;
  Expectation discriminant, intermean, minimumErr;
};

class Record {
 public:
  Record() : record(canvas, notifier) {}
  NullCanvas canvas;
  SilentNotifier notifier;
  LeafAnalysis record;
};

void Check(const std::string& name, LeafAnalysis& record, uint8_t method, const Expectation& expected) {
  SCOPED_TRACE(name + ", method " + std::to_string(method));
  record.Method = method;
  record.Threshold = 77;  // a failing method must leave it alone
  auto run = [&] { record.SelectThreshold(2); };
  switch (expected.outcome) {
    case Outcome::kLevel:
      run();
      EXPECT_EQ(record.Threshold, expected.level);
      return;
    case Outcome::kInvalidOperation: EXPECT_THROW(run(), InvalidOperation); break;
    case Outcome::kDivisionByZero: EXPECT_THROW(run(), DivisionByZero); break;
    case Outcome::kRangeError: EXPECT_THROW(run(), RangeError); break;
    case Outcome::kAnyRunTimeError: EXPECT_THROW(run(), RunTimeError); break;
  }
  EXPECT_EQ(record.Threshold, 77);
}

TEST(Threshold, MethodsOnKnownHistograms) {
  const std::vector<ThresholdCase> cases = {
      {"example A", {{40, 30}, {60, 10}, {160, 10}, {200, 30}}, Level(60), Level(117), kDivZero},
      {"example B",
       {{38, 1}, {40, 2}, {42, 4}, {44, 2}, {46, 1}, {150, 2}, {155, 4}, {160, 8}, {165, 4}, {170, 2}},
       Level(46), Level(101), Level(155)},
      {"example C", {{0, 60}, {100, 20}, {150, 20}}, Level(0), Level(62), kDivZero},
      {"example D",
       {{40, 2}, {45, 4}, {50, 2}, {90, 1}, {100, 2}, {110, 1}, {200, 1}, {210, 2}, {220, 1}},
       Level(110), Level(136), Level(53)},
      {"one occupied level", {{100, 50}}, kInvalid, kInvalid, kInvalid},
      {"two equal spikes", {{50, 10}, {200, 10}}, Level(50), kInvalid, kInvalid},
      {"two adjacent levels", {{100, 5}, {101, 5}}, Level(100), kInvalid, kInvalid},
      {"all zero", {}, kAnyError, kRange, kRange},
      {"one pixel", {{0, 1}}, kInvalid, kInvalid, kInvalid},
  };
  for (const auto& c : cases) {
    Record r;
    for (const auto& [level, count] : c.histogram) r.record.RegionHist[2][level] = count;
    Check(c.name, r.record, kMethodDiscriminant, c.discriminant);
    Check(c.name, r.record, kMethodIntermean, c.intermean);
    Check(c.name, r.record, kMethodMinimumErr, c.minimumErr);
  }
}

// A spike or two with a long flat run: Intermean and MinimumErr then walk
// towards their fixed point a level or a few at a time, for more than twenty
// passes, so a lower pass limit would stop them short of it.
Histogram WithRun(Histogram spikes, int first, int last, double count) {
  for (int v = first; v <= last; ++v) spikes[v] += count;
  return spikes;
}

TEST(Threshold, SlowlyConvergingHistogramsReachTheirFixedPoint) {
  Record r;
  for (const auto& [level, count] : WithRun({{0, 24}, {1, 40}, {242, 48}}, 83, 162, 4))
    r.record.RegionHist[2][level] = count;
  Check("Intermean, 23 passes", r.record, kMethodIntermean, Level(69));

  Record m;
  for (const auto& [level, count] : WithRun({{60, 32}, {162, 22}}, 167, 197, 1)) m.record.RegionHist[2][level] = count;
  Check("MinimumErr, 26 passes", m.record, kMethodMinimumErr, Level(191));
}

// Two edges of MinimumErr's formula: a quadratic without a real root (its
// discriminant below 0) takes the root as 0 instead of failing, and a pass
// that comes out at level 0 goes on from level 1, where the lower class is
// never a single level.
TEST(Threshold, MinimumErrAtTheEdgesOfItsFormula) {
  struct Case {
    std::string name;
    Histogram histogram;
    int level;
  };
  const std::vector<Case> cases = {
      {"negative discriminant", {{10, 11}, {187, 12}, {190, 46}, {196, 3}, {247, 2}, {248, 2}}, 246},
      {"a pass gives level 0", {{0, 44}, {1, 5}, {6, 28}, {155, 13}}, 1},
  };
  for (const Case& c : cases) {
    Record r;
    for (const auto& [level, count] : c.histogram) r.record.RegionHist[2][level] = count;
    Check(c.name, r.record, kMethodMinimumErr, Level(c.level));
  }
}

TEST(Threshold, ReadsOnlyTheChannelAskedFor) {
  Record r;
  for (const auto& [level, count] : Histogram{{40, 30}, {60, 10}, {160, 10}, {200, 30}})
    r.record.RegionHist[3][level] = count;
  r.record.RegionHist[1][5] = 1000;  // another channel's table must not count
  r.record.Method = kMethodIntermean;
  r.record.SelectThreshold(3);
  EXPECT_EQ(r.record.Threshold, 117);
  EXPECT_THROW(r.record.SelectThreshold(2), RangeError);  // an empty table
}

TEST(Threshold, RepeatedAndAlternatingCallsGiveTheSameLevel) {
  Record r;
  for (const auto& [level, count] : Histogram{{40, 2}, {45, 4}, {50, 2}, {90, 1}, {100, 2}, {110, 1}, {200, 1}, {210, 2}, {220, 1}})
    r.record.RegionHist[1][level] = count;
  for (int round = 0; round < 2; ++round) {
    r.record.Method = kMethodMinimumErr;
    r.record.SelectThreshold(1);
    EXPECT_EQ(r.record.Threshold, 53);
    r.record.Method = kMethodDiscriminant;
    r.record.SelectThreshold(1);
    EXPECT_EQ(r.record.Threshold, 110);
  }
}

// Levels left out of the threshold: it is chosen as though the histogram
// held them not, which is left as it was, even when the method fails.
TEST(ThresholdLeftOut, ChoosesWithoutTheLevelsAndKeepsTheHistogram) {
  Record r;
  LeafAnalysis& record = r.record;
  record.RegionHist[3].Fill(0);
  // Leaves and paper that overlap, and a reference darker than most leaves.
  for (int v = 20; v <= 140; ++v) record.RegionHist[3][v] += 20;
  for (int v = 90; v <= 250; ++v) record.RegionHist[3][v] += 25 + v % 7;
  record.RegionHist[3][35] += 2000;
  LevelCounts without = record.RegionHist[3];
  without[35] -= 2000;
  LevelCounts leftOut;
  leftOut.Fill(0);
  leftOut[35] = 2000;
  for (const uint8_t method : {kMethodDiscriminant, kMethodIntermean}) {
    record.Method = method;
    record.LeftOutLevels = nullptr;
    const LevelCounts whole = record.RegionHist[3];
    record.RegionHist[3] = without;
    record.SelectThreshold(3);
    const uint8_t expected = record.Threshold;
    record.RegionHist[3] = whole;
    record.SelectThreshold(3);
    EXPECT_NE(record.Threshold, expected) << "the reference's levels move the threshold of method " << int{method};
    record.LeftOutLevels = &leftOut;
    record.Threshold = 0;
    record.SelectThreshold(3);
    EXPECT_EQ(record.Threshold, expected) << int{method};
    for (int v = 0; v <= 255; ++v) EXPECT_EQ(record.RegionHist[3][v], whole[v]) << v;
  }
  // Everything left out: the method's error, the histogram kept.
  record.Method = kMethodIntermean;
  leftOut = record.RegionHist[3];
  EXPECT_ANY_THROW(record.SelectThreshold(3));
  EXPECT_EQ(record.RegionHist[3][230], 25 + 230 % 7);
}

}  // namespace
}  // namespace vrn
