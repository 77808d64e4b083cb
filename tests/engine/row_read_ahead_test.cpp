// Rows made on a thread of their own: they come whole and in order however
// the taker skips through them and however often the slots go round, the
// maker's failure and exception reach the taker at the row they struck, and
// stopping never waits for rows nobody takes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/formats/row_read_ahead.h"

namespace vrn {
namespace {

// Rows this long leave room for the fewest slots, so that they go round
// many times in a picture of a few dozen rows.
constexpr std::size_t kRowBytes = 512 * 1024;

// A maker whose row r is bytes of r, r + 1, ...; failing or raising at a row.
struct CountingMaker {
  std::atomic<int> made{0};
  int failAt = -1;
  int raiseAt = -1;
  RowReadAhead::MakeRow Maker() {
    return [this](uint8_t* into) {
      const int r = made.load();
      if (r == failAt) return false;
      if (r == raiseAt) throw std::runtime_error("row " + std::to_string(r) + " broke");
      for (std::size_t i = 0; i < kRowBytes; i += 4096) into[i] = static_cast<uint8_t>(r + i / 4096);
      into[kRowBytes - 1] = static_cast<uint8_t>(r);
      made.store(r + 1);
      return true;
    };
  }
};

bool IsRow(const uint8_t* row, int r) {
  if (row == nullptr) return false;
  for (std::size_t i = 0; i < kRowBytes; i += 4096)
    if (row[i] != static_cast<uint8_t>(r + i / 4096)) return false;
  return row[kRowBytes - 1] == static_cast<uint8_t>(r);
}

TEST(RowReadAhead, RowsComeWholeInOrderHoweverTheyAreTaken) {
  struct Case {
    const char* name;
    std::vector<int> taken;
  };
  const Case cases[] = {
      {"every row", [] {
         std::vector<int> all;
         for (int r = 0; r < 40; ++r) all.push_back(r);
         return all;
       }()},
      {"skipping, and the same row again", {0, 0, 3, 9, 9, 10, 25, 39}},
      {"starting late", {17, 18, 39}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingMaker maker;
    RowReadAhead ahead;
    ahead.Start(40, kRowBytes, maker.Maker());
    for (int r : c.taken) EXPECT_TRUE(IsRow(ahead.Row(r), r)) << "row " << r;
    EXPECT_EQ(ahead.Row(c.taken.back() - 1), nullptr) << "a row before the last taken is gone";
    EXPECT_EQ(ahead.Row(40), nullptr) << "past the rows";
    ahead.Stop();
    EXPECT_EQ(ahead.Row(c.taken.back()), nullptr) << "after the stop";
  }
}

TEST(RowReadAhead, TheMakersFailureAndExceptionReachTheRowTheyStruck) {
  CountingMaker failing;
  failing.failAt = 13;
  RowReadAhead ahead;
  ahead.Start(40, kRowBytes, failing.Maker());
  for (int r = 0; r < 13; ++r) ASSERT_TRUE(IsRow(ahead.Row(r), r)) << "row " << r;
  EXPECT_EQ(ahead.Row(13), nullptr);
  EXPECT_EQ(ahead.Row(20), nullptr);
  EXPECT_EQ(failing.made.load(), 13);

  CountingMaker raising;
  raising.raiseAt = 7;
  ahead.Start(40, kRowBytes, raising.Maker());  // the same reader again, from the start
  EXPECT_TRUE(IsRow(ahead.Row(6), 6));
  try {
    ahead.Row(8);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "row 7 broke");
  }
}

TEST(RowReadAhead, StoppingEndsAMakerWaitingForRoomAndCallsItNoMore) {
  CountingMaker maker;
  {
    RowReadAhead ahead;
    ahead.Start(1000, kRowBytes, maker.Maker());
    ASSERT_TRUE(IsRow(ahead.Row(0), 0));
    // The maker fills the free slots and waits for the taker.
    while (maker.made.load() < 2) std::this_thread::yield();
    ahead.Stop();
    const int made = maker.made.load();
    EXPECT_LT(made, 1000);
    ahead.Stop();  // a second stop does nothing
    EXPECT_EQ(maker.made.load(), made);
    ahead.Start(1000, kRowBytes, maker.Maker());
  }  // the reader goes with its maker running
  SUCCEED();
}

}  // namespace
}  // namespace vrn
