#pragma once
// TIFF pictures through libtiff, first page only, opened without memory
// mapping: striped pictures row by row, tiled ones and those with a plane per
// sample a band (one row of tiles, one strip) at a time.

#include <array>
#include <vector>

#include <tiffio.h>

#include "engine/formats/picture_rows.h"

namespace vrn {

class TiffRows final : public PictureRows {
 public:
  TiffRows() = default;
  ~TiffRows() override;
  TiffRows(const TiffRows&) = delete;
  TiffRows& operator=(const TiffRows&) = delete;

  bool Open(const std::string& path) override;
  void Close() override;

 private:
  bool DecodeNextRow() override;
  std::string LayoutProblem();
  void NoteResolution();
  bool ReadBand(uint32_t firstRow);
  bool HasItsData(uint32_t strile, const char* what);
  void ToBgr(const std::array<const uint8_t*, 3>& samples, int step);

  static int OnError(TIFF* tiff, void* self, const char* module, const char* format, va_list args);
  static int OnWarning(TIFF* tiff, void* self, const char* module, const char* format, va_list args);

  TIFF* tiff_ = nullptr;
  std::string path_;                   // of the file opened last
  Problem lostPixels_;                 // a JPEG warning of data that libjpeg made up
  Problem mendedTable_;                // a warning of a strip or tile table libtiff mended
  uint64_t fileBytes_ = 0;
  uint16_t bitsPerSample_ = 8;
  uint16_t samplesPerPixel_ = 1;
  uint16_t photometric_ = 0;
  uint16_t compression_ = 0;
  bool colour_ = false;                // three colour samples, else one grey or palette index
  bool planar_ = false;                // a plane per sample
  bool banded_ = false;                // read a band at a time (tiles, or planes)
  uint32_t bandRows_ = 0;              // rows of a band
  uint32_t bandStart_ = 0;             // picture row of the band's first row
  bool bandValid_ = false;
  std::size_t planeRowBytes_ = 0;      // bytes of one row of one plane (of all samples, not planar)
  std::vector<uint8_t> band_;          // the band's rows, plane after plane
  std::vector<uint8_t> tile_;          // one tile
  std::vector<uint8_t> scanline_;      // one row of a striped, contiguous picture
  std::array<std::vector<uint8_t>, 3> palette_;  // 8-bit red, green, blue of each index
  std::vector<uint8_t> bgrRow_;
};

}  // namespace vrn
