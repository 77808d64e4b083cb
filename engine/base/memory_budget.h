#pragma once
// The memory the measurements of a run may hold at once (--max-memory): a
// marked picture takes its share before it is made and waits while the
// others hold too much, and is refused when its share alone is larger;
// kept leaves take theirs as they grow, without waiting, and go to a
// temporary file when none is free.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vrn {

// A quarter of the physical memory.
uint64_t DefaultMemoryBudget();

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes) : bytes_(bytes), free_(bytes) {}
  uint64_t Bytes() const { return bytes_; }
  // Waits until `bytes` are free and takes them; false, taking nothing, when
  // they are more than the whole budget.
  bool Take(uint64_t bytes);
  // Takes `bytes` if they are free now; false, taking nothing, otherwise.
  bool TryTake(uint64_t bytes);
  void Give(uint64_t bytes);

 private:
  const uint64_t bytes_;
  uint64_t free_;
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

}  // namespace vrn
