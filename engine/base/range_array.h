#pragma once
// A fixed array indexed over its natural range (channels 1..3, levels 0..255);
// every index is checked and one outside the range raises RangeError.

#include <array>
#include <cstddef>

#include "engine/base/errors.h"

namespace vrn {

template <typename T, int Low, int High>
class RangeArray {
 public:
  static constexpr int kLow = Low;
  static constexpr int kHigh = High;
  static constexpr std::size_t kSize = static_cast<std::size_t>(High - Low + 1);

  T& operator[](int index) { return items_[Offset(index)]; }
  const T& operator[](int index) const { return items_[Offset(index)]; }

  void Fill(const T& value) { items_.fill(value); }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  bool operator==(const RangeArray&) const = default;

 private:
  static std::size_t Offset(int index) {
    if (index < Low || index > High) throw RangeError();
    return static_cast<std::size_t>(index - Low);
  }
  std::array<T, kSize> items_{};
};

}  // namespace vrn
