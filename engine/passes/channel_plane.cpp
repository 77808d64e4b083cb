#include "engine/passes/channel_plane.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vrn {

namespace {

// The bytes of the last plane done with on this thread, for the next one.
struct SpareBytes {
  std::unique_ptr<uint8_t[]> bytes;
  uint64_t capacity = 0;
};
thread_local SpareBytes spare;

}  // namespace

ChannelPlane::~ChannelPlane() {
  if (taken_ > 0) budget_->Give(taken_);
  if (bytes_ && capacity_ <= kSpareBytes && capacity_ >= spare.capacity) {
    spare.bytes = std::move(bytes_);
    spare.capacity = capacity_;
  }
}

bool ChannelPlane::Hold(int width, int rows) {
  if (width <= 0 || rows <= 0) return false;
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(rows);
  if (budget_ != nullptr && !budget_->TryTake(bytes)) return false;
  SpareBytes reused = std::exchange(spare, SpareBytes());
  if (reused.capacity >= bytes) {
    bytes_ = std::move(reused.bytes);
    capacity_ = reused.capacity;
  } else {
    reused = SpareBytes();  // given back before a larger plane is asked for
    bytes_.reset(new (std::nothrow) uint8_t[bytes]);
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

void ChannelPlane::HandLeafRows(int firstY, int step, uint8_t threshold, LeafRowSink& sink) const {
  std::vector<uint64_t> bits((static_cast<std::size_t>(width_) + 63) / 64);
  for (int index = 0; index < rows_; ++index) {
    LeafBitsOfKeys(bytes_.get() + static_cast<std::ptrdiff_t>(index) * width_, width_, threshold, bits.data());
    sink.AddRow(firstY + index * step, bits.data(), {});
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
      const __m128i atOrBelow = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
      word |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(atOrBelow))} << (16 * part);
    }
    bits[x / 64] = word;
  }
#endif
  for (; x < pixels; x += 64) {
    uint64_t word = 0;
    const int end = std::min(pixels, x + 64);
    for (int i = x; i < end; ++i) word |= uint64_t{keys[i] <= threshold} << (i - x);
    bits[x / 64] = word;
  }
}

}  // namespace vrn
