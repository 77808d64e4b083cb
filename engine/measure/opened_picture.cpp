#include "engine/measure/opened_picture.h"

#include <cstring>
#include <string>

#include "engine/base/picture_limits.h"

namespace vrn {

namespace {

// The batch limits on a picture's size, before anything else of its header.
Problem SizeProblem(int64_t width, int64_t height) {
  if (width > kMaxPictureWidth) return {Reason::kTooWide, "width " + std::to_string(width)};
  // A negative height counts by its size, so -600 is 600 rows. In 64 bits even -2^31 can be
  // negated without overflow.
  const int64_t rows = height < 0 ? -height : height;
  if (rows > kMaxPictureHeight) return {Reason::kTooTall, "height " + std::to_string(rows)};
  if (width <= 0 || height == 0)
    return {Reason::kInvalidSize, "width " + std::to_string(width) + ", height " + std::to_string(height)};
  return {};
}

}  // namespace

Problem OpenPicture(const std::string& path, OpenedPicture& picture) {
  picture.path_ = path;
  FileReader& file = picture.file_;
  if (Problem problem = file.Open(path)) return problem;
  uint8_t magic[kFormatMagicBytes] = {};
  const std::size_t got = file.ReadAt(0, magic, sizeof magic);
  picture.format_ = FormatOfBytes(magic, got);

  if (picture.format_ != PictureFormat::kBitmap) {
    // The decoder reads the file through its own library; this open told
    // the format and keeps the file's identity.
    file.Close();
    picture.decoder_ = MakePictureRows(picture.format_);
    PictureRows& rows = *picture.decoder_;
    if (!rows.Open(path)) return rows.Failure();
    // The decoders give at most 2^31 - 1 rows, all of which are measured.
    if (rows.Width() > kMaxPictureWidth) return {Reason::kTooWide, "width " + std::to_string(rows.Width())};
    picture.width_ = rows.Width();
    picture.height_ = rows.Height();
    return {};
  }

  if (file.Size() < kBitmapHeaderBytes) return Reason::kShortHeader;
  const Reason judged = JudgeBitmap(file, picture.headers_, kMaxRowBytes, picture.layout_);
  if (judged == Reason::kPixelFormat) return DescribeBitmapRefusal(judged, picture.headers_, file.Size());
  if (Problem size = SizeProblem(picture.headers_.info.biWidth, picture.headers_.info.biHeight)) return size;
  if (judged != Reason::kNone) return DescribeBitmapRefusal(judged, picture.headers_, file.Size());
  picture.width_ = picture.layout_.width;
  picture.height_ = picture.layout_.height;
  return {};
}

bool OpenedPicture::CopyPixels(int64_t y, uint8_t* out) {
  // The padding at the end of a stored row is left out: 5 pixels of 3 bytes give 15 bytes, though
  // the row takes 16 in the file.
  const std::size_t count = static_cast<std::size_t>(layout_.width) * static_cast<std::size_t>(layout_.pixelBytes);
  return file_.ReadAt(StoredRowOffset(layout_, y), out, count) == count;
}

// For a format with a decoder, file_ was already closed in OpenPicture, so it is closed a second
// time here.
void OpenedPicture::Close() {
  if (decoder_) decoder_->Close();
  file_.Close();
}

}  // namespace vrn
