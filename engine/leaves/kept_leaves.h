#pragma once
// The leaves a measurement keeps, numbered from 1 in the order of their first
// pixels. Each leaf is judged by the filter as soon as the labeller completes
// it: a dropped leaf is gone at once, a kept one is held within the memory
// budget and beyond it in a temporary file, so memory stays bounded however
// many leaves a picture has.

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "engine/base/memory_budget.h"
#include "engine/leaves/leaf_filter.h"
#include "engine/leaves/leaf_labelling.h"
#include "engine/leaves/sorted_spill.h"

namespace vrn {

class KeptLeafList final : public FinishedLeaves {
 public:
  // Kept leaves a finished list holds in memory without a budget's share.
  static constexpr uint64_t kHeldWhenDoneBytes = uint64_t{1} << 20;

  // An empty list, done.
  KeptLeafList() { leaves_.Sort(); }
  KeptLeafList(const LeafFilter& filter, int dpi, MemoryBudget* budget) : filter_(filter), dpi_(dpi), leaves_(budget) {}

  void Add(const LeafShape& leaf) override {
    if (!filter_.Keeps(dpi_, leaf)) return;
    leaves_.Add(leaf);
    areaPx_ += leaf.areaPx;
  }
  // After the last leaf: numbers them; the budget gets its share back.
  void Done() {
    leaves_.Sort();
    leaves_.Release(kHeldWhenDoneBytes);
  }

  std::size_t Count() const { return leaves_.Size(); }
  bool Empty() const { return Count() == 0; }
  int64_t AreaPx() const { return areaPx_; }

  // Calls visit(number, leaf) for every kept leaf in numbering order, after Done.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    int number = 0;
    leaves_.ForEach([&](const LeafShape& leaf) { visit(++number, leaf); });
  }

 private:
  struct ByFirstPixel {
    bool operator()(const LeafShape& a, const LeafShape& b) const {
      return std::tie(a.firstY, a.firstX) < std::tie(b.firstY, b.firstX);
    }
  };

  LeafFilter filter_;
  int dpi_ = 0;
  SortedSpill<LeafShape, ByFirstPixel> leaves_;
  int64_t areaPx_ = 0;
};

}  // namespace vrn
