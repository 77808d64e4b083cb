/*
 * Tells picture formats apart by their first bytes, makes the matching decoder, and serves its
 * rows by number in forward order. A row is either decoded on the caller's thread or taken from a
 * second thread that runs the same DecodeNextRow ahead of the pass. Both ways share nextRow_ and
 * bgr_, which belong to the second thread while it runs, so Running() is asked before they are
 * touched.
 */
#include "engine/formats/picture_rows.h"

#include <cstring>
#include <exception>

#include "engine/base/file_reader.h"

#include "engine/formats/jpeg_rows.h"
#include "engine/formats/png_rows.h"
#include "engine/formats/tiff_rows.h"

namespace vrn {

// Each test checks got first, so a file of two bytes falls through to kBitmap.
PictureFormat FormatOfBytes(const uint8_t* magic, std::size_t got) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got >= 8 && std::memcmp(magic, kPng, 8) == 0) return PictureFormat::kPng;
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return PictureFormat::kJpeg;
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if (got >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) && magic[3] == 0) ||
                   (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43))))
    return PictureFormat::kTiff;
  return PictureFormat::kBitmap;
}

PictureFormat FormatOfFile(const std::string& path) {
  uint8_t magic[kFormatMagicBytes] = {};
  std::size_t got = 0;
  try {
    FileReader file;
    if (file.Open(path)) return PictureFormat::kBitmap;
    got = file.ReadAt(0, magic, sizeof magic);
    file.Close();
  } catch (const std::exception&) {
    return PictureFormat::kBitmap;
  }
  return FormatOfBytes(magic, got);
}

void PictureRows::StartPicture(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  nextRow_ = 0;
  bgr_ = nullptr;
}

void PictureRows::StartOpen() {
  problem_ = Problem();
  resolution_ = StoredResolution();
  StartPicture(0, 0);
}

bool PictureRows::StartOpen(FileReader& file, const std::string& path) {
  StartOpen();
  if (Problem problem = file.Open(path)) {
    problem_ = std::move(problem);
    return false;
  }
  return true;
}

const uint8_t* PictureRows::Row(int y) {
  if (decodeAhead_ && (ahead_.Running() || y >= nextRow_)) return RowDecodedAhead(y);
  // The row read last can be asked for again: after row 5 nextRow_ is 6, so Row(5) returns bgr_
  // unchanged and Row(4) gives nullptr.
  if (y < nextRow_ - 1 || y >= height_) return nullptr;
  while (nextRow_ <= y) {
    if (!DecodeNextRow()) {
      nextRow_ = height_;  // nothing more comes from this pass
      bgr_ = nullptr;
      return nullptr;
    }
    ++nextRow_;
  }
  return bgr_;
}

void PictureRows::DecodeAhead(bool on) {
  decodeAhead_ = on;
  if (on && !ahead_.Running() && nextRow_ < height_) StartDecodingAhead();
}

void PictureRows::StartDecodingAhead() {
  aheadFirst_ = nextRow_;
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width_);
  ahead_.Start(height_ - nextRow_, rowBytes, [this, rowBytes](uint8_t* into) {
    target_ = into;
    const bool decoded = DecodeNextRow();
    target_ = nullptr;
    if (!decoded) return false;
    ++nextRow_;
    // A decoder that wrote through RowOut has already filled the slot; otherwise its own buffer is
    // copied, since the next row may overwrite it.
    if (bgr_ != into) std::memcpy(into, bgr_, rowBytes);
    return true;
  });
}

const uint8_t* PictureRows::RowDecodedAhead(int y) {
  if (!ahead_.Running()) {
    if (y >= height_) return nullptr;
    StartDecodingAhead();
  }
  // The read-ahead counts from its own start: begun at row 3, it holds picture row 10 as its row
  // 7.
  return y < aheadFirst_ ? nullptr : ahead_.Row(y - aheadFirst_);
}

void PictureRows::StopDecodingAhead() {
  if (!ahead_.Running()) return;
  // Stop joins the thread, and only then may nextRow_ and bgr_ be written here.
  ahead_.Stop();
  nextRow_ = height_;  // the rows decoded ahead are gone: nothing more comes from this pass
  bgr_ = nullptr;
}

std::unique_ptr<PictureRows> MakePictureRows(PictureFormat format) {
  switch (format) {
    case PictureFormat::kTiff: return std::make_unique<TiffRows>();
    case PictureFormat::kPng: return std::make_unique<PngRows>();
    case PictureFormat::kJpeg: return std::make_unique<JpegRows>();
    case PictureFormat::kBitmap: break;
  }
  return nullptr;
}

}  // namespace vrn
