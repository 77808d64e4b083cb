#include "engine/passes/row_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/base/avx2_pixels.h"

namespace vrn {

template <int Bytes>
void ScanRowPortable(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& sums,
                     uint64_t* bits) {
  if (pixels <= 0) return;
  sums.AddPixels<Bytes>(first, pixels);
  const uint8_t* channel = first + channelByte;
  for (int from = 0; from < pixels; from += 64) {
    const int count = std::min(64, pixels - from);
    uint64_t word = 0;
    for (int k = 0; k < count; ++k)
      word |= uint64_t{channel[static_cast<std::ptrdiff_t>(from + k) * Bytes] <= threshold} << k;
    bits[from / 64] = word;
  }
}

template void ScanRowPortable<3>(const uint8_t*, int, int, uint8_t, PixelSums&, uint64_t*);
template void ScanRowPortable<4>(const uint8_t*, int, int, uint8_t, PixelSums&, uint64_t*);

template <int Bytes>
void ScanRowWithLeavesPortable(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& all,
                               PixelSums& leaf, uint64_t* bits) {
  if (pixels <= 0) return;
  ScanRowPortable<Bytes>(first, pixels, channelByte, threshold, all, bits);
  for (int i = 0; i < pixels; ++i) {
    const uint8_t* pixel = first + static_cast<std::ptrdiff_t>(i) * Bytes;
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

// 32 pixels at a time: each 128-bit half of a register holds one block of
// 16 pixels, split into one register per stored byte. Sums of bytes come from
// sums of absolute differences with 0, squares from multiply-adds of the
// bytes widened to 16 bits. A lane of the squares gains at most 4 x 255^2 per
// step, and a row has at most 2048 steps, so 32 bits hold a row's worth. The
// last pixels of the row are copied into a block of zeros and scanned the same
// way: zeros add nothing, and their leaf bits are dropped.
// With `Leaves`, the bytes of the leaf pixels are summed too: the bytes of
// the others masked to 0 add nothing.
template <int ChannelByte, bool Leaves>
class Avx2Scan {
 public:
  __attribute__((target("avx2"))) Avx2Scan(uint8_t threshold)
      : zero_(_mm256_setzero_si256()),
        limit_(_mm256_set1_epi8(static_cast<char>(threshold))),
        sums_{zero_, zero_, zero_},
        squares_{zero_, zero_, zero_},
        leafSums_{zero_, zero_, zero_},
        leafSquares_{zero_, zero_, zero_} {}

  // Adds 32 pixels (96 bytes) and returns their leaf bits.
  __attribute__((target("avx2"))) uint32_t Step(const uint8_t* p) {
    __m256i channel[3];
    split_.Split(p, channel);
    const __m256i c = channel[ChannelByte];
    const __m256i leaf = _mm256_cmpeq_epi8(_mm256_min_epu8(c, limit_), c);
    for (int b = 0; b < 3; ++b) {
      Add(channel[b], sums_[b], squares_[b]);
      if constexpr (Leaves) Add(_mm256_and_si256(channel[b], leaf), leafSums_[b], leafSquares_[b]);
    }
    return static_cast<uint32_t>(_mm256_movemask_epi8(leaf));
  }

  __attribute__((target("avx2"))) void AddTo(PixelSums& all) const { AddLanes(sums_, squares_, all); }
  __attribute__((target("avx2"))) void AddLeavesTo(PixelSums& leaves) const {
    AddLanes(leafSums_, leafSquares_, leaves);
  }

 private:
  __attribute__((target("avx2"))) void Add(__m256i bytes, __m256i& sums, __m256i& squares) const {
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(bytes, zero_));
    const __m256i low = _mm256_unpacklo_epi8(bytes, zero_);
    const __m256i high = _mm256_unpackhi_epi8(bytes, zero_);
    squares = _mm256_add_epi32(squares, _mm256_add_epi32(_mm256_madd_epi16(low, low), _mm256_madd_epi16(high, high)));
  }
  __attribute__((target("avx2"))) static void AddLanes(const __m256i (&sums)[3], const __m256i (&squares)[3],
                                                       PixelSums& to) {
    for (int b = 0; b < 3; ++b) {
      to.sums[b] += AddLanes64(sums[b]);
      to.squares[b] += AddLanes32(squares[b]);
    }
  }

  const __m256i zero_;
  const __m256i limit_;
  const avx2::PixelSplitter split_;
  __m256i sums_[3];
  __m256i squares_[3];
  __m256i leafSums_[3];
  __m256i leafSquares_[3];
};

// Runs scan.Step over the row 32 pixels at a time and stores the leaf bits.
template <typename Scan>
__attribute__((target("avx2"))) void StepThroughRow(Scan& scan, const uint8_t* first, int pixels, uint64_t* bits) {
  auto store = [bits](int at, uint32_t leaf) {
    if (at % 64 == 0)
      bits[at / 64] = leaf;
    else
      bits[at / 64] |= uint64_t{leaf} << 32;
  };
  int i = 0;
  for (; i + 32 <= pixels; i += 32) store(i, scan.Step(first + static_cast<std::ptrdiff_t>(i) * 3));
  if (i < pixels) {
    alignas(32) uint8_t rest[96] = {};
    const int count = pixels - i;
    std::memcpy(rest, first + static_cast<std::ptrdiff_t>(i) * 3, static_cast<std::size_t>(count) * 3);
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
  for (int w = 0; w < (pixels + 63) / 64; ++w) leaf.pixels += static_cast<uint64_t>(std::popcount(bits[w]));
}

}  // namespace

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

void ScanRowAvx2(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& sums,
                 uint64_t* bits) {
  ScanRowPortable<3>(first, pixels, channelByte, threshold, sums, bits);
}

void ScanRowWithLeavesAvx2(const uint8_t* first, int pixels, int channelByte, uint8_t threshold, PixelSums& all,
                           PixelSums& leaf, uint64_t* bits) {
  ScanRowWithLeavesPortable<3>(first, pixels, channelByte, threshold, all, leaf, bits);
}

#endif

void ScanRow(int bytesPerPixel, const uint8_t* first, int pixels, int channelByte, uint8_t threshold,
             PixelSums& sums, uint64_t* bits) {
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
