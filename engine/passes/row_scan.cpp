/*
 * Classifies the pixels of one stored row by comparing one colour byte with a threshold, and adds
 * the row's byte sums and squares to accumulators the caller keeps across rows. A pixel is leaf
 * when its byte is at most the threshold; leaf bits go into 64-bit words, pixel 0 in bit 0 of word
 * 0. ScanRow, ScanRowWithLeaves and LeafBitsOfRow send four-byte pixels to the portable loops and
 * three-byte pixels to AVX2 code when the processor has it, with the same results either way. The
 * bracketed scan instead sorts pixels around a range of levels, so that LeavesAt can give the leaf
 * sums for a threshold chosen after the rows were read.
 */
#include "engine/passes/row_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/base/avx2_pixels.h"

namespace vrn {

namespace {

// Writes (pixels + 63) / 64 whole words, replacing what they held. Bits past the last pixel are 0:
// a row of 70 pixels fills word 0 and the low 6 bits of word 1.
template <int Bytes>
void LeafBitsPortable(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, uint64_t* bits) {
  const uint8_t* channel = first + channelByte;
  for (int from = 0; from < pixels; from += 64) {
    const int count = std::min(64, pixels - from);
    uint64_t word = 0;
    // The comparison gives 0 or 1 and is shifted into place without a branch. It is widened to 64
    // bits first, because k reaches 63.
    for (int k = 0; k < count; ++k)
      word |= uint64_t{channel[static_cast<std::ptrdiff_t>(from + k) * Bytes] <= threshold} << k;
    bits[from / 64] = word;
  }
}

}  // namespace

// Goes over the row twice, once for the sums and once for the bits. The sums are added to what the
// caller has, while the bits are overwritten.
template <int Bytes>
void ScanRowPortable(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& sums,
                     uint64_t* bits) {
  if (pixels <= 0) return;
  sums.AddPixels<Bytes>(first, pixels);
  LeafBitsPortable<Bytes>(first, pixels, channelByte, threshold, bits);
}

// The template bodies are in this source file, so the two pixel sizes are instantiated here for
// callers elsewhere to link to.
template void ScanRowPortable<3>(const uint8_t*, int, int, uint8_t, PixelSums&, uint64_t*);
template void ScanRowPortable<4>(const uint8_t*, int, int, uint8_t, PixelSums&, uint64_t*);

// Leaf pixels are added to both accumulators, so the figures of the non-leaf class are all minus
// leaf.
template <int Bytes>
void ScanRowWithLeavesPortable(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& all,
                               PixelSums& leaf, uint64_t* bits) {
  if (pixels <= 0) return;
  ScanRowPortable<Bytes>(first, pixels, channelByte, threshold, all, bits);
  for (int i = 0; i < pixels; ++i) {
    const uint8_t* pixel = first + static_cast<std::ptrdiff_t>(i) * Bytes;
    // A byte equal to the threshold counts as leaf, which must match the comparison that made the
    // bits.
    if (pixel[channelByte] > threshold) continue;
    ++leaf.pixels;
    for (int b = 0; b < 3; ++b) {
      leaf.sums[b] += pixel[b];
      leaf.squares[b] += uint64_t{pixel[b]} * pixel[b];
    }
  }
}

template void ScanRowWithLeavesPortable<3>(const uint8_t*, int, int, uint8_t, PixelSums&, PixelSums&, uint64_t*);
template void ScanRowWithLeavesPortable<4>(const uint8_t*, int, int, uint8_t, PixelSums&, PixelSums&, uint64_t*);

#ifdef VRN_X86

namespace {

using avx2::AddLanes32;
using avx2::AddLanes64;

// Sums and squares of bytes 32 at a time. Sums of bytes come from sums of
// absolute differences with 0, squares from multiply-adds of the bytes
// widened to 16 bits. A lane of the squares gains at most 4 x 255^2 per
// step, and a row has at most 2048 steps, so 32 bits hold a row's worth.
class Avx2ByteTotals {
 public:
  // Copying sums_ into squares_ relies on sums_ being declared first. The target attribute lets
  // the compiler emit AVX2 instructions here whatever the rest of the build is set to, so this
  // code may run only on a processor that has them.
  __attribute__((target("avx2"))) Avx2ByteTotals() : sums_(_mm256_setzero_si256()), squares_(sums_) {}

