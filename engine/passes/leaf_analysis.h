#pragma once
// The analysis record and the engine's operations on it: region selection,
// bitmap row access, the histogram pass, threshold selection, segmentation
// and whole-region statistics. The picture window owns one of these; the
// fields are public because the commands, the report and the dialog read and
// write them directly.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/canvas.h"
#include "engine/base/channel_histogram.h"
#include "engine/base/file_reader.h"
#include "engine/base/leaf_row_sink.h"
#include "engine/base/measurement.h"
#include "engine/base/problem.h"
#include "engine/base/range_array.h"
#include "engine/base/region.h"
#include "engine/base/row_source.h"
#include "engine/base/vocabulary.h"
#include "engine/bitmap/bitmap_layout.h"
#include "engine/bitmap/bmp_format.h"
#include "engine/passes/level_tally.h"

namespace vrn {

// Longest stored row the program's record holds: pictures up to 1502 pixels wide.
inline constexpr int32_t kProgramMaxRowBytes = 4510;
// Size of the picture window's image before any picture is loaded.
inline constexpr int kBlankPictureWidth = 210;
inline constexpr int kBlankPictureHeight = 173;

inline constexpr char kNot24BitMessage[] = "Tis file is not 24-bit Bitmap file";

class ChannelPlane;

class LeafAnalysis {
 public:
  // maxRowBytes fixes the capacity of RowBuffer for the record's life; at most
  // 3 x 65535 (std::invalid_argument otherwise).
  LeafAnalysis(Canvas& canvas, Notifier& notifier, int32_t maxRowBytes = kProgramMaxRowBytes);
  LeafAnalysis(const LeafAnalysis&) = delete;
  LeafAnalysis& operator=(const LeafAnalysis&) = delete;

  // ---- The record ----
  BitmapFileHeader FileHeader;  // as last read; not examined for 24-bit files
  BitmapInfoHeader InfoHeader;
  FileReader BmpFile;
  int32_t DataOffset = 0;    // file offset of stored row 0
  int32_t RowBytes = 0;      // bytes per stored row, a multiple of 4
  const int32_t MaxRowBytes;
  std::vector<uint8_t> RowBuffer;  // RowBuffer[i - 1] holds byte i of the row, i = 1..MaxRowBytes
  int32_t PixelBytes = 3;    // bytes per stored pixel: 3, or 4 for a 32-bit file
  bool Dragging = false;
  bool HasSelection = false;
  bool HistValid = false;
  uint8_t channelHistOf_ = 0;  // the channel BuildChannelHistogram counted; 0 none
  int16_t SelLeft = 0;
  int16_t SelTop = 0;
  int16_t SelRight = kBlankPictureWidth - 1;
  int16_t SelBottom = kBlankPictureHeight - 1;
  uint8_t Channel = kChannelBlue;
  bool FillMode = false;  // true Get Area, false Find Edge
  uint8_t Method = kMethodIntermean;
  uint8_t Threshold = 0;
  double LeafCount = 0;
  double NonLeafCount = 0;
  ChannelValues LeafMean;  // during a pass: the sums
  ChannelValues LeafSD;    // during a pass: the sums of squares
  ChannelValues NonLeafMean;
  ChannelValues NonLeafSD;
  ChannelHistogram RegionHist;
  ChannelHistogram LeafHist;
  // The leaf class's count, sums and sums of squares by channel as the last
  // segmentation summed them, before it made them means and deviations.
  struct LeafClassSums {
    double count = 0;
    ChannelValues sums, squares;
  };
  LeafClassSums LeafSums;
  LeafClassSums NonLeafSums;  // the same of the non-leaf class
  double ScanDpi = 100.0;
  // When set, Segment hands it the leaf bits of each row of the clipped
  // region, in stored order.
  LeafRowSink* LeafRows = nullptr;
  // When set with LeafRows, SegmentRereadable may hand its rows on before
  // the threshold is chosen, at the one a glance at a few rows foretells;
  // should that classify a pixel otherwise, it calls this for an empty sink
  // to hand the rows on to again, which becomes LeafRows.
  std::function<LeafRowSink*()> RestartLeafRows;
  // When set, the levels of the threshold channel of pixels that take no
  // part in the threshold (a colour reference's): SelectThreshold chooses as
  // though RegionHist did not hold them, and leaves RegionHist as it was.
  const LevelCounts* LeftOutLevels = nullptr;

  // ---- Region selection (mouse handlers of the picture) ----
  void SetStartPos(int16_t X, int16_t Y);
  void ViewArea(int16_t X, int16_t Y);
  void SetEndPos();
  // The record's part of fitting the window to a newly loaded picture:
  // the whole picture selected, no drag, no band, histogram stale.
  void SelectWholePicture(int width, int height);
  // The batch command's selection: any rectangle in picture coordinates, its
  // corners as far out as 32 bits reach, with no drag and no band; the
  // histogram goes stale. The passes cover it instead of SelLeft..SelBottom
  // until SetStartPos or SelectWholePicture.
  void SelectRegion(const PassRegion& region);

