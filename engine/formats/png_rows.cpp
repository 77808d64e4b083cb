#include "engine/formats/png_rows.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <exception>

#include "engine/base/picture_limits.h"
#include "engine/formats/sample_rows.h"

namespace vrn {

namespace {

// Deflate expands its input at most 1032 times: a picture whose decoded size
// is beyond that of its file cannot be held by it.
constexpr uint64_t kDeflateMaxRatio = 1032;

}  // namespace

PngRows::~PngRows() {
  try {
    Close();
  } catch (const std::exception&) {
    // A read-only file: nothing is lost when its close fails.
  }
}

// libpng's errors jump back to the setjmp of the call that met them, with the
// message kept; its warnings are dropped.
void PngRows::OnError(png_structp png, png_const_charp message) {
  auto* self = static_cast<PngRows*>(png_get_error_ptr(png));
  if (!self->problem_) self->problem_ = Problem(Reason::kDecoder, std::string("PNG data cannot be decoded: ") + message);
  png_longjmp(png, 1);
}

void PngRows::OnWarning(png_structp, png_const_charp) {}

void PngRows::ReadData(png_structp png, png_bytep out, size_t count) {
  auto* self = static_cast<PngRows*>(png_get_io_ptr(png));
  std::size_t got = 0;
  try {
    got = self->file_.Read(out, count);
  } catch (const std::exception& error) {
    self->problem_ = Problem(Reason::kReadFailed, error.what());
  }
  if (got != count) {
    if (!self->problem_) self->problem_ = Problem(Reason::kDecoder, "PNG data cannot be decoded: the file ends early");
    png_error(png, "short read");
  }
}

bool PngRows::Open(const std::string& path) {
  Close();
  if (!StartOpen(file_, path)) return false;
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
  // libpng's own limit of a million rows and columns gives way to the
  // engine's, which are checked below.
  if (png_ != nullptr) png_set_user_limits(png_, 0x7FFFFFFF, 0x7FFFFFFF);
  if (png_ != nullptr) info_ = png_create_info_struct(png_);
  if (png_ == nullptr || info_ == nullptr) {
    problem_ = Problem(Reason::kNoMemory);
    Close();
    return false;
  }
  png_set_read_fn(png_, this, ReadData);
  if (!ReadHeader() || (interlaced_ && !ReadWholePicture())) {
    Close();
    return false;
  }
  return true;
}

bool PngRows::ReadHeader() {
  if (setjmp(png_jmpbuf(png_))) return false;
  png_read_info(png_, info_);
  const png_uint_32 width = png_get_image_width(png_, info_);
  const png_uint_32 height = png_get_image_height(png_, info_);
  const int colourType = png_get_color_type(png_, info_);
  sixteenBits_ = png_get_bit_depth(png_, info_) == 16;
  interlaced_ = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
  NoteResolution();
  if (width > static_cast<png_uint_32>(kMaxRowPixels) || height > static_cast<png_uint_32>(INT32_MAX)) {
    problem_ = Problem(Reason::kDecoder, "PNG picture too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)");
    return false;
  }

  // Every layout becomes blue, green, red, 8 or 16 bits, without alpha. A
  // tRNS chunk is not turned into alpha: it would be dropped again.
  // A palette picture's indices come one a byte and are looked up here, so
  // that an index beyond the palette refuses the file: libpng would give
  // such pixels as black.
  palette_.clear();
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png_, info_, &colours, &count) == 0) count = 0;
    for (int i = 0; i < count; ++i) palette_.insert(palette_.end(), {colours[i].blue, colours[i].green, colours[i].red});
    png_set_packing(png_);
  }
  if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
    png_set_expand_gray_1_2_4_to_8(png_);
    png_set_gray_to_rgb(png_);
  }
  png_set_strip_alpha(png_);
  png_set_bgr(png_);
  if (sixteenBits_ && std::endian::native == std::endian::little) png_set_swap(png_);
  if (interlaced_) png_set_interlace_handling(png_);
  png_read_update_info(png_, info_);
  rowBytes_ = png_get_rowbytes(png_, info_);
  StartPicture(static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (!interlaced_) decoded_.resize(rowBytes_);
  bgrRow_.resize(static_cast<std::size_t>(width) * 3);
  return true;
}

