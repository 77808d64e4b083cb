/*
 * Converts bitmap headers and channel masks between structs and their little-endian file bytes,
 * and computes the sizes that follow from them. Decoders and encoders use the same field offsets,
 * so a change to one side needs the same change in the other. Nothing is validated here: decoding
 * accepts any bytes and leaves the caller to judge the values.
 */
#include "engine/bitmap/bmp_format.h"

namespace vrn {

namespace {

// Starts at the last byte, the most significant, and shifts it up as lower ones join: bytes 36 00
// give 0x0036, or 54. The result does not depend on the host's byte order or on alignment.
uint32_t GetLe(const uint8_t* at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

void PutLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

BitmapHeaders DecodeBitmapHeaders(const BitmapHeaderBytes& bytes) {
  const uint8_t* b = bytes.data();
  BitmapHeaders h;
  h.file.bfType = static_cast<uint16_t>(GetLe(b, 2));
  h.file.bfSize = GetLe(b + 2, 4);
  h.file.bfReserved1 = static_cast<uint16_t>(GetLe(b + 6, 2));
  h.file.bfReserved2 = static_cast<uint16_t>(GetLe(b + 8, 2));
  h.file.bfOffBits = GetLe(b + 10, 4);
  const uint8_t* i = b + kFileHeaderBytes;
  h.info.biSize = static_cast<int32_t>(GetLe(i, 4));
  h.info.biWidth = static_cast<int32_t>(GetLe(i + 4, 4));
  // The cast to signed brings back a negative height, which marks rows stored top-down: FE FF FF
  // FF becomes -2.
  h.info.biHeight = static_cast<int32_t>(GetLe(i + 8, 4));
  h.info.biPlanes = static_cast<uint16_t>(GetLe(i + 12, 2));
  h.info.biBitCount = static_cast<uint16_t>(GetLe(i + 14, 2));
  h.info.biCompression = GetLe(i + 16, 4);
  h.info.biSizeImage = GetLe(i + 20, 4);
  h.info.biXPelsPerMeter = static_cast<int32_t>(GetLe(i + 24, 4));
  h.info.biYPelsPerMeter = static_cast<int32_t>(GetLe(i + 28, 4));
  h.info.biClrUsed = GetLe(i + 32, 4);
  h.info.biClrImportant = GetLe(i + 36, 4);
  return h;
}

BitmapHeaderBytes EncodeBitmapHeaders(const BitmapHeaders& h) {
  BitmapHeaderBytes bytes{};
  uint8_t* b = bytes.data();
  PutLe(b, h.file.bfType, 2);
  PutLe(b + 2, h.file.bfSize, 4);
  PutLe(b + 6, h.file.bfReserved1, 2);
  PutLe(b + 8, h.file.bfReserved2, 2);
  PutLe(b + 10, h.file.bfOffBits, 4);
  uint8_t* i = b + kFileHeaderBytes;
  PutLe(i, static_cast<uint32_t>(h.info.biSize), 4);
  PutLe(i + 4, static_cast<uint32_t>(h.info.biWidth), 4);
  PutLe(i + 8, static_cast<uint32_t>(h.info.biHeight), 4);
  PutLe(i + 12, h.info.biPlanes, 2);
  PutLe(i + 14, h.info.biBitCount, 2);
  PutLe(i + 16, h.info.biCompression, 4);
  PutLe(i + 20, h.info.biSizeImage, 4);
  PutLe(i + 24, static_cast<uint32_t>(h.info.biXPelsPerMeter), 4);
  PutLe(i + 28, static_cast<uint32_t>(h.info.biYPelsPerMeter), 4);
  PutLe(i + 32, h.info.biClrUsed, 4);
  PutLe(i + 36, h.info.biClrImportant, 4);
  return bytes;
}

BitmapMasks DecodeBitmapMasks(const BitmapMaskBytes& bytes) {
  return {GetLe(bytes.data(), 4), GetLe(bytes.data() + 4, 4), GetLe(bytes.data() + 8, 4)};
}

BitmapMaskBytes EncodeBitmapMasks(const BitmapMasks& masks) {
  BitmapMaskBytes bytes{};
  PutLe(bytes.data(), masks.red, 4);
  PutLe(bytes.data() + 4, masks.green, 4);
  PutLe(bytes.data() + 8, masks.blue, 4);
  return bytes;
}

int64_t HeadersAndPaletteBytes(const BitmapInfoHeader& info) {
  // A biSize below 40, even a negative one, counts as 40. With biSize 40 and 256 colours the sum
  // is 14 + 40 + 1024 = 1078.
  const int64_t infoBytes = info.biSize > kInfoHeaderBytes ? info.biSize : kInfoHeaderBytes;
  // The colour count is widened before multiplying, as a large one would wrap in 32 bits.
  return kFileHeaderBytes + infoBytes + int64_t{info.biClrUsed} * kPaletteEntryBytes;
}

// Five pixels at 24 bits take 15 bytes; (15 + 3) / 4 * 4 rounds them up to 16.
int64_t StoredRowBytes(int64_t width, int bitCount) { return (width * (bitCount / 8) + 3) / 4 * 4; }

BitmapHeaders UncompressedHeaders(int32_t width, int32_t height, uint16_t bitCount, int32_t pixelsPerMetre,
                                  uint32_t bytesBefore) {
  // Widened before negation because the lowest 32-bit height has no positive counterpart in 32
  // bits.
  const int64_t rows = height < 0 ? -int64_t{height} : height;
  const auto imageBytes = static_cast<uint64_t>(StoredRowBytes(width, bitCount) * rows);
  const uint32_t dataOffset = kBitmapHeaderBytes + bytesBefore;
  BitmapHeaders h;
  h.file.bfType = kBitmapSignature;
  // For 5 x -2 pixels at 24 bits with nothing in between, 2 rows of 16 bytes make 32, and 54 more
  // give 86.
  h.file.bfSize = static_cast<uint32_t>(dataOffset + imageBytes);
  h.file.bfOffBits = dataOffset;
  h.info.biSize = kInfoHeaderBytes;
  h.info.biWidth = width;
  h.info.biHeight = height;
  h.info.biPlanes = 1;
  h.info.biBitCount = bitCount;
  h.info.biCompression = kCompressionRgb;
  h.info.biSizeImage = static_cast<uint32_t>(imageBytes);
  h.info.biXPelsPerMeter = pixelsPerMetre;
  h.info.biYPelsPerMeter = pixelsPerMetre;
  return h;
}

}  // namespace vrn
