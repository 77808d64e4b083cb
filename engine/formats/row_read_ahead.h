#pragma once
// Rows made one after another on a thread of their own, a few hundred
// kilobytes ahead of the pass that takes them, so that a decoder and the
// counting of its rows run on two cores. The rows are taken in the order they
// are made; the row taken last stays in place until a later one is taken.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace vrn {

class RowReadAhead {
 public:
  // Makes the next row into `into`; false when there is none (the maker keeps
  // why). An exception it raises is raised again by the Row that waits for it.
  using MakeRow = std::function<bool(uint8_t* into)>;

  RowReadAhead() = default;
  RowReadAhead(const RowReadAhead&) = delete;
  RowReadAhead& operator=(const RowReadAhead&) = delete;
  ~RowReadAhead() { Stop(); }

  // Starts making `rows` rows of `rowBytes` bytes each, about `aheadBytes`
  // of them at a time (a running making is stopped first).
  void Start(int rows, std::size_t rowBytes, MakeRow make, std::size_t aheadBytes = kAheadBytes);

  // The rows in flight by default: few enough to stay in the caches of the
  // two cores, enough to even out a decoder whose rows take unequal times.
  static constexpr std::size_t kAheadBytes = 1024 * 1024;
  bool Running() const { return maker_.joinable(); }

  // Row i of those made (0 the first), once it is made. i is at least the row
  // taken last; rows before it are gone. nullptr when the making failed or
  // was stopped before row i, or i is past the rows.
  const uint8_t* Row(int i);

  // Ends the making after the row being made, and waits for it: the maker is
  // not called again, and the rows not taken yet are dropped.
  void Stop();

 private:
  void Make();
  // Hands the rows made so far on to Row, and wakes it.
  void Publish(int made);
  uint8_t* Slot(int i) { return slots_.get() + static_cast<std::size_t>(i % slotCount_) * rowBytes_; }

  std::unique_ptr<uint8_t[]> slots_;
  std::size_t slotBytes_ = 0;
  std::size_t rowBytes_ = 0;
  int slotCount_ = 0;
  int rows_ = 0;
  int publishEvery_ = 1;  // rows made between two hand-overs
  MakeRow make_;
  std::thread maker_;

  std::atomic<int> made_{0};           // rows made and handed on
  std::atomic<bool> ended_{false};     // no more rows come; made_ is final
  std::atomic<uint32_t> published_{0}; // changes at every hand-over, for the taker to wait on
  std::atomic<int> taken_{0};          // a row taken; the slots of rows before it are free
  std::atomic<bool> stopping_{false};
  std::exception_ptr error_;           // what the maker raised, before ended_
  int lastTaken_ = -1;                 // the taker's own
  int knownMade_ = 0;                  // made_ as the taker saw it last
};

}  // namespace vrn
