#pragma once
// The sizes of picture the engine measures.

#include <cstdint>

namespace vrn {

// The most pixels a stored row may hold for the whole-number tallies to stay
// exact: 65535 x 255 x 255 fits in 32 bits.
inline constexpr int kMaxRowPixels = 65535;

// Widest picture a measurement of any format takes.
inline constexpr int32_t kMaxPictureWidth = 32768;
// Tallest picture: rows are numbered in 32 bits.
inline constexpr int64_t kMaxPictureHeight = INT32_MAX;
// Row capacity of a record that measures pictures up to kMaxPictureWidth
// wide: the longest row of a 32-bit picture.
inline constexpr int32_t kMaxRowBytes = 4 * kMaxPictureWidth;

}  // namespace vrn
