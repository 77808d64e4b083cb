#include "engine/formats/row_read_ahead.h"

#include <algorithm>
#include <climits>

namespace vrn {

namespace {

// The rows in flight: few enough to stay in the caches of the two cores,
// enough to even out a decoder whose rows take unequal times.
constexpr std::size_t kAheadBytes = 1024 * 1024;
constexpr std::size_t kLeastSlots = 4;
// The taker is woken a few times for each round of the slots, not for
// every row: each wake-up is a system call.
constexpr int kWakeUpsPerRound = 4;

}  // namespace

void RowReadAhead::Start(int rows, std::size_t rowBytes, MakeRow make) {
  Stop();
  rows_ = std::max(rows, 0);
  rowBytes_ = std::max<std::size_t>(rowBytes, 1);
  const std::size_t slots = std::max(kLeastSlots, kAheadBytes / rowBytes_);
  slotCount_ = static_cast<int>(std::min<std::size_t>(slots, static_cast<std::size_t>(std::max(rows_, 1))));
  if (const std::size_t bytes = static_cast<std::size_t>(slotCount_) * rowBytes_; bytes > slotBytes_) {
    slots_ = std::make_unique_for_overwrite<uint8_t[]>(bytes);
    slotBytes_ = bytes;
  }
  publishEvery_ = std::max(1, slotCount_ / kWakeUpsPerRound);
  make_ = std::move(make);
  made_.store(0);
  ended_.store(false);
  taken_.store(0);
  stopping_.store(false);
  error_ = nullptr;
  lastTaken_ = -1;
  maker_ = std::thread([this] { Make(); });
}

void RowReadAhead::Make() {
  int made = 0;
  try {
    auto roomFor = [&](int row) {
      int taken = taken_.load(std::memory_order_acquire);
      while (row - taken >= slotCount_ && !stopping_.load(std::memory_order_acquire)) {
        Publish(row);  // the taker may be waiting for rows made but not yet published
        taken_.wait(taken, std::memory_order_acquire);
        taken = taken_.load(std::memory_order_acquire);
      }
      return !stopping_.load(std::memory_order_acquire);
    };
    while (made < rows_ && roomFor(made) && make_(Slot(made))) {
      ++made;
      if (made % publishEvery_ == 0) Publish(made);
    }
  } catch (...) {
    error_ = std::current_exception();
  }
  made_.store(made, std::memory_order_release);
  ended_.store(true, std::memory_order_release);
  published_.fetch_add(1, std::memory_order_release);
  published_.notify_all();
}

void RowReadAhead::Publish(int made) {
  made_.store(made, std::memory_order_release);
  published_.fetch_add(1, std::memory_order_release);
  published_.notify_all();
}

const uint8_t* RowReadAhead::Row(int i) {
  if (!Running() || i < lastTaken_ || i >= rows_) return nullptr;
  if (i != lastTaken_) {
    const bool newRound = lastTaken_ < 0 || i / publishEvery_ != lastTaken_ / publishEvery_;
    lastTaken_ = i;
    taken_.store(i, std::memory_order_release);
    if (newRound) taken_.notify_all();
  }
  for (;;) {
    const uint32_t seen = published_.load(std::memory_order_acquire);
    if (made_.load(std::memory_order_acquire) > i) return Slot(i);
    if (ended_.load(std::memory_order_acquire)) {
      if (made_.load(std::memory_order_acquire) > i) return Slot(i);
      if (error_) std::rethrow_exception(error_);
      return nullptr;
    }
    published_.wait(seen, std::memory_order_acquire);
  }
}

void RowReadAhead::Stop() {
  if (!maker_.joinable()) return;
  stopping_.store(true, std::memory_order_release);
  taken_.store(INT_MAX, std::memory_order_release);
  taken_.notify_all();
  maker_.join();
  make_ = nullptr;
}

}  // namespace vrn
