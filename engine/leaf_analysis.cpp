#include "engine/leaf_analysis.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/errors.h"

namespace vrn {

namespace {

// 32-bit bitmaps are read when their pixels are plain blue, green, red bytes
// followed by one unused or alpha byte.
bool HasByteMasks(BitmapFile& file) {
  BitmapMaskBytes masks;
  file.Seek(kBitmapHeaderBytes);
  if (file.Read(masks.data(), masks.size()) != masks.size()) return false;
  return DecodeBitmapMasks(masks) == kByteMasks;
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
  wideSelection_.reset();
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

void LeafAnalysis::SelectRegion(const PassRegion& region) {
  Dragging = false;
  HasSelection = false;
  HistValid = false;
  wideSelection_ = region;
}

void LeafAnalysis::SelectWholePicture(int width, int height) {
  wideSelection_.reset();
  Dragging = false;
  HasSelection = false;
  HistValid = false;
  SelLeft = 0;
  SelTop = 0;
  SelRight = ToInt16(int64_t{width} - 1);
  SelBottom = ToInt16(int64_t{height} - 1);
}

// ---- Bitmap row access ----

bool LeafAnalysis::OpenBitmap(const std::string& Path) { return OpenBitmapWithReason(Path) == BitmapRefusal::kNone; }

BitmapRefusal LeafAnalysis::OpenBitmapWithReason(const std::string& Path) {
  if (const BitmapRefusal refusal = BmpFile.Open(Path); refusal != BitmapRefusal::kNone) return refusal;

  // Short headers leave the fields of the previous file in place; a file that
  // short is found out at its first row read.
  BitmapHeaderBytes header = EncodeBitmapHeaders({FileHeader, InfoHeader});
  BmpFile.Read(header.data(), header.size());
  const BitmapHeaders read = DecodeBitmapHeaders(header);
  FileHeader = read.file;
  InfoHeader = read.info;

  const uint16_t bitCount = InfoHeader.biBitCount;
  bool readable = bitCount == 24;
  if (bitCount == 32) {
    const uint32_t compression = InfoHeader.biCompression;
    readable = compression == kCompressionRgb || (compression == kCompressionBitFields && HasByteMasks(BmpFile));
  }
  if (!readable) {
    notifier_.ShowMessage(kNot24BitMessage);
    BmpFile.Close();
    return BitmapRefusal::kPixelFormat;
  }

  // Header values that would make a row length or a file offset overflow are
  // refused like an over-long row.
  const int64_t width = InfoHeader.biWidth;
  const int64_t height = InfoHeader.biHeight;
  const int64_t pixelBytes = bitCount / 8;
  const int64_t rowBytes = StoredRowBytes(width, bitCount);
  // The pixels start where the file header says. A 24-bit file's must lie
  // after its headers and colour table (a longer information header, a
  // palette) and within the file; a file too short for its headers is found
  // out at its first row read, as before.
  const int64_t dataOffset = FileHeader.bfOffBits;
  const bool headersWhole = BmpFile.Size() >= kBitmapHeaderBytes;
  BitmapRefusal refusal = BitmapRefusal::kNone;
  if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min())
    refusal = BitmapRefusal::kInvalidSize;
  else if (rowBytes > MaxRowBytes)
    refusal = BitmapRefusal::kRowTooLong;
  else if (bitCount == 24 && dataOffset < HeadersAndPaletteBytes(InfoHeader))
    refusal = BitmapRefusal::kDataInHeaders;
  else if (bitCount == 24 && headersWhole && dataOffset > BmpFile.Size())
    refusal = BitmapRefusal::kDataPastEnd;
  else if (dataOffset < kBitmapHeaderBytes || dataOffset > std::numeric_limits<int32_t>::max())
    refusal = BitmapRefusal::kDataOffset;
  if (refusal != BitmapRefusal::kNone) {
    BmpFile.Close();
    return refusal;
  }
  RowBytes = static_cast<int32_t>(rowBytes);
  PixelBytes = static_cast<int32_t>(pixelBytes);
  DataOffset = static_cast<int32_t>(dataOffset);
  BmpFile.Seek(kBitmapHeaderBytes);
  return BitmapRefusal::kNone;
}

int32_t LeafAnalysis::BitmapRows::Height() const {
  const int64_t height = record_.InfoHeader.biHeight;
  return static_cast<int32_t>(height < 0 ? -height : height);
}

PassRegion LeafAnalysis::ClippedRegion() const {
  const PassRegion s = wideSelection_ ? *wideSelection_ : PassRegion{SelLeft, SelTop, SelRight, SelBottom};
  return PassRegion{std::max(s.left, 0), std::max(s.top, 0), std::min(s.right, PictureWidth() - 1),
                    std::min(s.bottom, PictureHeight() - 1)};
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

Measurement LeafAnalysis::CurrentMeasurement(const std::string& path) const {
  Measurement m;
  m.path = path;
  m.dpi = ScanDpi;
  m.channel = Channel;
  m.threshold = Threshold;
  m.leafCount = LeafCount;
  m.nonLeafCount = NonLeafCount;
  for (int c = 1; c <= 3; ++c) {
    const auto i = static_cast<std::size_t>(c - 1);
    m.leafMean[i] = LeafMean[c];
    m.leafSD[i] = LeafSD[c];
    m.nonLeafMean[i] = NonLeafMean[c];
    m.nonLeafSD[i] = NonLeafSD[c];
  }
  return m;
}

void LeafAnalysis::ClearStatistics() {
  LeafMean.Fill(0);
  LeafSD.Fill(0);
  NonLeafMean.Fill(0);
  NonLeafSD.Fill(0);
}

}  // namespace vrn

