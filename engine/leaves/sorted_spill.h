#pragma once
// Records read back in sorted order, however many there are: they are held
// in memory while a memory budget gives room for them, and beyond it written
// to a temporary file in sorted runs, which are merged as they are read.
// Without a budget every record stays in memory. With one, a measurement
// holds at most a step (kStepBytes) of records beyond it (so that a budget the other
// jobs hold for a while does not cut the records into tiny runs), and
// reading back holds a block of each of at most kMergeWidth runs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <queue>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/base/memory_budget.h"
#include "engine/leaves/spill_file.h"

namespace vrn {

template <typename T, typename Less>
class SortedSpill {
  static_assert(std::is_trivially_copyable_v<T>, "records go to the file as their bytes");

 public:
  // Memory is taken from the budget in steps of this many bytes.
  static constexpr uint64_t kStepBytes = uint64_t{1} << 20;

  explicit SortedSpill(MemoryBudget* budget = nullptr, uint64_t stepBytes = kStepBytes)
      : budget_(budget), stepBytes_(stepBytes) {}
  ~SortedSpill() { GiveBack(); }
  SortedSpill(SortedSpill&& other) noexcept
      : budget_(std::exchange(other.budget_, nullptr)), stepBytes_(other.stepBytes_), held_(std::exchange(other.held_, 0)),
        records_(std::move(other.records_)), file_(std::move(other.file_)), runs_(std::move(other.runs_)),
        sorted_(other.sorted_) {}
  SortedSpill& operator=(SortedSpill&& other) noexcept {
    if (this != &other) {
      GiveBack();
      budget_ = std::exchange(other.budget_, nullptr);
      stepBytes_ = other.stepBytes_;
      held_ = std::exchange(other.held_, 0);
      records_ = std::move(other.records_);
      file_ = std::move(other.file_);
      runs_ = std::move(other.runs_);
      sorted_ = other.sorted_;
    }
    return *this;
  }

  void Add(const T& record) {
    if (sorted_) throw std::logic_error("records added after they are sorted");
    const uint64_t bytes = (records_.size() + 1) * sizeof(T);
    if (budget_ != nullptr && bytes > held_) {
      if (budget_->TryTake(stepBytes_))
        held_ += stepBytes_;
      else if (bytes > std::max(held_, stepBytes_))
        Spill();
    }
    records_.push_back(record);
  }

  std::size_t Size() const {
    std::size_t count = records_.size();
    for (const Run& run : runs_) count += run.count;
    return count;
  }
  bool Spilled() const { return !runs_.empty(); }

  // Sorts the records in memory, and merges the runs in the file until at
  // most kMergeWidth are left: after it, ForEach; no more Add.
  void Sort() {
    std::sort(records_.begin(), records_.end(), Less());
    sorted_ = true;
    while (runs_.size() > kMergeWidth) {
      std::vector<Run> merged(runs_.begin(), runs_.begin() + kMergeWidth);
      runs_.erase(runs_.begin(), runs_.begin() + kMergeWidth);
      Run run{file_.Size(), 0};
      std::vector<T> block;
      block.reserve(kBlockRecords);
      const auto flush = [&] {
        file_.Append(block.data(), block.size() * sizeof(T));
        run.count += block.size();
        block.clear();
      };
      Merge(merged, false, [&](const T& record) {
        block.push_back(record);
        if (block.size() == kBlockRecords) flush();
      });
      flush();
      runs_.push_back(run);
    }
  }

  // Gives the budget its memory back: the records in memory beyond
  // `keepBytes` go to the file first. Without a budget, nothing changes.
  void Release(uint64_t keepBytes) {
    if (budget_ == nullptr) return;
    if (records_.size() * sizeof(T) > keepBytes) Spill();
    GiveBack();
    budget_ = nullptr;
  }

  // Calls visit(record) for every record in order, after Sort; again as
  // often as needed.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    if (!sorted_) throw std::logic_error("records read before they are sorted");
    if (runs_.empty()) {
      for (const T& record : records_) visit(record);
      return;
    }
    Merge(runs_, true, visit);
  }

 private:
  struct Run {
    uint64_t offset;
    std::size_t count;
  };
  // A run read a block at a time; the records in memory are one more source.
  struct Reader {
    explicit Reader(const Run& of) : run(&of) {}
    const Run* run;
    std::size_t next = 0;  // records of the run read
    std::vector<T> block;
    std::size_t at = 0;
  };
  static constexpr std::size_t kBlockRecords = std::max<std::size_t>(1, (std::size_t{64} << 10) / sizeof(T));
  static constexpr std::size_t kMergeWidth = 64;

  void Spill() {
    std::sort(records_.begin(), records_.end(), Less());
    runs_.push_back({file_.Size(), records_.size()});
    std::vector<T> block;
    block.reserve(std::min(records_.size(), kBlockRecords));
    for (std::size_t i = 0; i < records_.size(); i += block.size()) {
      block.assign(records_.begin() + static_cast<std::ptrdiff_t>(i),
                   records_.begin() + static_cast<std::ptrdiff_t>(std::min(records_.size(), i + kBlockRecords)));
      file_.Append(block.data(), block.size() * sizeof(T));
    }
    records_.clear();
    records_.shrink_to_fit();
  }

  bool Refill(Reader& reader) const {
    const std::size_t count = std::min(kBlockRecords, reader.run->count - reader.next);
    if (count == 0) return false;
    reader.block.resize(count);
    file_.ReadAt(reader.run->offset + reader.next * sizeof(T), reader.block.data(), count * sizeof(T));
    reader.next += count;
    reader.at = 0;
    return true;
  }

  // Visits the records of `runs`, and those in memory too when `withMemory`
  // says so, in order.
  template <typename Visit>
  void Merge(const std::vector<Run>& runs, bool withMemory, Visit&& visit) const {
    std::vector<Reader> readers;
    readers.reserve(runs.size());
    for (const Run& run : runs) readers.emplace_back(run);
    std::size_t inMemory = 0;
    const std::size_t memorySource = readers.size();
    // The source whose next record comes first on top.
    const auto front = [&](std::size_t source) -> const T& {
      return source == memorySource ? records_[inMemory] : readers[source].block[readers[source].at];
    };
    const auto later = [&](std::size_t a, std::size_t b) { return Less()(front(b), front(a)); };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> queue(later);
    for (std::size_t s = 0; s < readers.size(); ++s)
      if (Refill(readers[s])) queue.push(s);
    if (withMemory && !records_.empty()) queue.push(memorySource);
    while (!queue.empty()) {
      const std::size_t source = queue.top();
      queue.pop();
      visit(front(source));
      if (source == memorySource) {
        if (++inMemory < records_.size()) queue.push(source);
      } else if (++readers[source].at < readers[source].block.size() || Refill(readers[source])) {
        queue.push(source);
      }
    }
  }

  void GiveBack() {
    if (budget_ != nullptr && held_ > 0) budget_->Give(held_);
    held_ = 0;
  }

  MemoryBudget* budget_;
  uint64_t stepBytes_;
  uint64_t held_ = 0;  // bytes taken from the budget
  std::deque<T> records_;
  SpillFile file_;
  std::vector<Run> runs_;
  bool sorted_ = false;
};

}  // namespace vrn
