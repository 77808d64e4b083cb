#include "engine/formats/row_read_ahead.h"

#include <algorithm>
#include <climits>

namespace vrn {

namespace {

constexpr std::size_t kLeastSlots = 4;
// Rows are handed on in four groups to a round of the slots: each hand-over
// that finds the other thread asleep costs a system call to wake it.
constexpr int kGroupsPerRound = 4;

// Waits until ready(), sleeping on `word`, which the other thread changes
// and notifies whenever ready() may change.
template <class Word, class Ready>
void Await(const std::atomic<Word>& word, Ready ready) {
  while (!ready()) {
    const Word seen = word.load(std::memory_order_acquire);
    if (ready()) return;
    word.wait(seen, std::memory_order_acquire);
  }
}

}  // namespace

void RowReadAhead::Start(int rows, std::size_t rowBytes, MakeRow make, std::size_t aheadBytes) {
  Stop();
  rows_ = std::max(rows, 0);
  rowBytes_ = std::max<std::size_t>(rowBytes, 1);
  const std::size_t slots = std::max(kLeastSlots, aheadBytes / rowBytes_);
  slotCount_ = static_cast<int>(std::min<std::size_t>(slots, static_cast<std::size_t>(std::max(rows_, 1))));
  if (const std::size_t bytes = static_cast<std::size_t>(slotCount_) * rowBytes_; bytes > slotBytes_) {
    slots_ = std::make_unique_for_overwrite<uint8_t[]>(bytes);
    slotBytes_ = bytes;
  }
  publishEvery_ = std::max(1, slotCount_ / kGroupsPerRound);
  make_ = std::move(make);
  made_.store(0);
  ended_.store(false);
  taken_.store(0);
  stopping_.store(false);
  error_ = nullptr;
  lastTaken_ = -1;
  knownMade_ = 0;
  maker_ = std::thread([this] { Make(); });
}

void RowReadAhead::Make() {
  int made = 0;
  int taken = 0;  // the taker's row as last seen: no row before it is in use
  try {
    auto roomFor = [&](int row) {
      if (row - taken < slotCount_) return !stopping_.load(std::memory_order_relaxed);
      Publish(made);  // the taker may be waiting for rows made but not yet handed on
      Await(taken_, [&] {
        taken = taken_.load(std::memory_order_acquire);
        return row - taken < slotCount_ || stopping_.load(std::memory_order_acquire);
      });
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
    // The maker learns of the rows let go once a group, which is all it
    // needs to keep the slots filled.
    const bool newGroup = lastTaken_ < 0 || i / publishEvery_ != lastTaken_ / publishEvery_;
    lastTaken_ = i;
    if (newGroup) {
      taken_.store(i, std::memory_order_release);
      taken_.notify_all();
    }
  }
  if (i < knownMade_) return Slot(i);
  Await(published_, [&] {
    knownMade_ = made_.load(std::memory_order_acquire);
    return knownMade_ > i || ended_.load(std::memory_order_acquire);
  });
  // Made rows are handed on before the end is.
  knownMade_ = made_.load(std::memory_order_acquire);
  if (i < knownMade_) return Slot(i);
  if (error_) std::rethrow_exception(error_);
  return nullptr;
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