  __attribute__((target("avx2"))) void Add(__m256i bytes) {
    const __m256i zero = _mm256_setzero_si256();
    // Each of the four 64-bit lanes gains the sum of 8 bytes, at most 2040 a step.
    sums_ = _mm256_add_epi64(sums_, _mm256_sad_epu8(bytes, zero));
    // Unpacking works within each 128-bit half, so the bytes do not stay in row order. That does
    // not matter, as only their total is used.
    const __m256i low = _mm256_unpacklo_epi8(bytes, zero);
    const __m256i high = _mm256_unpackhi_epi8(bytes, zero);
    // Each multiply-add puts two squares in a 32-bit lane and the two halves together four, at
    // most 260100 a step. Over 2048 steps that is 532684800, well below 2^32.
    squares_ = _mm256_add_epi32(squares_, _mm256_add_epi32(_mm256_madd_epi16(low, low), _mm256_madd_epi16(high, high)));
  }
  // The lanes are not emptied, so an object is made for each row and added once; a second call
  // would count the row twice.
  __attribute__((target("avx2"))) void AddTo(PixelSums& to, int b) const {
    to.sums[b] += AddLanes64(sums_);
    to.squares[b] += AddLanes32(squares_);
  }

 private:
  __m256i sums_;
  __m256i squares_;
};

// 32 pixels at a time, split into one register per stored byte. The last
// pixels of the row are copied into a block of zeros and scanned the same
// way: zeros add nothing, and their leaf bits are dropped.
// With `Leaves`, the bytes of the leaf pixels are summed too: the bytes of
// the others masked to 0 add nothing.
template <int ChannelByte, bool Leaves>
class Avx2Scan {
 public:
  __attribute__((target("avx2"))) Avx2Scan(uint8_t threshold)
      : limit_(_mm256_set1_epi8(static_cast<char>(threshold))) {}

  // Adds 32 pixels (96 bytes) and returns their leaf bits.
  __attribute__((target("avx2"))) uint32_t Step(const uint8_t* p) {
    __m256i channel[3];
    split_.Split(p, channel);
    const __m256i c = channel[ChannelByte];
    // The minimum of byte and limit equals the byte exactly when the byte is at most the limit,
    // and it compares unsigned, which the plain greater-than instruction for bytes does not. At a
    // limit of 200, byte 130 gives 130 and matches, while byte 201 gives 200 and does not.
    const __m256i leaf = _mm256_cmpeq_epi8(_mm256_min_epu8(c, limit_), c);
    for (int b = 0; b < 3; ++b) {
      all_[b].Add(channel[b]);
      if constexpr (Leaves) leaves_[b].Add(_mm256_and_si256(channel[b], leaf));
    }
    return static_cast<uint32_t>(_mm256_movemask_epi8(leaf));
  }

  __attribute__((target("avx2"))) void AddTo(PixelSums& all) const {
    for (int b = 0; b < 3; ++b) all_[b].AddTo(all, b);
  }
  __attribute__((target("avx2"))) void AddLeavesTo(PixelSums& leaves) const {
    for (int b = 0; b < 3; ++b) leaves_[b].AddTo(leaves, b);
  }

 private:
  const __m256i limit_;
  const avx2::PixelSplitter split_;
  Avx2ByteTotals all_[3];
  // Stay zero unless Leaves is set.
  Avx2ByteTotals leaves_[3];
};

// The leaf bits of 32 pixels at a time, nothing summed.
class Avx2BitsScan {
 public:
  __attribute__((target("avx2"))) Avx2BitsScan(int channelByte, uint8_t threshold)
      : channelByte_(channelByte), limit_(_mm256_set1_epi8(static_cast<char>(threshold))) {}

  __attribute__((target("avx2"))) uint32_t Step(const uint8_t* p) const {
    const __m256i c = split_.Channel(p, channelByte_);
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(c, limit_), c)));
  }

 private:
  const int channelByte_;
  const __m256i limit_;
  const avx2::PixelSplitter split_;
};

