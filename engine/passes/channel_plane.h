#pragma once
// The threshold channel's byte of every pixel of a region, or every pixel's
// three bytes where the leaves sum their colours, kept from the read that
// counts the region's histogram, so that once the threshold is chosen the
// leaves are labelled without reading or decoding the picture again. Its
// memory comes from the run's budget without waiting: a plane the budget has
// no room for now is not held, and the leaves take a second read. The bytes
// of a plane up to kSpareBytes stay with the thread for its next picture, so
// that a batch brings them into memory once a job.

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/base/leaf_row_sink.h"
#include "engine/base/memory_budget.h"

namespace vrn {

// Gives back the bytes of a plane, which come from std::aligned_alloc.
struct FreePlaneBytes {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};
using PlaneBytes = std::unique_ptr<uint8_t[], FreePlaneBytes>;

class ChannelPlane {
 public:
  // `budget`: none holds a plane of any size. `wholePixels`: each pixel's
  // blue, green and red bytes are kept, not the threshold byte alone.
  ChannelPlane(MemoryBudget* budget, bool wholePixels) : budget_(budget), pixelBytes_(wholePixels ? 3 : 1) {}
  ~ChannelPlane();
  ChannelPlane(const ChannelPlane&) = delete;
  ChannelPlane& operator=(const ChannelPlane&) = delete;

  // Room for `rows` rows of `width` pixels; false, holding nothing, when the
  // budget has not that much free now or the memory cannot be had.
  bool Hold(int width, int rows);

  static constexpr uint64_t kSpareBytes = uint64_t{32} << 20;

  bool WholePixels() const { return pixelBytes_ == 3; }
  // The bytes of the row kept `index`-th (0: the first row read): a byte a
  // pixel, or three with whole pixels.
  uint8_t* Row(int index) { return bytes_.get() + static_cast<std::ptrdiff_t>(index) * width_ * pixelBytes_; }
  // With whole pixels: keeps the row's `width` pixels of `pixelBytes` bytes
  // each (3, or 4 with a fourth byte not kept) as the `index`-th row.
  void KeepRow(int index, const uint8_t* first, int pixelBytes);

  // Hands `sink` the leaf bits of the rows in the order they were kept, the
  // first row being picture row `firstY` and each next one `step` further:
  // the pixels whose threshold byte (byte `keyByte` of a whole pixel) is at
  // most `threshold`; with whole pixels, the rows' pixels too.
  void HandLeafRows(int firstY, int step, uint8_t threshold, int keyByte, LeafRowSink& sink) const;

 private:
  MemoryBudget* budget_;
  uint64_t taken_ = 0;  // bytes taken from the budget
  PlaneBytes bytes_;
  uint64_t capacity_ = 0;  // bytes_'s size, at least width_ x rows_ x pixelBytes_
  int pixelBytes_;
  int width_ = 0;
  int rows_ = 0;
};

// Sets bit i % 64 of bits[i / 64] where keys[i] is at most `threshold`, for
// the `pixels` bytes of `keys`; the bits past the last pixel are 0.
void LeafBitsOfKeys(const uint8_t* keys, int pixels, uint8_t threshold, uint64_t* bits);
// The same for the `pixels` 3-byte pixels from `first`, of their byte `keyByte`.
void LeafBitsOfPixels(const uint8_t* first, int pixels, int keyByte, uint8_t threshold, uint64_t* bits);

}  // namespace vrn
