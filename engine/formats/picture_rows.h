#pragma once
// Row sources for the picture formats scans come in besides bitmaps: TIFF,
// PNG and JPEG, each decoded row by row in stored order (top row first) into
// 8-bit blue, green, red pixels, the same way for every format:
// - grey (1, 2, 4, 8 or 16 bits) gives its value in all three channels;
// - palette pictures are expanded; an alpha channel is ignored;
// - 16-bit samples become 8 by round(v / 257);
// - CMYK, floating-point samples and other colour models are refused.
// Orientation tags are ignored: rows come as stored. Decoder errors become
// Failure(); the libraries print nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/file_reader.h"
#include "engine/base/row_source.h"
#include "engine/formats/row_read_ahead.h"

namespace vrn {

enum class PictureFormat { kBitmap, kTiff, kPng, kJpeg };

// The format of a file that begins with `bytes`. Anything that is neither
// TIFF, PNG nor JPEG is left to the bitmap reading.
PictureFormat FormatOfBytes(const uint8_t* bytes, std::size_t count);
// How many first bytes FormatOfBytes looks at.
inline constexpr std::size_t kFormatMagicBytes = 8;
// The format of the file at `path` by its first bytes; a file that cannot be
// read is left to the bitmap reading.
PictureFormat FormatOfFile(const std::string& path);

// Interlaced PNG and progressive JPEG cannot be decoded row by row: they are
// decoded whole, within this much memory, and refused beyond it. Band
// buffers of tiled and planar TIFF files are held to it too.
inline constexpr uint64_t kWholeDecodeBudgetBytes = uint64_t{128} << 20;

// The resolution a file states, in dots per inch.
struct StoredResolution {
  bool found = false;  // x and y in a physical unit
  double xDpi = 0;
  double yDpi = 0;
  std::string what;    // what the file holds, in words (for the reasons of a refusal)
};

class PictureRows : public RowSource {
 public:
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  bool UpwardRows() const override { return false; }
  // Row y; rows before y that have not been read yet are decoded and skipped.
  // A row before the last one read gives nullptr.
  const uint8_t* Row(int y) override;

  // Whether the rows not read yet are decoded on a thread of their own, ahead
  // of the pass, so that decoding and the pass's work on the rows run on two
  // cores. The rows are the same either way. It starts at once on an open
  // picture (while the pass makes ready), else at the next row asked for.
  // Close and Open end it; the choice stays. While it runs, only Row, Close
  // and Open may be called, and Failure once Row gave nullptr.
  void DecodeAhead(bool on);

  Problem Failure() const override { return problem_; }
  // The resolution of the file opened last.
  const StoredResolution& Resolution() const { return resolution_; }

 protected:
  // Decodes the next stored row into bgr_ (Width() pixels). False with problem_ set.
  virtual bool DecodeNextRow() = 0;
  // The state of a fresh picture of that size.
  void StartPicture(int32_t width, int32_t height);
  // The start of every Open: the last picture's size, problem and
  // resolution forgotten.
  void StartOpen();
  // StartOpen, then `file` opened at `path`; false with problem_ set when it cannot be.
  bool StartOpen(FileReader& file, const std::string& path);
  // Waits for the rows decoded ahead to stop: the start of every Close,
  // before the decoder is torn down.
  void StopDecodingAhead();
  // Where DecodeNextRow writes a row of Width() pixels it makes: the slot the
  // row is decoded ahead into, which spares a copy, or else `own`.
  uint8_t* RowOut(std::vector<uint8_t>& own) { return target_ != nullptr ? target_ : own.data(); }

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t nextRow_ = 0;
  const uint8_t* bgr_ = nullptr;  // where DecodeNextRow put the row
  uint8_t* target_ = nullptr;     // the slot of the row decoded ahead, while it is decoded
  Problem problem_;
  StoredResolution resolution_;

 private:
  const uint8_t* RowDecodedAhead(int y);
  void StartDecodingAhead();

  bool decodeAhead_ = false;
  // While it runs, the decoder's state (nextRow_, bgr_, problem_ included)
  // belongs to its thread.
  RowReadAhead ahead_;
  int aheadFirst_ = 0;  // the row the decoding ahead started at
};

// A row source for `format` (not kBitmap).
std::unique_ptr<PictureRows> MakePictureRows(PictureFormat format);

}  // namespace vrn
