// Records held within a memory budget and beyond it in a temporary file come
// back in order, the same as when all are held in memory, and the budget
// gets back what they took.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/leaves/sorted_spill.h"

namespace vrn {
namespace {

// Feeds shuffled records to SortedSpill and checks what comes back, under budgets from none to
// zero. The order of calls is fixed: Add each record, Sort, then read with ForEach; reading before
// Sort or adding after it throws. Whether memory was returned is tested by asking the MemoryBudget
// for its whole size at once.
struct Record {
  int key;
  int payload;
};
struct ByKey {
  bool operator()(const Record& a, const Record& b) const { return a.key < b.key; }
};
using Spill = SortedSpill<Record, ByKey>;

std::vector<Record> Shuffled(int count) {
  std::vector<Record> records(static_cast<std::size_t>(count));
  // The payload follows from the key, so a record whose two halves were mixed up on the way
  // through the file would show.
  for (int i = 0; i < count; ++i) records[static_cast<std::size_t>(i)] = {i, i * 7 + 1};
  std::shuffle(records.begin(), records.end(), std::mt19937(12345));
  return records;
}

std::vector<Record> ReadBack(const Spill& spill) {
  std::vector<Record> out;
  spill.ForEach([&](const Record& r) { out.push_back(r); });
  return out;
}

TEST(SortedSpill, RecordsComeBackInOrderWhateverTheBudget) {
  const int count = 200000;  // 1.6 MB of records
  struct Case {
    const char* name;
    std::optional<uint64_t> budget;  // none: no budget
    uint64_t step;
    bool spills;
  };
  // In the last case a step is 256 bytes, room for 32 records of 8 bytes, so the 200000 records
  // amount to 6250 steps.
  const std::vector<Case> cases = {
      {"no budget", std::nullopt, Spill::kStepBytes, false},
      {"a budget with room for all", 64 * Spill::kStepBytes, Spill::kStepBytes, false},
      {"one step of the budget", Spill::kStepBytes, Spill::kStepBytes, true},
      {"nothing free", 0, Spill::kStepBytes, true},
      {"runs enough to be merged in the file first", 0, 256, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the inner block so that it outlives the spill that points to it and can be
    // checked once the spill is destroyed.
    std::optional<MemoryBudget> budget;
    if (c.budget) budget.emplace(*c.budget);
    {
      Spill spill(budget ? &*budget : nullptr, c.step);
      for (const Record& r : Shuffled(count)) spill.Add(r);
      spill.Sort();
      EXPECT_EQ(spill.Spilled(), c.spills);
      EXPECT_EQ(spill.Size(), static_cast<std::size_t>(count));
      // The second pass shows that reading does not use the records up.
      for (int pass = 0; pass < 2; ++pass) {
        const std::vector<Record> back = ReadBack(spill);
        ASSERT_EQ(back.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
          ASSERT_EQ(back[static_cast<std::size_t>(i)].key, i);
          ASSERT_EQ(back[static_cast<std::size_t>(i)].payload, i * 7 + 1);
        }
      }
    }
    if (budget) {
      EXPECT_TRUE(budget->TryTake(budget->Bytes())) << "the budget got back all it gave";
    }
  }
}

TEST(SortedSpill, ReleaseGivesTheBudgetBackAndKeepsOnlyWhatItMayHold) {
  MemoryBudget budget(8 * Spill::kStepBytes);
  Spill spill(&budget);
  for (const Record& r : Shuffled(100000)) spill.Add(r);  // 800 KB: one step
  // Fails while the spill holds a part of the budget.
  EXPECT_FALSE(budget.TryTake(budget.Bytes()));
  spill.Sort();
  // 1024 bytes are far less than the 800000 held, so the records must move to the file; the spill
  // stays readable afterwards.
  spill.Release(1024);
  EXPECT_TRUE(spill.Spilled());
  EXPECT_TRUE(budget.TryTake(budget.Bytes()));
  const std::vector<Record> back = ReadBack(spill);
  ASSERT_EQ(back.size(), 100000u);
  EXPECT_TRUE(std::is_sorted(back.begin(), back.end(), ByKey()));

  // Without a budget the records stay where they are.
  Spill unbounded;
  for (const Record& r : Shuffled(1000)) unbounded.Add(r);
  unbounded.Sort();
  unbounded.Release(0);
  EXPECT_FALSE(unbounded.Spilled());
}

TEST(SortedSpill, MisuseAndAFolderThatCannotHoldTheFileRaise) {
  Spill spill;
  EXPECT_THROW(ReadBack(spill), std::logic_error);
  spill.Add({1, 1});
  spill.Sort();
  EXPECT_THROW(spill.Add({2, 2}), std::logic_error);

  const char* saved = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string before = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", "/nonexistent-folder-for-the-spill", 1);
  MemoryBudget none(0);
  // With a step of one record and nothing free, the first Add still succeeds and the second needs
  // the file.
  Spill failing(&none, sizeof(Record));
  failing.Add({1, 1});
  // EXPECT rather than ASSERT, so that a failure here still goes on to restore TMPDIR.
  EXPECT_THROW(failing.Add({2, 2}), SpillError);
  if (saved != nullptr)
    ::setenv("TMPDIR", before.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace vrn
