#pragma once
// Rows of one bit per pixel, 64 pixels to a word, as the segmentation hands
// on its leaf pixels.

#include <algorithm>
#include <bit>
#include <cstdint>

namespace vrn {

// The first pixel at or after `from` (and before `end`) whose bit in `bits`
// is `set`; `end` when there is none.
inline int NextPixel(const uint64_t* bits, int from, int end, bool set) {
  if (from >= end) return end;
  const uint64_t flip = set ? 0 : ~uint64_t{0};
  int word = from / 64;
  uint64_t rest = (bits[word] ^ flip) & (~uint64_t{0} << (from % 64));
  while (rest == 0) {
    if (++word * 64 >= end) return end;
    rest = bits[word] ^ flip;
  }
  return std::min(end, word * 64 + std::countr_zero(rest));
}

}  // namespace vrn
