#pragma once
// Plain pictures for the benchmarks, with the libraries vrn-measure reads
// them with: a baseline JPEG written from rows, and one plain decode of a
// TIFF, PNG or JPEG file (the reference the command's reads are held against).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace vrn::bench {

// Writes a baseline JPEG of `width` x `height` pixels at `quality`, its row
// y (red, green, blue) from row(y), top row first.
inline void WriteJpeg(const std::string& path, int width, int height, int quality,
                      const std::function<uint8_t*(int y)>& row) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct jpeg{};
  jpeg_error_mgr errors{};
  jpeg.err = jpeg_std_error(&errors);
  jpeg_create_compress(&jpeg);
  jpeg_stdio_dest(&jpeg, file);
  jpeg.image_width = static_cast<JDIMENSION>(width);
  jpeg.image_height = static_cast<JDIMENSION>(height);
  jpeg.input_components = 3;
  jpeg.in_color_space = JCS_RGB;
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, quality, TRUE);
  jpeg_start_compress(&jpeg, TRUE);
  for (int y = 0; y < height; ++y) {
    JSAMPROW pointer = row(y);
    jpeg_write_scanlines(&jpeg, &pointer, 1);
  }
  jpeg_finish_compress(&jpeg);
  jpeg_destroy_compress(&jpeg);
  std::fclose(file);
}

// ---- One plain decode of each format; each returns a sum of bytes, so that the decode cannot be left out ----

inline long DecodeTiff(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "rm");
  uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
  long sum = 0;
  for (uint32_t y = 0; y < height; ++y) {
    TIFFReadScanline(tiff, row.data(), y, 0);
    sum += row[y % row.size()];
  }
  TIFFClose(tiff);
  return sum;
}

inline long DecodePng(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_read_info(png, info);
  std::vector<uint8_t> row(png_get_rowbytes(png, info));
  long sum = 0;
  const png_uint_32 height = png_get_image_height(png, info);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    sum += row[y % row.size()];
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return sum;
}

inline long DecodeJpeg(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct jpeg{};
  jpeg_error_mgr errors{};
  jpeg.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&jpeg);
  jpeg_stdio_src(&jpeg, file);
  jpeg_read_header(&jpeg, TRUE);
  jpeg_start_decompress(&jpeg);
  std::vector<uint8_t> row(std::size_t{jpeg.output_width} * 3);
  long sum = 0;
  while (jpeg.output_scanline < jpeg.output_height) {
    JSAMPROW pointer = row.data();
    jpeg_read_scanlines(&jpeg, &pointer, 1);
    sum += row[jpeg.output_scanline % row.size()];
  }
  jpeg_finish_decompress(&jpeg);
  jpeg_destroy_decompress(&jpeg);
  std::fclose(file);
  return sum;
}

// The decode of `path` by its first bytes: TIFF, PNG or JPEG; -1 for another file.
inline long DecodeAny(const std::string& path) {
  unsigned char magic[4] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  const std::size_t got = std::fread(magic, 1, sizeof magic, file);
  std::fclose(file);
  if (got < 4) return -1;
  if ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M')) return DecodeTiff(path);
  if (magic[0] == 0x89 && magic[1] == 'P') return DecodePng(path);
  if (magic[0] == 0xFF && magic[1] == 0xD8) return DecodeJpeg(path);
  return -1;
}

}  // namespace vrn::bench
