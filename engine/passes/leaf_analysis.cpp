/*
 * Keeps the state the measuring passes share: the selected region, the source of rows and the
 * outcome of the last pass. A region is either dragged out in the 16-bit Sel fields or set in
 * wideSelection_, which wins while it is set; ClippedRegion cuts it to the picture. A pass calls
 * OpenRows first, walks the rows and reports through PassEnds. Completing a new selection marks
 * the histograms as out of date.
 */
#include "engine/passes/leaf_analysis.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/base/errors.h"

namespace vrn {

namespace {

int32_t CheckedCapacity(int32_t maxRowBytes) {
  if (maxRowBytes < 0 || maxRowBytes > 3 * kMaxRowPixels) throw std::invalid_argument("row capacity out of range");
  return maxRowBytes;
}

}  // namespace

// The bit rows hold one bit a pixel in 64-bit words: 300 bytes are 100 pixels, and 100 / 64 + 1
// gives 2 words. The added word covers a partly filled last one.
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
  // Inverting the same rectangle twice restores the canvas, so the old outline must be inverted
  // before its corner moves.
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
  channelHistOf_ = 0;
}

// Takes coordinates that may not fit the 16-bit Sel fields, which are left as they were and
// ignored until wideSelection_ is reset.
void LeafAnalysis::SelectRegion(const PassRegion& region) {
  Dragging = false;
  HasSelection = false;
  HistValid = false;
  channelHistOf_ = 0;
  wideSelection_ = region;
}

void LeafAnalysis::SelectWholePicture(int width, int height) {
  wideSelection_.reset();
  Dragging = false;
  HasSelection = false;
  HistValid = false;
  channelHistOf_ = 0;
  SelLeft = 0;
  SelTop = 0;
  SelRight = ToInt16(int64_t{width} - 1);
  SelBottom = ToInt16(int64_t{height} - 1);
}

// ---- Bitmap row access ----

bool LeafAnalysis::OpenBitmap(const std::string& Path) { return !OpenBitmapGivingProblem(Path); }

Problem LeafAnalysis::OpenBitmapGivingProblem(const std::string& Path) {
  if (Problem problem = BmpFile.Open(Path)) return problem;
  BitmapHeaders headers{FileHeader, InfoHeader};
  BitmapLayout layout;
  const Reason refusal = JudgeBitmap(BmpFile, headers, MaxRowBytes, layout);
  // The headers are stored even for a refused bitmap, while layout_ and the fields taken from it
  // change only on success.
  FileHeader = headers.file;
  InfoHeader = headers.info;
  if (refusal == Reason::kPixelFormat) notifier_.ShowMessage(kNot24BitMessage);
  if (refusal != Reason::kNone) {
    BmpFile.Close();
    return DescribeBitmapRefusal(refusal, headers, BmpFile.Size(), MaxRowBytes);
  }
  layout_ = layout;
  RowBytes = layout.rowBytes;
  PixelBytes = layout.pixelBytes;
  DataOffset = layout.dataOffset;
  BmpFile.Seek(kBitmapHeaderBytes);
  return {};
}

bool LeafAnalysis::BitmapRows::Open(const std::string& path) {
  problem_ = record_.OpenBitmapGivingProblem(path);
  return !problem_;
}

// A negative biHeight marks rows stored from the top down; -480 gives 480 rows.
int32_t LeafAnalysis::BitmapRows::Height() const {
  const int64_t height = record_.InfoHeader.biHeight;
  return static_cast<int32_t>(height < 0 ? -height : height);
}

PassRegion LeafAnalysis::ClippedRegion() const {
  const PassRegion s = wideSelection_ ? *wideSelection_ : PassRegion{SelLeft, SelTop, SelRight, SelBottom};
  return ClipToPicture(s, PictureWidth(), PictureHeight());
}

// Null goes back to the record's own bitmap reader. Only the pointer is kept, so the source must
// outlive its use here.
void LeafAnalysis::ReadRowsFrom(RowSource* source) { rows_ = source ? source : &bitmapRows_; }

bool LeafAnalysis::OpenRows(const std::string& FileName) {
  if (!rows_->Open(FileName)) return PassEnds(rows_->Failure());
  // OpenBitmapGivingProblem has already judged a bitmap against MaxRowBytes and set PixelBytes and
  // RowBytes; other sources get both steps below.
  if (rows_ == &bitmapRows_) return true;
  const int64_t rowBytes = int64_t{rows_->PixelBytes()} * rows_->Width();
  if (rowBytes > MaxRowBytes) {
    rows_->Close();
    return PassEnds(Problem(Reason::kRowTooLong, "width " + std::to_string(rows_->Width())));
  }
  PixelBytes = rows_->PixelBytes();
  RowBytes = static_cast<int32_t>(rowBytes);
  return true;
}

bool LeafAnalysis::PassEnds(Problem problem) {
  passProblem_ = std::move(problem);
  return !passProblem_;
}

// The source's own failure comes first; without one, the rows simply ran out. The histogram passes
// ask after closing the rows, so a source's Failure must survive its Close.
Problem LeafAnalysis::ShortRowProblem() const {
  Problem problem = rows_->Failure();
  return problem ? problem : Problem(Reason::kShortFile);
}

void LeafAnalysis::SeekRow() { BmpFile.Seek(StoredRowOffset(layout_, ClippedRegion().bottom)); }

const uint8_t* LeafAnalysis::ReadRow(int y) { return ReadStoredRow(BmpFile, layout_, y, RowBuffer.data()); }

uint16_t LeafAnalysis::PixelValue(uint8_t ch, int16_t X) const {
  if (ch < 1 || ch > 3) throw RangeError();
  // The index counts from 1, and pixels are stored blue, green, red. With 3-byte pixels, red (ch
  // 1) at X = 2 gives 6 + 3 = 9, so RowBuffer[8]. The upper limit is the buffer's capacity, not
  // the current row's length.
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
  m.leafPixels = LeafCount;
  m.nonLeafPixels = NonLeafCount;
  for (int c = 1; c <= 3; ++c) {
    const auto i = static_cast<std::size_t>(c - 1);
    m.leafMean[i] = LeafMean[c];
    m.leafSD[i] = LeafSD[c];
    m.nonLeafMean[i] = NonLeafMean[c];
    m.nonLeafSD[i] = NonLeafSD[c];
  }
  return m;
}

// Clears what depends on the threshold before a new one is chosen; RegionHist is not cleared here.
void LeafAnalysis::ClearClassesAndSelectThreshold() {
  LeafCount = 0;
  NonLeafCount = 0;
  ClearStatistics();
  for (int c = 1; c <= 3; ++c) LeafHist[c].Fill(0);
  SelectThreshold(Channel);
}

void LeafAnalysis::ClearStatistics() {
  LeafMean.Fill(0);
  LeafSD.Fill(0);
  NonLeafMean.Fill(0);
  NonLeafSD.Fill(0);
}

}  // namespace vrn

