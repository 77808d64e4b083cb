#pragma once
// Test helpers: small TIFF, PNG and JPEG files written from a TestPicture with
// libtiff, libpng and libjpeg, in the sample layouts the batch command reads
// (and some it refuses).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "tests/support/bitmap_fixture.h"

namespace vrn::test {

// How the samples of a pixel are stored.
enum class Samples {
  kRgb8,
  kRgb16,       // each 8-bit value v as v * 257 +- 100, so it reads back as v
  kRgba8,       // alpha varies; it must be ignored
  kGrey8,       // the red value of each pixel
  kGrey16,
  kGreyAlpha8,
  kBilevel,     // red value < 128 black, else white
  kPalette8,    // the picture's colours as a palette (at most 256)
  kPalette4,    // at most 16 colours
  kMinIsWhite8, // TIFF only: grey stored inverted
  kCmyk8,       // refused
  kFloat32,     // TIFF only: refused
};

// What a picture of `samples` holds when read back: grey layouts give their
// value in all three channels, bilevel pictures black or white.
TestPicture AsRead(const TestPicture& picture, Samples samples);

struct Resolution {
  double x = 300;
  double y = 300;
  int unit = 2;  // TIFF: 1 none, 2 inch, 3 centimetre; PNG: 0 none, 1 metre; JPEG: 0 none, 1 inch, 2 centimetre
};

struct TiffLayout {
  Samples samples = Samples::kRgb8;
  uint16_t compression = 1;        // COMPRESSION_NONE; 5 LZW, 8 Deflate, 32773 PackBits, 7 JPEG
  bool tiled = false;              // 16 x 16 tiles
  bool planar = false;             // a plane per sample
  uint32_t rowsPerStrip = 3;
  std::optional<Resolution> resolution{};
  bool secondPage = false;         // a second, all-black page follows
};
void WriteTiff(const std::filesystem::path& path, const TestPicture& picture, const TiffLayout& layout = {});

struct PngLayout {
  Samples samples = Samples::kRgb8;
  bool interlaced = false;
  bool transparentColour = false;  // a tRNS chunk
  std::optional<Resolution> resolution{};
};
void WritePng(const std::filesystem::path& path, const TestPicture& picture, const PngLayout& layout = {});

struct JpegLayout {
  Samples samples = Samples::kRgb8;  // kRgb8, kGrey8 or kCmyk8
  int quality = 90;
  bool progressive = false;
  bool jfif = true;
  std::optional<Resolution> jfifDensity{};  // unit 0 writes an aspect ratio
  std::optional<Resolution> exif{};        // an APP1 EXIF block; unit as TIFF
};
void WriteJpeg(const std::filesystem::path& path, const TestPicture& picture, const JpegLayout& layout = {});

// Rewrites the size (and the interlace method) a PNG file's header claims,
// its CRC made to match.
void ClaimPngSize(const std::filesystem::path& path, uint32_t width, uint32_t height, bool interlaced);
// Sets the value of a one-value tag of a little-endian TIFF's first
// directory (a SHORT's value is the low half of the LONG written).
void PatchTiffTag(const std::filesystem::path& path, uint16_t tag, uint32_t value);
// Cuts a palette PNG's palette to its first `colours` colours, its CRC made to
// match, so that the picture's indices reach beyond it.
void ShortenPngPalette(const std::filesystem::path& path, uint32_t colours);
// Rewrites the size a JPEG file's frame header claims.
void ClaimJpegSize(const std::filesystem::path& path, uint16_t width, uint16_t height);

// The pixels libjpeg decodes from a JPEG file (its default settings).
TestPicture DecodeJpeg(const std::filesystem::path& path);

}  // namespace vrn::test
