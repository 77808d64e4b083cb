#include "engine/leaf_analysis.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/errors.h"

namespace vrn {

namespace {

uint32_t UInt32At(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// 32-bit bitmaps are read when their pixels are plain blue, green, red bytes
// followed by one unused or alpha byte.
bool HasUsualMasks(BitmapFile& file) {
  uint8_t masks[12];
  file.Seek(kBitmapHeaderBytes);
  if (file.Read(masks, sizeof masks) != sizeof masks) return false;
  return UInt32At(masks) == 0x00FF0000u && UInt32At(masks + 4) == 0x0000FF00u &&
         UInt32At(masks + 8) == 0x000000FFu;
}

int32_t CheckedCapacity(int32_t maxRowBytes) {
  if (maxRowBytes < 0 || maxRowBytes > 3 * kMaxRowPixels) throw std::invalid_argument("row capacity out of range");
  return maxRowBytes;
}

}  // namespace

LeafAnalysis::LeafAnalysis(Canvas& canvas, Notifier& notifier, int32_t maxRowBytes)
    : MaxRowBytes(CheckedCapacity(maxRowBytes)),
      RowBuffer(static_cast<std::size_t>(MaxRowBytes)),
      canvas_(canvas),
      notifier_(notifier),
      leafBits_(static_cast<std::size_t>(MaxRowBytes) / 3 / 64 + 1),
      belowNonLeaf_(leafBits_.size()),
      aboveLeafBits_(leafBits_.size()) {}

// ---- Region selection ----

void LeafAnalysis::SetStartPos(int16_t X, int16_t Y) {
  if (HasSelection) canvas_.InvertRectangle(SelLeft, SelTop, SelRight, SelBottom);
  SelLeft = SelRight = X;
  SelTop = SelBottom = Y;
  Dragging = true;
}

void LeafAnalysis::ViewArea(int16_t X, int16_t Y) {
  if (!Dragging) return;
  canvas_.InvertRectangle(SelLeft, SelTop, SelRight, SelBottom);
  SelRight = X;
  SelBottom = Y;
  canvas_.InvertRectangle(SelLeft, SelTop, SelRight, SelBottom);
}

void LeafAnalysis::SetEndPos() {
  if (!Dragging) return;
  Dragging = false;
  HasSelection = true;
  HistValid = false;
}

void LeafAnalysis::SelectWholePicture(int width, int height) {
  Dragging = false;
  HasSelection = false;
  HistValid = false;
  SelLeft = 0;
  SelTop = 0;
  SelRight = ToInt16(int64_t{width} - 1);
  SelBottom = ToInt16(int64_t{height} - 1);
}

// ---- Bitmap row access ----

bool LeafAnalysis::OpenBitmap(const std::string& Path) {
  if (!BmpFile.Open(Path)) return false;

  // Short headers leave the bytes of the previous file in place; a file that
  // short is found out at its first row read.
  std::array<uint8_t, 14> fileHeader;
  const std::size_t fileHeaderBytes = BmpFile.Read(fileHeader.data(), fileHeader.size());
  std::copy_n(fileHeader.begin(), fileHeaderBytes, FileHeader.begin());
  std::array<uint8_t, 40> infoHeader;
  const std::size_t infoHeaderBytes = BmpFile.Read(infoHeader.data(), infoHeader.size());
  std::copy_n(infoHeader.begin(), infoHeaderBytes, InfoHeader.Bytes.begin());

  const uint16_t bitCount = InfoHeader.biBitCount();
  bool readable = bitCount == 24;
  if (bitCount == 32) {
    const uint32_t compression = InfoHeader.biCompression();
    readable = compression == 0 || (compression == 3 && HasUsualMasks(BmpFile));
  }
  if (!readable) {
    notifier_.ShowMessage(kNot24BitMessage);
    BmpFile.Close();
    return false;
  }

  // Header values that would make a row length or a file offset overflow are
  // refused like an over-long row.
  const int64_t width = InfoHeader.biWidth();
  const int64_t height = InfoHeader.biHeight();
  const int64_t pixelBytes = bitCount / 8;
  const int64_t rowBytes = (width * pixelBytes + 3) / 4 * 4;
  int64_t dataOffset = kBitmapHeaderBytes;
  if (bitCount == 32) dataOffset = UInt32At(FileHeader.data() + 10);
  if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min() ||
      rowBytes > MaxRowBytes || dataOffset < kBitmapHeaderBytes ||
      dataOffset > std::numeric_limits<int32_t>::max()) {
    BmpFile.Close();
    return false;
  }
  RowBytes = static_cast<int32_t>(rowBytes);
  PixelBytes = static_cast<int32_t>(pixelBytes);
  DataOffset = static_cast<int32_t>(dataOffset);
  BmpFile.Seek(kBitmapHeaderBytes);
  return true;
}

int32_t LeafAnalysis::BitmapRows::Height() const {
  const int64_t height = record_.InfoHeader.biHeight();
  return static_cast<int32_t>(height < 0 ? -height : height);
}

PassRegion LeafAnalysis::ClippedRegion() const {
  return PassRegion{std::max<int>(SelLeft, 0), std::max<int>(SelTop, 0),
                    std::min<int>(SelRight, PictureWidth() - 1), std::min<int>(SelBottom, PictureHeight() - 1)};
}

namespace {
// File offset of the stored row that holds picture row y.
int64_t RowOffset(const LeafAnalysis& record, int y) {
  const int64_t storedRow = record.TopDown() ? y : int64_t{record.PictureHeight()} - y - 1;
  return record.DataOffset + storedRow * record.RowBytes;
}
}  // namespace

void LeafAnalysis::ReadRowsFrom(RowSource* source) { rows_ = source ? source : &bitmapRows_; }

bool LeafAnalysis::OpenRows(const std::string& FileName) {
  if (!rows_->Open(FileName)) return false;
  if (rows_ == &bitmapRows_) return true;
  const int64_t rowBytes = int64_t{3} * rows_->Width();
  if (rowBytes > MaxRowBytes) {
    rows_->Close();
    return false;
  }
  PixelBytes = 3;
  RowBytes = static_cast<int32_t>(rowBytes);
  return true;
}

void LeafAnalysis::SeekRow() { BmpFile.Seek(RowOffset(*this, ClippedRegion().bottom)); }

const uint8_t* LeafAnalysis::ReadRow(int y) {
  // Bottom-up rows follow each other in the file as the walk goes up the
  // picture; top-down rows need a seek each.
  const int64_t offset = RowOffset(*this, y);
  if (BmpFile.Position() != offset) BmpFile.Seek(offset);
  const auto count = static_cast<std::size_t>(RowBytes);
  std::size_t got = 0;
  const uint8_t* row = BmpFile.ReadInPlace(count, got);
  if (row == nullptr) {
    got = BmpFile.Read(RowBuffer.data(), count);
    row = RowBuffer.data();
  }
  if (got == count) return row;
  if (row != RowBuffer.data() && got > 0) std::memcpy(RowBuffer.data(), row, got);
  return nullptr;
}

uint16_t LeafAnalysis::PixelValue(uint8_t ch, int16_t X) const {
  if (ch < 1 || ch > 3) throw RangeError();
  const int64_t index = int64_t{PixelBytes} * X + (4 - ch);
  if (index < 1 || index > MaxRowBytes) throw RangeError();
  return RowBuffer[static_cast<std::size_t>(index - 1)];
}

void LeafAnalysis::ClearStatistics() {
  LeafMean.Fill(0);
  LeafSD.Fill(0);
  NonLeafMean.Fill(0);
  NonLeafSD.Fill(0);
}

}  // namespace vrn