// Runs scan.Step over the row 32 pixels at a time and stores the leaf bits.
template <typename Scan>
__attribute__((target("avx2"))) void StepThroughRow(Scan& scan, const uint8_t* first, int pixels, uint64_t* bits) {
  // The first 32 pixels of a word assign it, which also clears the upper half left from an earlier
  // row; the next 32 are then OR-ed in. The calls must therefore come in rising order: at 64 sets
  // word 1, at 96 fills its upper half.
  auto store = [bits](int at, uint32_t leaf) {
    if (at % 64 == 0)
      bits[at / 64] = leaf;
    else
      bits[at / 64] |= uint64_t{leaf} << 32;
  };
  int i = 0;
  for (; i + 32 <= pixels; i += 32) store(i, scan.Step(first + static_cast<std::ptrdiff_t>(i) * 3));
  if (i < pixels) {
    // A full step reads 96 bytes, which would run past the end of the row, so the remaining pixels
    // are copied out first.
    alignas(32) uint8_t rest[96] = {};
    const int count = pixels - i;
    std::memcpy(rest, first + static_cast<std::ptrdiff_t>(i) * 3, static_cast<std::size_t>(count) * 3);
    // Zero is at most any threshold, so the padding comes back as leaf and has to be masked off.
    // With 5 pixels left the mask is 31; count is 1 to 31 here, so the shift stays within 32 bits.
    store(i, scan.Step(rest) & ((uint32_t{1} << count) - 1));
  }
}

template <int ChannelByte>
__attribute__((target("avx2"))) void ScanRowAvx2For(const uint8_t* first, int pixels, uint8_t threshold,
                                                    PixelSums& sums, uint64_t* bits) {
  Avx2Scan<ChannelByte, false> scan(threshold);
  StepThroughRow(scan, first, pixels, bits);
  scan.AddTo(sums);
  sums.pixels += static_cast<uint64_t>(pixels);
}

template <int ChannelByte>
__attribute__((target("avx2"))) void ScanRowWithLeavesAvx2For(const uint8_t* first, int pixels, uint8_t threshold,
                                                              PixelSums& all, PixelSums& leaf, uint64_t* bits) {
  Avx2Scan<ChannelByte, true> scan(threshold);
  StepThroughRow(scan, first, pixels, bits);
  scan.AddTo(all);
  scan.AddLeavesTo(leaf);
  all.pixels += static_cast<uint64_t>(pixels);
  // Counting whole words is right only because the bits past the row's end are 0.
  for (int w = 0; w < (pixels + 63) / 64; ++w) leaf.pixels += static_cast<uint64_t>(std::popcount(bits[w]));
}

// BracketedSums's scan, 32 pixels at a time: the bytes other than the
// channel's summed with vector instructions for all pixels and for the sure
// leaves, the pixels between the bracket's ends one by one by their level
// (few: a threshold lies where levels are rare). With `Bits`, the leaf bits
// at a threshold too.
template <int ChannelByte, bool Bits>
class Avx2BracketScan {
 public:
  // Levels up to lowest are sure leaves, those above lowest and up to highest go to the table by
  // level, and higher ones enter only the sums of all pixels.
  __attribute__((target("avx2"))) Avx2BracketScan(uint8_t lowest, uint8_t highest, uint8_t threshold)
      : lowest_(_mm256_set1_epi8(static_cast<char>(lowest))),
        highest_(_mm256_set1_epi8(static_cast<char>(highest))),
        limit_(_mm256_set1_epi8(static_cast<char>(threshold))) {}

  // Adds the 32 pixels (96 bytes) at p whose bits are set in `counted`; the
  // others are zeros past the row's end. Returns their leaf bits with
  // `Bits`, else 0.
  __attribute__((target("avx2"))) uint32_t Step(const uint8_t* p, uint32_t counted, BracketedSums& sums) {
    __m256i channel[3];
    split_.Split(p, channel);
    const __m256i c = channel[ChannelByte];
    const __m256i sure = _mm256_cmpeq_epi8(_mm256_min_epu8(c, lowest_), c);
    const __m256i notAbove = _mm256_cmpeq_epi8(_mm256_min_epu8(c, highest_), c);
    for (int b : kOthers) {
      all_[b].Add(channel[b]);
      sure_[b].Add(_mm256_and_si256(channel[b], sure));
    }
    // The padding zeros are at most lowest and would count as sure leaves, so the count needs the
    // mask. Their sums do not, since zeros add nothing.
    sureCount_ += static_cast<uint64_t>(std::popcount(static_cast<uint32_t>(_mm256_movemask_epi8(sure)) & counted));
    uint32_t between = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(sure, notAbove))) & counted;
    // Clearing the lowest set bit each time makes the loop run once per pixel between the ends,
    // and the bit's position is the pixel's index in the block.
    for (; between != 0; between &= between - 1) {
      const uint8_t* pixel = p + 3 * std::countr_zero(between);
      PixelSums& level = sums.between[pixel[ChannelByte]];
      ++level.pixels;
      for (int b : kOthers) {
        level.sums[b] += pixel[b];
        level.squares[b] += uint64_t{pixel[b]} * pixel[b];
      }
    }
    if constexpr (!Bits) return 0;
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(c, limit_), c))) & counted;
  }

  // Neither all.pixels nor the sums of the channel's own byte are filled in here; both follow from
  // the level counts of that channel.
  __attribute__((target("avx2"))) void AddTo(BracketedSums& sums) const {
    sums.sureLeaves.pixels += sureCount_;
    for (int b : kOthers) {
      all_[b].AddTo(sums.all, b);
      sure_[b].AddTo(sums.sureLeaves, b);
    }
  }

 private:
  // The two stored bytes other than the channel's: 1 and 2 for channel 0, 0 and 2 for 1, 0 and 1
  // for 2.
  static constexpr int kOthers[2] = {ChannelByte == 0 ? 1 : 0, ChannelByte == 2 ? 1 : 2};

  const __m256i lowest_;
  const __m256i highest_;
  const __m256i limit_;
  const avx2::PixelSplitter split_;
  Avx2ByteTotals all_[3];
  Avx2ByteTotals sure_[3];
  uint64_t sureCount_ = 0;
};

