/*
 * Serves a sample array already in memory as picture rows. OpenMemoryPicture checks the sample
 * layout and size, then gives the picture a MemoryRows, which finds a row by its offset from
 * topLeft. Packed RGB rows go out in place, red first, once HandRowsAsHeld has asked for that;
 * otherwise Row converts into one buffer that its next conversion overwrites.
 */
#include "engine/measure/memory_picture.h"

#include <memory>
#include <vector>

#include "engine/base/picture_limits.h"
#include "engine/formats/sample_rows.h"

namespace vrn {

namespace {

// The rows of a PixelArray in the order a bitmap's are read, each copied
// into blue, green, red on its way to the pass.
class MemoryRows final : public RowSource {
 public:
  explicit MemoryRows(const PixelArray& pixels)
      : pixels_(pixels), bgr_(3 * static_cast<std::size_t>(pixels.width)) {}
  bool Open(const std::string&) override { return true; }
  int32_t Width() const override { return pixels_.width; }
  int32_t Height() const override { return pixels_.height; }
  bool UpwardRows() const override { return true; }
  bool HoldsRedFirstRows() const override { return PackedRgb(); }
  void HandRowsAsHeld(bool asHeld) override { asHeld_ = asHeld; }
  bool RedFirst() const override { return asHeld_ && PackedRgb(); }
  const uint8_t* Row(int y) override {
    const uint8_t* pixel = pixels_.topLeft + static_cast<std::ptrdiff_t>(y) * pixels_.rowStep;
    if (RedFirst()) {
      // The passes go from the bottom row up, so the row after next is y - 2, two steps above;
      // rows 1 and 0 have none.
      if (y > 1) {
        const uint8_t* next = pixel - 2 * pixels_.rowStep;
        for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(pixels_.width); i += 64) __builtin_prefetch(next + i);
      }
      return pixel;
    }
    uint8_t* out = bgr_.data();
    // Rows of packed pixels, as most arrays hold them, by the decoders' own conversions.
    if (PackedRgb()) {
      SwapRedAndBlue(pixel, static_cast<std::size_t>(pixels_.width), out);
      return out;
    }
    if (pixels_.samples == 1 && pixels_.pixelStep == 1) {
      GreyToBgr(pixel, pixels_.width, out);
      return out;
    }
    if (pixels_.samples == 4 && pixels_.pixelStep == 4 && pixels_.sampleStep == 1) {
      RgbaToBgr(pixel, static_cast<std::size_t>(pixels_.width), out);
      return out;
    }
    // For grey both offsets are 0, so the one sample fills all three outputs. With planes 1000
    // bytes apart, red is pixel[0], green pixel[1000] and blue pixel[2000].
    const std::ptrdiff_t green = pixels_.samples == 1 ? 0 : pixels_.sampleStep;
    const std::ptrdiff_t blue = 2 * green;
    for (int32_t x = 0; x < pixels_.width; ++x, pixel += pixels_.pixelStep, out += 3) {
      out[0] = pixel[blue];
      out[1] = pixel[green];
      out[2] = pixel[0];
    }
    return bgr_.data();
  }
  // Converts into a buffer of its own, so the row last returned by Row stays intact. Layouts other
  // than packed RGB give nullptr.
  const uint8_t* RowApart(int y) override {
    const uint8_t* pixel = pixels_.topLeft + static_cast<std::ptrdiff_t>(y) * pixels_.rowStep;
    if (RedFirst()) return pixel;
    if (!PackedRgb()) return nullptr;
    apart_.resize(bgr_.size());
    SwapRedAndBlue(pixel, static_cast<std::size_t>(pixels_.width), apart_.data());
    return apart_.data();
  }
  void Close() override {}
  Problem Failure() const override { return {}; }

 private:
  bool PackedRgb() const { return pixels_.samples == 3 && pixels_.pixelStep == 3 && pixels_.sampleStep == 1; }

  PixelArray pixels_;
  std::vector<uint8_t> bgr_;
  std::vector<uint8_t> apart_;  // RowApart's row
  bool asHeld_ = false;
};

}  // namespace

Problem OpenMemoryPicture(const PixelArray& pixels, const std::string& name, OpenedPicture& picture) {
  picture.path_ = name;
  if (pixels.samples != 1 && pixels.samples != 3 && pixels.samples != 4)
    return {Reason::kPixelFormat, std::to_string(pixels.samples) + " samples a pixel"};
  if (pixels.width > kMaxPictureWidth) return {Reason::kTooWide, "width " + std::to_string(pixels.width)};
  if (pixels.width <= 0 || pixels.height <= 0)
    return {Reason::kInvalidSize,
            "width " + std::to_string(pixels.width) + ", height " + std::to_string(pixels.height)};
  picture.width_ = pixels.width;
  picture.height_ = pixels.height;
  // MemoryRows sizes its buffer from the width, so the checks must come first: a negative width
  // would turn into a huge size. A set memoryRows_ also makes IsBitmap false, since format_ keeps
  // its bitmap default.
  picture.memoryRows_ = std::make_unique<MemoryRows>(pixels);
  return {};
}

}  // namespace vrn
