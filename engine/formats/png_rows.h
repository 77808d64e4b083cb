#pragma once
// PNG pictures through libpng's row interface; interlaced ones decoded whole.

#include <vector>

#include <png.h>

#include "engine/base/file_reader.h"
#include "engine/formats/picture_rows.h"

namespace vrn {

class PngRows final : public PictureRows {
 public:
  PngRows() = default;
  ~PngRows() override;
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  bool Open(const std::string& path) override;
  void Close() override;

 private:
  bool DecodeNextRow() override;
  bool ReadHeader();
  bool ReadWholePicture();
  bool ReadOneRow(uint8_t* row);
  void NoteResolution();
  bool ToBgr(const uint8_t* row);

  static void OnError(png_structp png, png_const_charp message);
  static void OnWarning(png_structp png, png_const_charp message);
  static void ReadData(png_structp png, png_bytep out, size_t count);

  FileReader file_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  bool sixteenBits_ = false;
  bool interlaced_ = false;
  std::size_t rowBytes_ = 0;         // bytes of a decoded row
  std::vector<uint8_t> decoded_;     // one row, or the whole interlaced picture
  std::vector<png_bytep> rowPointers_;  // into decoded_, for an interlaced picture
  std::vector<uint8_t> palette_;      // blue, green, red of each colour
  std::vector<uint8_t> bgrRow_;
};

}  // namespace vrn
