/*
 * Keeps one signed balance of free bytes under a mutex: takers lower it, and Give raises it and
 * wakes whoever waits in Take.
 */
#include "engine/base/memory_budget.h"

#include <unistd.h>

namespace vrn {

uint64_t DefaultMemoryBudget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageBytes = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageBytes <= 0) return uint64_t{1} << 30;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageBytes) / 4;
}

bool MemoryBudget::Take(uint64_t bytes) {
  // The balance never climbs past the budget while gives match takes, so a larger request would
  // wait forever.
  if (bytes > bytes_) return false;
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return free_ >= static_cast<int64_t>(bytes); });
  free_ -= static_cast<int64_t>(bytes);
  return true;
}

bool MemoryBudget::TryTake(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  if (free_ < static_cast<int64_t>(bytes)) return false;
  free_ -= static_cast<int64_t>(bytes);
  return true;
}

void MemoryBudget::Borrow(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  free_ -= static_cast<int64_t>(bytes);
}

void MemoryBudget::Give(uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    free_ += static_cast<int64_t>(bytes);
  }
  // Waiters may want different amounts, so all wake and test their own.
  freed_.notify_all();
}

}  // namespace vrn
