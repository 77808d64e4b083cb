#pragma once
// The Windows bitmap headers: their fields, one decoder and one encoder of
// their little-endian bytes, and the length of a stored row. Every reader and
// writer of bitmap files in the project goes through here.

#include <array>
#include <cstdint>

namespace vrn {

inline constexpr int32_t kFileHeaderBytes = 14;      // BITMAPFILEHEADER
inline constexpr int32_t kInfoHeaderBytes = 40;      // BITMAPINFOHEADER
inline constexpr int32_t kBitmapHeaderBytes = kFileHeaderBytes + kInfoHeaderBytes;
inline constexpr int32_t kMaskBytes = 12;            // red, green and blue masks of a BI_BITFIELDS file
inline constexpr int32_t kPaletteEntryBytes = 4;     // blue, green, red, unused
inline constexpr uint16_t kBitmapSignature = 0x4D42; // "BM"
inline constexpr uint32_t kCompressionRgb = 0;       // BI_RGB: plain pixels
inline constexpr uint32_t kCompressionBitFields = 3; // BI_BITFIELDS: pixels laid out by masks

struct BitmapFileHeader {
  uint16_t bfType = 0;
  uint32_t bfSize = 0;
  uint16_t bfReserved1 = 0;
  uint16_t bfReserved2 = 0;
  uint32_t bfOffBits = 0;
};

// The first 40 bytes of the information header; longer headers (108, 124
// bytes) begin with the same fields.
struct BitmapInfoHeader {
  int32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

struct BitmapHeaders {
  BitmapFileHeader file;
  BitmapInfoHeader info;
};

using BitmapHeaderBytes = std::array<uint8_t, kBitmapHeaderBytes>;

BitmapHeaders DecodeBitmapHeaders(const BitmapHeaderBytes& bytes);
BitmapHeaderBytes EncodeBitmapHeaders(const BitmapHeaders& headers);

// The channel masks of a BI_BITFIELDS file, stored right after the 40-byte
// information header (longer headers hold them at the same place).
struct BitmapMasks {
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
  bool operator==(const BitmapMasks&) const = default;
};
// Blue, green, red bytes in that order, then an unused or alpha byte.
inline constexpr BitmapMasks kByteMasks{0x00FF0000u, 0x0000FF00u, 0x000000FFu};

using BitmapMaskBytes = std::array<uint8_t, kMaskBytes>;

BitmapMasks DecodeBitmapMasks(const BitmapMaskBytes& bytes);
BitmapMaskBytes EncodeBitmapMasks(const BitmapMasks& masks);

// Where the pixels of a file may start at the earliest: after the file
// header, the information header (biSize bytes, at least the 40 that are
// always read) and a colour table of biClrUsed entries.
int64_t HeadersAndPaletteBytes(const BitmapInfoHeader& info);

// Bytes of one stored row: `width` pixels of bitCount / 8 bytes, padded to a
// multiple of 4.
int64_t StoredRowBytes(int64_t width, int bitCount);

// The headers of an uncompressed bitmap of `width` x `height` pixels (a
// negative height stores the rows top-down) whose pixels follow the headers
// after `bytesBefore` further bytes (a palette, masks).
BitmapHeaders UncompressedHeaders(int32_t width, int32_t height, uint16_t bitCount, int32_t pixelsPerMetre,
                                  uint32_t bytesBefore = 0);

}  // namespace vrn
