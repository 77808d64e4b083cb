#include "engine/leaves/filled_perimeter.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <tuple>

#include "engine/leaves/border_weights.h"

namespace vrn {

namespace {

// The gaps of a row between and beside the leaf's runs, 4-connected from
// row to row by union-find; a gap that reaches the box's sides is outside.
class Gaps {
 public:
  struct Gap {
    int y, from, to;
  };

  Gaps(const std::vector<LeafRun>& runs, const std::array<int, 4>& bbox) : bbox_(bbox) {
    const int height = bbox[3] - bbox[1] + 1;
    rowStart_.assign(static_cast<std::size_t>(height) + 1, 0);
    std::size_t r = 0;
    for (int y = bbox[1]; y <= bbox[3]; ++y) {
      rowStart_[static_cast<std::size_t>(y - bbox[1])] = gaps_.size();
      int x = bbox[0];
      for (; r < runs.size() && runs[r].y == y; ++r) {
        if (runs[r].from > x) gaps_.push_back({y, x, runs[r].from - 1});
        x = runs[r].to + 1;
      }
      if (x <= bbox[2]) gaps_.push_back({y, x, bbox[2]});
    }
    rowStart_.back() = gaps_.size();
    parent_.resize(gaps_.size());
    std::iota(parent_.begin(), parent_.end(), std::size_t{0});
    outside_.assign(gaps_.size(), false);
    for (std::size_t g = 0; g < gaps_.size(); ++g)
      outside_[g] = gaps_[g].from == bbox[0] || gaps_[g].to == bbox[2] || gaps_[g].y == bbox[1] || gaps_[g].y == bbox[3];
    // Gaps of consecutive rows that share a column are one set.
    for (int row = 1; row < height; ++row) {
      std::size_t a = rowStart_[static_cast<std::size_t>(row - 1)], b = rowStart_[static_cast<std::size_t>(row)];
      const std::size_t aEnd = b, bEnd = rowStart_[static_cast<std::size_t>(row) + 1];
      while (a < aEnd && b < bEnd) {
        if (gaps_[a].to >= gaps_[b].from && gaps_[b].to >= gaps_[a].from) Join(a, b);
        gaps_[a].to < gaps_[b].to ? ++a : ++b;
      }
    }
  }

  // The gaps of row `index` (from the box's top) that are holes.
  template <typename Visit>
  void ForEachHole(int index, Visit&& visit) {
    for (std::size_t g = rowStart_[static_cast<std::size_t>(index)]; g < rowStart_[static_cast<std::size_t>(index) + 1];
         ++g)
      if (!outside_[Find(g)]) visit(gaps_[g].from, gaps_[g].to);
  }

 private:
  std::size_t Find(std::size_t g) {
    while (parent_[g] != g) g = parent_[g] = parent_[parent_[g]];
    return g;
  }
  void Join(std::size_t a, std::size_t b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return;
    parent_[b] = a;
    outside_[a] = outside_[a] || outside_[b];
  }

  std::array<int, 4> bbox_;
  std::vector<Gap> gaps_;
  std::vector<std::size_t> rowStart_;  // the first gap of each row, and one past the last row's
  std::vector<std::size_t> parent_;
  std::vector<bool> outside_;  // of a set's root
};

void SetBits(std::vector<uint64_t>& row, int from, int to) {
  for (int k = from; k <= to; ++k) row[static_cast<std::size_t>(k / 64)] |= uint64_t{1} << (k % 64);
}

}  // namespace

double FilledPerimeter(std::vector<LeafRun> runs, const std::array<int, 4>& bbox) {
  std::sort(runs.begin(), runs.end(), [](const LeafRun& a, const LeafRun& b) { return std::tie(a.y, a.from) < std::tie(b.y, b.from); });
  Gaps gaps(runs, bbox);
  const int width = bbox[2] - bbox[0] + 1, height = bbox[3] - bbox[1] + 1;
  const int words = (width + 63) / 64;
  // The filled rows from the top, four at a time, and the border rows of the
  // three before the newest.
  std::vector<std::vector<uint64_t>> filled(4, std::vector<uint64_t>(static_cast<std::size_t>(words)));
  std::vector<std::vector<uint64_t>> border(3, std::vector<uint64_t>(static_cast<std::size_t>(words)));
  std::size_t r = 0;
  const auto fill = [&](int index) {
    std::vector<uint64_t>& row = filled[static_cast<std::size_t>(index % 4)];
    std::fill(row.begin(), row.end(), 0);
    if (index >= height) return;
    for (const int y = bbox[1] + index; r < runs.size() && runs[r].y == y; ++r)
      SetBits(row, runs[r].from - bbox[0], runs[r].to - bbox[0]);
    gaps.ForEachHole(index, [&](int from, int to) { SetBits(row, from - bbox[0], to - bbox[0]); });
  };
  const auto findBorder = [&](int index) {
    const uint64_t* before = index > 0 ? filled[static_cast<std::size_t>((index - 1) % 4)].data() : nullptr;
    BorderBits(before, filled[static_cast<std::size_t>(index % 4)].data(),
               filled[static_cast<std::size_t>((index + 1) % 4)].data(), words,
               border[static_cast<std::size_t>(index % 3)].data());
  };
  const std::vector<uint64_t> none(static_cast<std::size_t>(words));  // the border row above the top
  BorderWeights weights;
  fill(0);
  fill(1);
  findBorder(0);
  for (int index = 0; index < height; ++index) {
    fill(index + 2);
    findBorder(index + 1);  // an empty row past the last
    const uint64_t* before = index > 0 ? border[static_cast<std::size_t>((index - 1) % 3)].data() : none.data();
    AddBorderWeights(before, border[static_cast<std::size_t>(index % 3)].data(),
                     border[static_cast<std::size_t>((index + 1) % 3)].data(), 0, width - 1, width, weights);
  }
  return weights.Perimeter();
}

}  // namespace vrn
