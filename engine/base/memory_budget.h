#pragma once
// The memory the measurements of a run may hold at once (--max-memory): a
// marked picture takes its share before it is made and waits while the
// others hold too much, and is refused when its share alone is larger;
// kept leaves take theirs as they grow, without waiting, and go to a
// temporary file when none is free. What splitting a leaf needs is borrowed:
// taken at once, free or not, so that whether a leaf is split never depends
// on what the other jobs hold at that moment and no job waits while it
// holds a share; the others then wait or spill until it is given back.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vrn {

// A quarter of the physical memory.
uint64_t DefaultMemoryBudget();

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes) : bytes_(bytes), free_(static_cast<int64_t>(bytes)) {}
  uint64_t Bytes() const { return bytes_; }
  // Waits until `bytes` are free and takes them; false, taking nothing, when
  // they are more than the whole budget.
  bool Take(uint64_t bytes);
  // Takes `bytes` if they are free now; false, taking nothing, otherwise.
  bool TryTake(uint64_t bytes);
  // Takes `bytes` at once, beyond what is free if need be.
  void Borrow(uint64_t bytes);
  void Give(uint64_t bytes);

 private:
  const uint64_t bytes_;
  int64_t free_;  // below 0 while borrowed shares exceed the budget
  std::mutex mutex_;
  std::condition_variable freed_;
};

// A share of a budget, given back when it ends.
class BudgetShare {
 public:
  BudgetShare() = default;
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;
  ~BudgetShare() {
    if (budget_ != nullptr) budget_->Give(bytes_);
  }
  bool Take(MemoryBudget& budget, uint64_t bytes) {
    if (!budget.Take(bytes)) return false;
    budget_ = &budget;
    bytes_ = bytes;
    return true;
  }

 private:
  MemoryBudget* budget_ = nullptr;
  uint64_t bytes_ = 0;
};

// A borrowed share that grows in steps to cover what its holder needs at
// most, given back when it ends. Without a budget it holds nothing.
class BorrowedShare {
 public:
  static constexpr uint64_t kStepBytes = uint64_t{1} << 20;
  BorrowedShare() = default;
  BorrowedShare(const BorrowedShare&) = delete;
  BorrowedShare& operator=(const BorrowedShare&) = delete;
  ~BorrowedShare() { Release(); }
  void Use(MemoryBudget* budget) { budget_ = budget; }
  // Holds at least `bytes` from now on.
  void Cover(uint64_t bytes) {
    if (budget_ == nullptr || bytes <= held_) return;
    const uint64_t more = (bytes - held_ + kStepBytes - 1) / kStepBytes * kStepBytes;
    budget_->Borrow(more);
    held_ += more;
  }
  void Release() {
    if (budget_ != nullptr && held_ > 0) budget_->Give(held_);
    held_ = 0;
  }

 private:
  MemoryBudget* budget_ = nullptr;
  uint64_t held_ = 0;
};

}  // namespace vrn
