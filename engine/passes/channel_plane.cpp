#include "engine/passes/channel_plane.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/base/avx2_pixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vrn {

namespace {

// The bytes of the last plane done with on this thread, for the next one.
struct SpareBytes {
  PlaneBytes bytes;
  uint64_t capacity = 0;
};
thread_local SpareBytes spare;

// A plane's bytes in whole huge pages, which the system is asked to back
// with pages of 2 MiB: a plane of a scan is tens of MiB, and its first
// writes would otherwise fault a page of 4 KiB at a time.
PlaneBytes AllocatePlane(uint64_t bytes) {
  constexpr uint64_t kHugePage = uint64_t{2} << 20;
  const uint64_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  if (rounded > SIZE_MAX) return nullptr;
  void* plane = std::aligned_alloc(kHugePage, static_cast<std::size_t>(rounded));
  if (plane != nullptr) ::madvise(plane, static_cast<std::size_t>(rounded), MADV_HUGEPAGE);
  return PlaneBytes(static_cast<uint8_t*>(plane));
}

}  // namespace

ChannelPlane::~ChannelPlane() {
  // taken_ is set only where there is a budget, so budget_ is not null here.
  if (taken_ > 0) budget_->Give(taken_);
  // A buffer smaller than the present spare is freed instead, so a small picture does not displace
  // a larger spare.
  if (bytes_ && capacity_ <= kSpareBytes && capacity_ >= spare.capacity) {
    spare.bytes = std::move(bytes_);
    spare.capacity = capacity_;
  }
}

bool ChannelPlane::Hold(int width, int rows) {
  if (width <= 0 || rows <= 0) return false;
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(rows) * static_cast<uint64_t>(pixelBytes_);
  if (budget_ != nullptr && !budget_->TryTake(bytes)) return false;
  SpareBytes reused = std::exchange(spare, SpareBytes());
  if (reused.capacity >= bytes) {
    bytes_ = std::move(reused.bytes);
    capacity_ = reused.capacity;
  } else {
    reused = SpareBytes();  // given back before a larger plane is asked for
    bytes_ = AllocatePlane(bytes);
    capacity_ = bytes;
  }
  if (!bytes_) {
    if (budget_ != nullptr) budget_->Give(bytes);
    return false;
  }
  if (budget_ != nullptr) taken_ = bytes;
  width_ = width;
  rows_ = rows;
  return true;
}

void ChannelPlane::KeepRow(int index, const uint8_t* first, int pixelBytes) {
  uint8_t* kept = Row(index);
  if (pixelBytes == 3) {
    std::memcpy(kept, first, 3 * static_cast<std::size_t>(width_));
    return;
  }
  for (int x = 0; x < width_; ++x, kept += 3, first += pixelBytes) std::memcpy(kept, first, 3);
}

void ChannelPlane::HandLeafRows(int firstY, int step, uint8_t threshold, int keyByte, LeafRowSink& sink) const {
  std::vector<uint64_t> bits((static_cast<std::size_t>(width_) + 63) / 64);
  for (int index = 0; index < rows_; ++index) {
    const uint8_t* row = bytes_.get() + static_cast<std::ptrdiff_t>(index) * width_ * pixelBytes_;
    if (WholePixels()) {
      LeafBitsOfPixels(row, width_, keyByte, threshold, bits.data());
      sink.AddRow(firstY + index * step, bits.data(), {row, 3});
    } else {
      LeafBitsOfKeys(row, width_, threshold, bits.data());
      sink.AddRow(firstY + index * step, bits.data(), {});
    }
  }
}

void LeafBitsOfKeys(const uint8_t* keys, int pixels, uint8_t threshold, uint64_t* bits) {
  int x = 0;
#if defined(__SSE2__)
  // 16 bytes at a time: a byte is at most the threshold where the smaller of
  // the two is the byte.
  const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold));
  for (; x + 64 <= pixels; x += 64) {
    uint64_t word = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + x + 16 * part));
      // SSE2 orders bytes only as signed numbers, where level 200 would be negative; hence the
      // unsigned minimum and a test for equality.
      const __m128i atOrBelow = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
      word |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(atOrBelow))} << (16 * part);
    }
    bits[x / 64] = word;
  }
#endif
  // Takes what is left of the row, or all of it without SSE2. Of 130 pixels the last two set bits
  // 0 and 1 of the third word at most.
  for (; x < pixels; x += 64) {
    uint64_t word = 0;
    const int end = std::min(pixels, x + 64);
    for (int i = x; i < end; ++i) word |= uint64_t{keys[i] <= threshold} << (i - x);
    bits[x / 64] = word;
  }
}

namespace {

#ifdef VRN_X86

// 32 pixels at a time, the rest one by one.
template <int KeyByte>
__attribute__((target("avx2"))) int LeafBitsOfPixelsAvx2(const uint8_t* first, int pixels, uint8_t threshold,
                                                         uint64_t* bits) {
  const avx2::PixelSplitter split;
  const __m256i limit = _mm256_set1_epi8(static_cast<char>(threshold));
  int x = 0;
  for (; x + 32 <= pixels; x += 32) {
    __m256i channel[3];
    split.Split(first + 3 * static_cast<std::ptrdiff_t>(x), channel);
    const __m256i key = channel[KeyByte];
    const auto leaf = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(key, limit), key)));
    if (x % 64 == 0)
      bits[x / 64] = leaf;
    else
      bits[x / 64] |= uint64_t{leaf} << 32;
  }
  return x;
}

#endif

}  // namespace

void LeafBitsOfPixels(const uint8_t* first, int pixels, int keyByte, uint8_t threshold, uint64_t* bits) {
  int x = 0;
#ifdef VRN_X86
  if (HasAvx2()) {
    x = keyByte == 0   ? LeafBitsOfPixelsAvx2<0>(first, pixels, threshold, bits)
        : keyByte == 1 ? LeafBitsOfPixelsAvx2<1>(first, pixels, threshold, bits)
                       : LeafBitsOfPixelsAvx2<2>(first, pixels, threshold, bits);
  }
#endif
  // Past a block that ends halfway through a word, the word holds the block's bits.
  for (; x < pixels; ++x) {
    if (x % 64 == 0) bits[x / 64] = 0;
    bits[x / 64] |= uint64_t{first[3 * static_cast<std::ptrdiff_t>(x) + keyByte] <= threshold} << (x % 64);
  }
}

}  // namespace vrn
