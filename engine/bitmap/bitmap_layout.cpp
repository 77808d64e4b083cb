#include "engine/bitmap/bitmap_layout.h"

#include <cstring>
#include <limits>
#include <string>

namespace vrn {

namespace {

// 32-bit bitmaps are read when their pixels are plain blue, green, red bytes
// followed by one unused or alpha byte.
bool HasByteMasks(FileReader& file) {
  BitmapMaskBytes masks;
  file.Seek(kBitmapHeaderBytes);
  if (file.Read(masks.data(), masks.size()) != masks.size()) return false;
  return DecodeBitmapMasks(masks) == kByteMasks;
}

}  // namespace

const uint8_t* ReadStoredRow(FileReader& file, const BitmapLayout& layout, int64_t y, uint8_t* buffer) {
  // Bottom-up rows follow each other in the file as a walk goes up the
  // picture; top-down rows need a seek each.
  const int64_t offset = StoredRowOffset(layout, y);
  if (file.Position() != offset) file.Seek(offset);
  const auto count = static_cast<std::size_t>(layout.rowBytes);
  std::size_t got = 0;
  const uint8_t* row = file.ReadInPlace(count, got);
  if (row == nullptr) {
    got = file.Read(buffer, count);
    row = buffer;
  }
  if (got == count) return row;
  if (row != buffer && got > 0) std::memcpy(buffer, row, got);
  return nullptr;
}

Reason JudgeBitmap(FileReader& file, BitmapHeaders& headers, int32_t maxRowBytes, BitmapLayout& layout) {
  BitmapHeaderBytes bytes = EncodeBitmapHeaders(headers);
  file.Seek(0);
  file.Read(bytes.data(), bytes.size());
  headers = DecodeBitmapHeaders(bytes);
  const BitmapInfoHeader& info = headers.info;

  const uint16_t bitCount = info.biBitCount;
  bool readable = bitCount == 24;
  if (bitCount == 32) {
    const uint32_t compression = info.biCompression;
    readable = compression == kCompressionRgb || (compression == kCompressionBitFields && HasByteMasks(file));
  }
  if (!readable) return Reason::kPixelFormat;

  // Header values that would make a row length or a file offset overflow are
  // refused like an over-long row.
  const int64_t width = info.biWidth;
  const int64_t height = info.biHeight;
  const int64_t rowBytes = StoredRowBytes(width, bitCount);
  // The pixels start where the file header says. A 24-bit file's must lie
  // after its headers and colour table (a longer information header, a
  // palette) and within the file; a file too short for its headers is found
  // out at its first row read.
  const int64_t dataOffset = headers.file.bfOffBits;
  const bool headersWhole = file.Size() >= kBitmapHeaderBytes;
  if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min()) return Reason::kInvalidSize;
  if (rowBytes > maxRowBytes) return Reason::kRowTooLong;
  if (bitCount == 24 && dataOffset < HeadersAndPaletteBytes(info)) return Reason::kDataInHeaders;
  if (bitCount == 24 && headersWhole && dataOffset > file.Size()) return Reason::kDataPastEnd;
  if (dataOffset < kBitmapHeaderBytes || dataOffset > std::numeric_limits<int32_t>::max()) return Reason::kDataOffset;

  layout.width = static_cast<int32_t>(width);
  layout.height = static_cast<int32_t>(height < 0 ? -height : height);
  layout.topDown = height < 0;
  layout.pixelBytes = bitCount / 8;
  layout.rowBytes = static_cast<int32_t>(rowBytes);
  layout.dataOffset = static_cast<int32_t>(dataOffset);
  return Reason::kNone;
}

Problem DescribeBitmapRefusal(Reason reason, const BitmapHeaders& headers, int64_t fileBytes,
                              int32_t maxRowBytes) {
  const BitmapInfoHeader& info = headers.info;
  const std::string offset = std::to_string(headers.file.bfOffBits);
  switch (reason) {
    case Reason::kPixelFormat: {
      std::string detail = std::to_string(info.biBitCount) + " bits per pixel";
      if (info.biBitCount == 32) detail += ", compression " + std::to_string(info.biCompression);
      return {reason, detail};
    }
    case Reason::kInvalidSize:
      return {reason, "width " + std::to_string(info.biWidth) + ", height " + std::to_string(info.biHeight)};
    case Reason::kRowTooLong: {
      std::string detail = "width " + std::to_string(info.biWidth);
      if (maxRowBytes > 0 && info.biBitCount >= 8)
        detail += ", more than the " + std::to_string(maxRowBytes / 4 * 4 / (info.biBitCount / 8)) +
                  " pixels a row holds";
      return {reason, detail};
    }
    case Reason::kDataInHeaders:
      return {reason, "offset " + offset + ", headers and colour table " +
                          std::to_string(HeadersAndPaletteBytes(info)) + " bytes"};
    case Reason::kDataPastEnd: return {reason, "offset " + offset + ", file " + std::to_string(fileBytes) + " bytes"};
    case Reason::kDataOffset: return {reason, "pixel data offset " + offset};
    default: return {reason};
  }
}

}  // namespace vrn