  // ---- Bitmap row access ----
  // Opens the bitmap of a pass and judges its headers. True: BmpFile is open,
  // positioned after the 54 header bytes; FileHeader and InfoHeader hold the
  // file's headers; RowBytes, PixelBytes and DataOffset are set. False: the
  // file cannot be opened (nothing changed) or is refused (BmpFile closed, the
  // headers hold what was read of them, a short file leaving the previous
  // values after the bytes it has; RowBytes, PixelBytes and DataOffset
  // unchanged); only a pixel format the engine does not read shows a message
  // (kNot24BitMessage). Raises InOutError when the system fails reading the
  // headers; BmpFile is then left open until the next open or the record's end.
  bool OpenBitmap(const std::string& Path);
  // OpenBitmap, telling why a file was refused (none when it was opened).
  Problem OpenBitmapGivingProblem(const std::string& Path);
  void SeekRow();
  uint16_t PixelValue(uint8_t ch, int16_t X) const;

  // Width and height of the last picture opened (height counts rows, top-down or not).
  int32_t PictureWidth() const { return rows_->Width(); }
  int32_t PictureHeight() const { return rows_->Height(); }
  // Where the rows of the last bitmap opened are stored.
  const BitmapLayout& Layout() const { return layout_; }
  // The selection clipped to the last picture opened.
  PassRegion ClippedRegion() const;

  // ---- Row sources ----
  // The passes read their rows through `source` (a decoder of another file
  // format) from now on, three bytes per pixel; nullptr: through the bitmap
  // row access above. The source must outlive its use here.
  void ReadRowsFrom(RowSource* source);

  // ---- Passes ----
  // Each pass reads the rows of the selection clipped to the picture through
  // the row source and closes it before it returns or raises (unless its
  // opening raised). Any pass raises InOutError when the system fails a read,
  // a seek or a close of a bitmap. Through a row source of another format,
  // "OpenBitmap refused the file" below reads "the source could not open it".

  // Counts the three channels of the region into RegionHist. True: the table
  // is complete and HistValid is set. False: OpenBitmap refused the file
  // (RegionHist untouched) or a row came back short (RegionHist holds the
  // counts of the rows read; HistValid unchanged).
  bool BuildHistogram(const std::string& FileName);
  // Counts only the threshold channel's levels of the region into
  // RegionHist[Channel], the other channels cleared, for a Segment whose
  // record shows no histogram but that one: the batch command's marks.
  // Segment then takes it as its histogram while the region and the
  // channel stay; HistValid stays false. Returns as BuildHistogram does.
  bool BuildChannelHistogram(const std::string& FileName);
  // Sets Threshold from RegionHist[ch] by Method (a Method outside the three
  // leaves it). Raises the run-time error of the method, and Threshold is then
  // unchanged.
  void SelectThreshold(uint8_t ch);
  // The level that best separates the table's two classes by their
  // between-class variance. Raises InvalidOperation for a table with fewer
  // than two occupied levels, an empty one included.
  void DiscriminantThreshold(uint8_t ch);
  // Iterates the mean of the two class means from the median level until it
  // repeats or 201 passes are done. Raises InvalidOperation when a class is
  // empty (a table with one occupied level, or two equal spikes), RangeError
  // for an empty table.
  void IntermeanThreshold(uint8_t ch);
  // Iterates the crossing of the two classes' normal densities from the median
  // level, as Intermean does. Raises DivisionByZero when a class has no spread
  // (a class of one level), InvalidOperation for an empty class or a logarithm
  // outside its domain, RangeError for an empty table or a root beyond 16 bits.
  void MinimumErrThreshold(uint8_t ch);
  // Classifies the region's pixels by Threshold (leaf when the channel's value
  // is at most Threshold), builds the histogram first when HistValid is false,
  // and marks the picture: Get Area paints non-leaf pixels white, Find Edge
  // paints the border of the leaf areas. True: counts, means, deviations,
  // LeafHist and Threshold describe the measurement; the inset rectangle is
  // drawn when a band is shown; HasSelection is false. False, with no message:
  // the histogram pass failed; OpenBitmap refused the file (both counts 0); a
  // row came back short (partial sums of the rows read, their marks painted);
  // or one class is empty (sums and sums of squares, HasSelection unchanged).
  // Raises the threshold method's error with both counts 0, the sums 0,
  // LeafHist cleared and nothing painted; RangeError for a Channel outside 1..3.
  bool Segment(const std::string& FileName);
  // Segment on a stale histogram, for a record whose marks nobody sees (the
  // batch command without marks): the same RegionHist, Threshold, counts,
  // means, deviations and LeafHist, from one read of the rows instead of
  // two, and nothing painted; LeafRows gets rows only through SegmentKeeping. Returns and raises
  // as Segment does, except that a Channel outside 1..3 raises RangeError
  // before the file is opened.
  bool SegmentUnmarked(const std::string& FileName);
  // Segment for a record whose marks nobody sees: the same figures and
  // LeafRows. When `plane` holds the region's threshold channel, from one
  // read of the rows (SegmentUnmarked's), the leaf rows handed on from the
  // plane once the threshold is chosen; when it holds the region's pixels,
  // SegmentRereadable's with the second read from the plane; otherwise
  // SegmentRereadable's.
  bool SegmentKeeping(const std::string& FileName, ChannelPlane& plane);
  // Segment for a record whose marks nobody sees, on rows that cost little
  // to read again: the same Threshold, counts, means, deviations and
  // LeafRows (when set). A glance at a few rows brackets the threshold; the
  // first read counts only the threshold channel's levels and sums the
  // classes by the bracket, which gives every figure when the threshold
  // lies in it, the rows read again only for LeafRows; otherwise a second
  // read sums the classes. RegionHist holds the threshold channel's levels
  // alone (HistValid false) and LeafHist stays empty. Returns and raises as
  // SegmentUnmarked does; a short row leaves the sums 0.
  bool SegmentRereadable(const std::string& FileName);
  // Every pixel of the region counts as leaf: LeafCount, LeafMean and LeafSD
  // over the region, RegionHist rebuilt; the non-leaf fields, Threshold and
  // LeafHist 0; nothing painted. False: OpenBitmap refused the file (nothing
  // changed), a row came back short (the counts and sums of the rows read), or
  // the region holds no pixel (everything 0).
  bool TotalStatistics(const std::string& FileName);

