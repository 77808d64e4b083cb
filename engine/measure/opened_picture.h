#pragma once
// A picture file opened for measuring: its format told by its first bytes,
// its header judged once, and the file kept open for the passes (a bitmap's
// through this open, another format's through its decoder).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/file_reader.h"
#include "engine/base/problem.h"
#include "engine/base/row_source.h"
#include "engine/bitmap/bitmap_layout.h"
#include "engine/bitmap/bmp_format.h"
#include "engine/formats/picture_rows.h"

namespace vrn {

struct PixelArray;

class OpenedPicture {
 public:
  OpenedPicture() = default;
  OpenedPicture(const OpenedPicture&) = delete;
  OpenedPicture& operator=(const OpenedPicture&) = delete;

  const std::string& Path() const { return path_; }
  bool IsBitmap() const { return format_ == PictureFormat::kBitmap && !memoryRows_; }
  // A picture in memory (OpenMemoryPicture) rather than a file.
  bool InMemory() const { return memoryRows_ != nullptr; }
  // Its rows, which its passes read.
  RowSource& MemoryRows() { return *memoryRows_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // The file as it was when it was opened, to tell whether it changed since.
  const FileIdentity& Identity() const { return file_.Identity(); }
  int64_t FileBytes() const { return file_.Size(); }

  // A bitmap's headers and the layout of its rows.
  const BitmapHeaders& Headers() const { return headers_; }
  const BitmapLayout& Layout() const { return layout_; }
  // The resolution another format's file states.
  const StoredResolution& Resolution() const { return decoder_->Resolution(); }

  // The stored pixels of a bitmap's picture row y (width x pixelBytes bytes)
  // into `out`, read at their place without disturbing the passes' reading;
  // false when the file ends before them.
  bool CopyPixels(int64_t y, uint8_t* out);

  // The bitmap's file, which its passes read.
  FileReader& File() { return file_; }
  // Another format's decoder, opened at its first row.
  PictureRows& Decoder() { return *decoder_; }

  // Closes the file and the decoder; a failing close raises InOutError.
  void Close();

 private:
  friend Problem OpenPicture(const std::string& path, OpenedPicture& picture);
  friend Problem OpenMemoryPicture(const PixelArray& pixels, const std::string& name, OpenedPicture& picture);

  std::string path_;
  PictureFormat format_ = PictureFormat::kBitmap;
  FileReader file_;
  BitmapHeaders headers_;
  BitmapLayout layout_;
  std::unique_ptr<PictureRows> decoder_;
  std::unique_ptr<RowSource> memoryRows_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// Opens `path`, tells its format by its first bytes and judges its header:
// kNone with `picture` ready to measure, or why it cannot be measured.
// Bitmaps are read as the batch command reads them: up to kMaxPictureWidth
// pixels wide and kMaxPictureHeight rows, 24-bit or 32-bit. Raises
// InOutError when the system fails a read.
Problem OpenPicture(const std::string& path, OpenedPicture& picture);

}  // namespace vrn
