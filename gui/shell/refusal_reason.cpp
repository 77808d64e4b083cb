#include "gui/shell/refusal_reason.h"

#include <array>
#include <cstdint>

#include "engine/bitmap_file.h"
#include "engine/errors.h"

namespace vrn {

namespace {

std::string ReasonFromTheFile(const LeafAnalysis& record, const std::string& path) {
  BitmapFile file;
  if (!file.Open(path)) return "the file cannot be opened";
  std::array<uint8_t, kBitmapHeaderBytes> headers{};
  const std::size_t got = file.Read(headers.data(), headers.size());
  BitmapInfoHeader info;
  std::copy(headers.begin() + 14, headers.end(), info.Bytes.begin());
  const uint16_t bitCount = info.biBitCount();
  if (got < headers.size()) return "the file ends before its last row";
  if (bitCount != 24 && bitCount != 32) return "the file is not a 24-bit bitmap";

  const int64_t pixelBytes = bitCount / 8;
  const int64_t width = info.biWidth();
  const int64_t rowBytes = (width * pixelBytes + 3) / 4 * 4;
  if (rowBytes > record.MaxRowBytes) {
    const int64_t widest = record.MaxRowBytes / 4 * 4 / pixelBytes;
    return std::to_string(width) + " pixels wide: the program measures pictures up to " + std::to_string(widest) +
           " pixels wide; vrn-measure measures it";
  }
  const int64_t height = info.biHeight() < 0 ? -int64_t{info.biHeight()} : info.biHeight();
  if (width <= 0 || height == 0) return "the bitmap's header gives no picture size";
  int64_t dataOffset = kBitmapHeaderBytes;
  if (bitCount == 32)
    dataOffset = headers[10] | (headers[11] << 8) | (headers[12] << 16) | (int64_t{headers[13]} << 24);
  file.Seek(dataOffset + height * rowBytes - 1);
  uint8_t last = 0;
  if (file.Read(&last, 1) != 1) return "the file ends before its last row";

  // The rows were all there: a class came out empty.
  if (record.LeafCount > 0 && record.NonLeafCount == 0) return "every pixel of the selection is leaf";
  if (record.LeafCount == 0 && record.NonLeafCount > 0) return "no pixel of the selection is leaf";
  return "the selection covers no pixel of the picture";
}

}  // namespace

std::string RefusalReason(const LeafAnalysis& record, const std::string& path) {
  // Finding the reason must not turn a silent refusal into an error box.
  try {
    return ReasonFromTheFile(record, path);
  } catch (const RunTimeError&) {
    return "the file cannot be read";
  }
}

}  // namespace vrn