  // The figures the record holds, as the measurement of the bitmap at `path`.
  Measurement CurrentMeasurement(const std::string& path) const;

  // Why the last pass that returned false gave no result: the refusal of
  // the file with its detail, a short row (kShortFile), an empty class
  // (kClassEmpty) or a region without pixels (kNoPixels). kNone after a pass
  // that returned true.
  const Problem& PassProblem() const { return passProblem_; }


 private:
  // The stored row of picture row y, where it was read: in the file's
  // read-ahead block, or in RowBuffer. nullptr when the row is short; its
  // bytes that arrived are then in RowBuffer.
  const uint8_t* ReadRow(int y);
  void ClearStatistics();
  // Empties both classes' figures and LeafHist, then chooses Threshold from
  // RegionHist[Channel]; raises the threshold method's error.
  void ClearClassesAndSelectThreshold();
  void FlushSegmentTallies(LevelTally& leafTally);
  // A glance at a few rows of the region: the threshold of their levels,
  // and the levels lowest..highest around it that hold few of their pixels,
  // where the region's threshold is likely to lie.
  struct ThresholdBracket {
    uint8_t glanced, lowest, highest;
  };
  // None when the rows cannot be glanced at cheaply, are too few, or give no threshold.
  std::optional<ThresholdBracket> BracketThreshold(const PassRegion& region, int channelByte);
  // The end of a segmentation whose class sums are in the record: false when
  // a class is empty, else the means and deviations, the inset rectangle of a
  // shown band, and true.
  bool FinishSegment();
  // Opens the picture of a pass through the row source; false when it cannot
  // be read, with PassProblem saying why.
  bool OpenRows(const std::string& FileName);
  // Ends a pass: false with PassProblem set to `problem`, or true.
  bool PassEnds(Problem problem);
  // Why the walk met a row it could not read: the source's reason, or a short file.
  Problem ShortRowProblem() const;
  template <typename RowAction>
  bool WalkRows(const PassRegion& region, RowAction&& action);

  // The bitmap row access as the passes' row source.
  class BitmapRows final : public RowSource {
   public:
    explicit BitmapRows(LeafAnalysis& record) : record_(record) {}
    bool Open(const std::string& path) override;
    int32_t Width() const override { return record_.InfoHeader.biWidth; }
    int32_t Height() const override;
    int PixelBytes() const override { return record_.PixelBytes; }
    Problem Failure() const override { return problem_; }
    bool UpwardRows() const override { return true; }
    const uint8_t* Row(int y) override { return record_.ReadRow(y); }
    void Close() override { record_.BmpFile.Close(); }

   private:
    LeafAnalysis& record_;
    Problem problem_;
  };

  Canvas& canvas_;
  Notifier& notifier_;
  // Segmentation, one bit per pixel of the region's part of a row: leaf
  // pixels of the row, and (Find Edge) non-leaf pixels of the row below.
  std::vector<uint64_t> leafBits_;
  std::vector<uint64_t> belowNonLeaf_;
  std::vector<uint64_t> aboveLeafBits_;  // rows read top-down: the leaf bits of the row above
  PixelSums segmentSums_;  // all pixels of the region: non-leaf = all - leaf
  ChannelPlane* keyPlane_ = nullptr;  // where SegmentKeeping's read keeps the threshold bytes or the pixels
  std::optional<PassRegion> wideSelection_;  // SelectRegion's
  BitmapLayout layout_;
  Problem passProblem_;
  BitmapRows bitmapRows_{*this};
  RowSource* rows_ = &bitmapRows_;
};

}  // namespace vrn