template <int ChannelByte, bool Bits>
__attribute__((target("avx2"))) void ScanRowBracketedFor(const uint8_t* first, int pixels, BracketedSums& sums,
                                                         uint8_t threshold, uint64_t* bits) {
  // The bracket is read anew for each row, so lowest and highest must stay the same for all rows
  // added to one BracketedSums.
  Avx2BracketScan<ChannelByte, Bits> scan(sums.lowest, sums.highest, threshold);
  const auto store = [bits](int at, uint32_t leaf) {
    // Without Bits the body is empty, so the null bits pointer is not touched.
    if constexpr (Bits) {
      if (at % 64 == 0)
        bits[at / 64] = leaf;
      else
        bits[at / 64] |= uint64_t{leaf} << 32;
    }
  };
  int i = 0;
  for (; i + 32 <= pixels; i += 32) store(i, scan.Step(first + static_cast<std::ptrdiff_t>(i) * 3, ~uint32_t{0}, sums));
  if (i < pixels) {
    alignas(32) uint8_t rest[96] = {};
    const int count = pixels - i;
    std::memcpy(rest, first + static_cast<std::ptrdiff_t>(i) * 3, static_cast<std::size_t>(count) * 3);
    store(i, scan.Step(rest, (uint32_t{1} << count) - 1, sums));
  }
  scan.AddTo(sums);
}

template <int ChannelByte>
void ScanRowBracketedFor(const uint8_t* first, int pixels, BracketedSums& sums, uint8_t threshold, uint64_t* bits) {
  if (bits != nullptr)
    ScanRowBracketedFor<ChannelByte, true>(first, pixels, sums, threshold, bits);
  else
    ScanRowBracketedFor<ChannelByte, false>(first, pixels, sums, threshold, bits);
}

__attribute__((target("avx2"))) void LeafBitsAvx2(const uint8_t* first, int pixels, int channelByte,
                                                 uint8_t threshold, uint64_t* bits) {
  Avx2BitsScan scan(channelByte, threshold);
  StepThroughRow(scan, first, pixels, bits);
}

}  // namespace

// Takes rows of three-byte pixels and does not check for AVX2 itself; the caller must have done
// so. A null bits skips the leaf bits, and threshold then has no effect.
void ScanRowBracketed(const uint8_t* first, int pixels, BracketedSums& sums, uint8_t threshold, uint64_t* bits) {
  if (pixels <= 0) return;
  switch (sums.channelByte) {
    case 0:
      return ScanRowBracketedFor<0>(first, pixels, sums, threshold, bits);
    case 1:
      return ScanRowBracketedFor<1>(first, pixels, sums, threshold, bits);
    default:
      return ScanRowBracketedFor<2>(first, pixels, sums, threshold, bits);
  }
}

void LeafBitsOfRow(int bytesPerPixel, const uint8_t* first, int pixels, int channelByte, uint8_t threshold,
                   uint64_t* bits) {
  if (pixels <= 0) return;
  if (bytesPerPixel == 4) return LeafBitsPortable<4>(first, pixels, channelByte, threshold, bits);
  if (!HasAvx2()) return LeafBitsPortable<3>(first, pixels, channelByte, threshold, bits);
  LeafBitsAvx2(first, pixels, channelByte, threshold, bits);
}

