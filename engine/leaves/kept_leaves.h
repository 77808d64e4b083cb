#pragma once
// The leaves a measurement keeps, numbered from 1 in the order of their first
// pixels. Each leaf is judged by the filter as soon as the labeller completes
// it: a dropped leaf is gone at once, a kept one is held within the memory
// budget and beyond it in a temporary file, so memory stays bounded however
// many leaves a picture has. With a reference object the leaves are judged
// once its area gives the scale.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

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
  KeptLeafList(const LeafFilter& filter, double dpi, MemoryBudget* budget) : filter_(filter), dpi_(dpi), leaves_(budget) {}
  // A list whose resolution comes from a reference object, the leaf the
  // labeller marks: it is held apart, and the filter judges the others once
  // Scale gives the resolution.
  static KeptLeafList AwaitingScale(const LeafFilter& filter, MemoryBudget* budget) {
    KeptLeafList list(filter, 0, budget);
    list.awaitsScale_ = true;
    return list;
  }

  // A list awaiting its scale from the largest leaf, which it holds apart
  // (the first by its first pixel of equally large ones).
  static KeptLeafList AwaitingScaleFromLargest(const LeafFilter& filter, MemoryBudget* budget) {
    KeptLeafList list = AwaitingScale(filter, budget);
    list.largestIsReference_ = true;
    return list;
  }

  void Add(const LeafShape& leaf, const LeafBody&) override {
    if (leaf.marked) {
      reference_ = leaf;
      return;
    }
    if (largestIsReference_ && (!reference_ || Larger(leaf, *reference_))) {
      if (reference_) Hold(*reference_);
      reference_ = leaf;
      return;
    }
    if (!awaitsScale_ && !filter_.Keeps(dpi_, leaf)) return;
    Hold(leaf);
  }
  // After the last leaf: numbers them; the budget gets its share back.
  void Done() {
    leaves_.Sort();
    leaves_.Release(kHeldWhenDoneBytes);
  }
  // The marked leaf (or the largest), once done.
  const std::optional<LeafShape>& Reference() const { return reference_; }
  // After Done, for a list awaiting its scale: the filter judges each leaf at `dpi`.
  void Scale(double dpi) {
    dpi_ = dpi;
    awaitsScale_ = false;
    judged_ = true;
    count_ = 0;
    areaPx_ = 0;
    lesionPx_ = 0;
    leaves_.ForEach([&](const LeafShape& leaf) {
      if (!filter_.Keeps(dpi_, leaf)) return;
      ++count_;
      areaPx_ += leaf.areaPx;
      lesionPx_ += leaf.lesionPx;
    });
  }

  std::size_t Count() const { return judged_ ? count_ : leaves_.Size(); }
  bool Empty() const { return Count() == 0; }
  int64_t AreaPx() const { return areaPx_; }
  int64_t LesionPx() const { return lesionPx_; }

  // Calls visit(number, leaf) for every kept leaf in numbering order, after
  // Done, with leaf.joined set.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    int number = 0;
    JoinedNumbers joined;
    leaves_.ForEach([&](const LeafShape& leaf) {
      if (judged_ && !filter_.Keeps(dpi_, leaf)) return;
      LeafShape numbered = leaf;
      numbered.joined = joined.Of(++number, leaf);
      visit(number, numbered);
    });
  }

 private:
  // The number of the first kept piece of each split leaf, as the pieces
  // come in numbering order: a split leaf is held until the rows pass its
  // last, so the pieces of the leaves open at one row are all it holds.
  class JoinedNumbers {
   public:
    int64_t Of(int number, const LeafShape& piece) {
      if (piece.pieces <= 1) return number;
      std::erase_if(open_, [&](const Open& leaf) { return leaf.bottom < piece.firstY; });
      for (const Open& leaf : open_)
        if (leaf.firstX == piece.joinedFirstX && leaf.firstY == piece.joinedFirstY) return leaf.number;
      open_.push_back({piece.joinedFirstX, piece.joinedFirstY, piece.joinedBottom, number});
      return number;
    }

   private:
    struct Open {
      int firstX, firstY, bottom;
      int64_t number;
    };
    std::vector<Open> open_;
  };

  struct ByFirstPixel {
    bool operator()(const LeafShape& a, const LeafShape& b) const {
      return std::tie(a.firstY, a.firstX) < std::tie(b.firstY, b.firstX);
    }
  };

  static bool Larger(const LeafShape& a, const LeafShape& b) {
    if (a.areaPx != b.areaPx) return a.areaPx > b.areaPx;
    return std::tie(a.firstY, a.firstX) < std::tie(b.firstY, b.firstX);
  }
  void Hold(const LeafShape& leaf) {
    leaves_.Add(leaf);
    areaPx_ += leaf.areaPx;
    lesionPx_ += leaf.lesionPx;
  }

  LeafFilter filter_;
  double dpi_ = 0;
  bool awaitsScale_ = false;
  bool largestIsReference_ = false;
  bool judged_ = false;  // by Scale: ForEach skips what the filter drops
  std::size_t count_ = 0;
  std::optional<LeafShape> reference_;
  SortedSpill<LeafShape, ByFirstPixel> leaves_;
  int64_t areaPx_ = 0;
  int64_t lesionPx_ = 0;
};

}  // namespace vrn
