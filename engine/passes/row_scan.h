#pragma once
// The per-row work of segmentation that does not depend on the marks: the
// count, sums and sums of squares of all pixels of the row, and one bit per
// pixel that tells whether its channel byte is at or below the threshold.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "engine/base/avx2_pixels.h"
#include "engine/base/row_bits.h"
#include "engine/passes/level_tally.h"

namespace vrn {

// Scans `pixels` consecutive pixels with `Bytes` bytes each, starting at
// `first`: adds them to `sums` and sets bit i % 64 of bits[i / 64] when byte
// `channelByte` of pixel i is at most `threshold`. `bits` holds
// (pixels + 63) / 64 words; the bits past the last pixel are 0.
void ScanRow(int bytesPerPixel, const uint8_t* first, int pixels, int channelByte, uint8_t threshold,
             PixelSums& sums, uint64_t* bits);

// ScanRow, also adding the leaf pixels (those whose bit it sets) to `leaf`.
void ScanRowWithLeaves(int bytesPerPixel, const uint8_t* first, int pixels, int channelByte, uint8_t threshold,
                       PixelSums& all, PixelSums& leaf, uint64_t* bits);

// The forms ScanRow chooses from, for tests that compare them.
template <int Bytes>
void ScanRowPortable(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& sums,
                     uint64_t* bits);
// 3-byte pixels with AVX2 instructions: only where HasAvx2() is true.
void ScanRowAvx2(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& sums,
                 uint64_t* bits);
template <int Bytes>
void ScanRowWithLeavesPortable(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& all,
                               PixelSums& leaf, uint64_t* bits);
void ScanRowWithLeavesAvx2(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& all,
                           PixelSums& leaf, uint64_t* bits);

// Only the leaf bits of ScanRow: bit i % 64 of bits[i / 64] set when byte
// `channelByte` of pixel i is at most `threshold`.
void LeafBitsOfRow(int bytesPerPixel, const uint8_t* first, int pixels, int channelByte, uint8_t threshold,
                   uint64_t* bits);

// The class sums of a read made before the threshold is known, while it is
// known to lie in lowest..highest: a pixel whose channel byte is at most
// `lowest` is a leaf pixel and one above `highest` is not, whatever the
// threshold; the pixels between are summed by their level, to be shared out
// once it is chosen. The channel byte's own sums are left out (its levels'
// counts give them), as are the pixel counts of `all`.
struct BracketedSums {
  BracketedSums(int channelByte, uint8_t lowest, uint8_t highest)
      : channelByte(channelByte), lowest(lowest), highest(highest) {}

  // The sums of the leaf pixels for `threshold`, in lowest..highest.
  PixelSums LeavesAt(uint8_t threshold) const;

  int channelByte;
  uint8_t lowest, highest;
  PixelSums all;                       // every pixel
  PixelSums sureLeaves;                // pixels at or below `lowest`
  std::array<PixelSums, 256> between;  // the pixels above `lowest`, at most `highest`, by level
};

// Adds `pixels` consecutive 3-byte pixels at `first` to `sums`; with
// `bits`, also sets their leaf bits at `threshold` as LeafBitsOfRow does.
// Only where HasAvx2() is true.
void ScanRowBracketed(const uint8_t* first, int pixels, BracketedSums& sums, uint8_t threshold = 0,
                      uint64_t* bits = nullptr);

}  // namespace vrn