void PngRows::NoteResolution() {
  png_uint_32 x = 0, y = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  if (png_get_pHYs(png_, info_, &x, &y, &unit) == 0) {
    resolution_.what = "no pHYs chunk";
    return;
  }
  resolution_.what = "pHYs " + std::to_string(x) + " x " + std::to_string(y);
  if (unit != PNG_RESOLUTION_METER) {
    resolution_.what += " without a unit (an aspect ratio)";
    return;
  }
  resolution_.what += " pixels per metre";
  resolution_.found = true;
  resolution_.xDpi = x * 0.0254;
  resolution_.yDpi = y * 0.0254;
}

bool PngRows::ReadWholePicture() {
  const uint64_t bytes = uint64_t{rowBytes_} * static_cast<uint64_t>(height_);
  if (bytes > kWholeDecodeBudgetBytes) {
    problem_ = Problem(Reason::kDecoder, "interlaced PNG too large to decode whole (" + std::to_string(bytes >> 20) + " MiB, at most " +
               std::to_string(kWholeDecodeBudgetBytes >> 20) + " MiB)");
    return false;
  }
  if (bytes / kDeflateMaxRatio > static_cast<uint64_t>(file_.Size())) {
    problem_ = Problem(Reason::kDecoder, "PNG data cannot be decoded: the file is too short for the picture's size");
    return false;
  }
  decoded_.resize(static_cast<std::size_t>(bytes));
  rowPointers_.resize(static_cast<std::size_t>(height_));
  for (int32_t y = 0; y < height_; ++y) rowPointers_[static_cast<std::size_t>(y)] = decoded_.data() + rowBytes_ * y;
  if (setjmp(png_jmpbuf(png_))) return false;
  png_read_image(png_, rowPointers_.data());
  return true;
}

bool PngRows::ReadOneRow(uint8_t* row) {
  if (setjmp(png_jmpbuf(png_))) return false;
  png_read_row(png_, row, nullptr);
  return true;
}

bool PngRows::ToBgr(const uint8_t* row) {
  if (png_get_color_type(png_, info_) == PNG_COLOR_TYPE_PALETTE) {
    const std::size_t colours = palette_.size() / 3;
    for (int32_t x = 0; x < width_; ++x) {
      if (row[x] >= colours) {
        problem_ = Problem(Reason::kDecoder, "PNG data cannot be decoded: palette index " + std::to_string(row[x]) +
                                                 " in row " + std::to_string(nextRow_) + ", beyond its " +
                                                 std::to_string(colours) + " colours");
        return false;
      }
      std::copy_n(palette_.data() + 3 * std::size_t{row[x]}, 3, RowOut(bgrRow_) + 3 * static_cast<std::size_t>(x));
    }
    bgr_ = RowOut(bgrRow_);
  } else if (sixteenBits_) {
    SixteenToEight(row, width_ * 3, RowOut(bgrRow_));
    bgr_ = RowOut(bgrRow_);
  } else {
    bgr_ = row;
  }
  return true;
}

bool PngRows::DecodeNextRow() {
  if (png_ == nullptr) return false;
  if (interlaced_) {
    return ToBgr(decoded_.data() + rowBytes_ * static_cast<std::size_t>(nextRow_));
  }
  // 8-bit colour rows come as they are stored: straight into their slot.
  const bool asStored = rowBytes_ == 3 * static_cast<std::size_t>(width_) && !sixteenBits_ &&
                        png_get_color_type(png_, info_) != PNG_COLOR_TYPE_PALETTE;
  uint8_t* const into = asStored ? RowOut(decoded_) : decoded_.data();
  return ReadOneRow(into) && ToBgr(into);
}

void PngRows::Close() {
  StopDecodingAhead();
  if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
  png_ = nullptr;
  info_ = nullptr;
  decoded_ = std::vector<uint8_t>();
  rowPointers_ = std::vector<png_bytep>();
  file_.Close();
}

}  // namespace vrn