// Needs three-byte pixels and a processor with AVX2. The switch turns the channel into a template
// argument, so the inner loop does not test it.
void ScanRowAvx2(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& sums,
                 uint64_t* bits) {
  if (pixels <= 0) return;
  switch (channelByte) {
    case 0:
      return ScanRowAvx2For<0>(first, pixels, threshold, sums, bits);
    case 1:
      return ScanRowAvx2For<1>(first, pixels, threshold, sums, bits);
    default:
      return ScanRowAvx2For<2>(first, pixels, threshold, sums, bits);
  }
}

void ScanRowWithLeavesAvx2(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& all,
                           PixelSums& leaf, uint64_t* bits) {
  if (pixels <= 0) return;
  switch (channelByte) {
    case 0:
      return ScanRowWithLeavesAvx2For<0>(first, pixels, threshold, all, leaf, bits);
    case 1:
      return ScanRowWithLeavesAvx2For<1>(first, pixels, threshold, all, leaf, bits);
    default:
      return ScanRowWithLeavesAvx2For<2>(first, pixels, threshold, all, leaf, bits);
  }
}

#else

// Without the x86 code nothing is counted: sums and bits stay as they were.
void ScanRowBracketed(const uint8_t*, int, BracketedSums&, uint8_t, uint64_t*) {}

void LeafBitsOfRow(int bytesPerPixel, const uint8_t* first, int pixels, int channelByte, uint8_t threshold,
                   uint64_t* bits) {
  if (bytesPerPixel == 4)
    LeafBitsPortable<4>(first, pixels, channelByte, threshold, bits);
  else
    LeafBitsPortable<3>(first, pixels, channelByte, threshold, bits);
}

// Gives the same sums and bits through the portable loop, so callers need no condition of their
// own.
void ScanRowAvx2(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& sums,
                 uint64_t* bits) {
  ScanRowPortable<3>(first, pixels, channelByte, threshold, sums, bits);
}

void ScanRowWithLeavesAvx2(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& all,
                           PixelSums& leaf, uint64_t* bits) {
  ScanRowWithLeavesPortable<3>(first, pixels, channelByte, threshold, all, leaf, bits);
}

#endif

// Holds for thresholds from lowest to highest. With a bracket of 90 to 96 and a threshold of 93,
// the sure leaves are joined by levels 91, 92 and 93; at 90 they stand alone. A threshold below
// lowest would still include all the sure leaves, and one above highest would miss pixels that
// were not kept by level.
PixelSums BracketedSums::LeavesAt(uint8_t threshold) const {
  PixelSums leaves = sureLeaves;
  // The level is an int, so that the loop also ends at a threshold of 255, where a byte would wrap
  // to 0.
  for (int v = lowest + 1; v <= threshold; ++v) {
    leaves.pixels += between[v].pixels;
    for (int b = 0; b < 3; ++b) {
      leaves.sums[b] += between[v].sums[b];
      leaves.squares[b] += between[v].squares[b];
    }
  }
  return leaves;
}

void ScanRow(int bytesPerPixel, const uint8_t* first, int pixels, int channelByte, uint8_t threshold,
             PixelSums& sums, uint64_t* bits) {
  // The vector code steps 3 bytes a pixel, so four-byte pixels must be sent to the portable loop
  // before the processor is asked.
  if (bytesPerPixel == 4)
    ScanRowPortable<4>(first, pixels, channelByte, threshold, sums, bits);
  else if (HasAvx2())
    ScanRowAvx2(first, pixels, channelByte, threshold, sums, bits);
  else
    ScanRowPortable<3>(first, pixels, channelByte, threshold, sums, bits);
}

void ScanRowWithLeaves(int bytesPerPixel, const uint8_t* first, int pixels, int channelByte, uint8_t threshold,
                       PixelSums& all, PixelSums& leaf, uint64_t* bits) {
  if (bytesPerPixel == 4)
    ScanRowWithLeavesPortable<4>(first, pixels, channelByte, threshold, all, leaf, bits);
  else if (HasAvx2())
    ScanRowWithLeavesAvx2(first, pixels, channelByte, threshold, all, leaf, bits);
  else
    ScanRowWithLeavesPortable<3>(first, pixels, channelByte, threshold, all, leaf, bits);
}

}  // namespace vrn
