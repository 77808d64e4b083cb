#include "engine/measure/measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "engine/base/errors.h"
#include "engine/base/mapped_window.h"
#include "engine/base/picture_limits.h"
#include "engine/bitmap/bitmap_layout.h"
#include "engine/formats/row_read_ahead.h"
#include "engine/formats/sample_rows.h"
#include "engine/leaves/leaf_mask.h"
#include "engine/measure/colour_reference.h"
#include "engine/passes/channel_plane.h"
#include "engine/passes/leaf_analysis.h"
#include "engine/passes/pass_support.h"
#include "engine/report/report_text.h"

namespace vrn {

namespace {

// A bottom-up bitmap's stored rows, walked up the picture, read ahead of
// the pass on a thread of their own, a group of rows a read straight into
// the read-ahead's slots, so that the pass's core only counts them.
class BitmapRowsAhead {
 public:
  explicit BitmapRowsAhead(OpenedPicture& picture)
      : picture_(picture),
        rowBytes_(static_cast<std::size_t>(picture.Layout().rowBytes)),
        rowsAGroup_(static_cast<int>(std::max<std::size_t>(1, kGroupBytes / rowBytes_))) {}

  // Row y, each row of a walk above the one before; nullptr when the file
  // ends before it.
  const uint8_t* Row(int y) {
    if (!ahead_.Running() || y > first_) Start(y);
    const int index = first_ - y;
    const uint8_t* group = ahead_.Row(index / rowsAGroup_);
    return group != nullptr ? group + static_cast<std::size_t>(index % rowsAGroup_) * rowBytes_ : nullptr;
  }
  // Ends the walk: the next Row starts another.
  void Stop() { ahead_.Stop(); }

 private:
  // A read's rows, and the bytes in flight: the copies from the page cache
  // run far enough ahead that the two threads seldom wait for each other.
  static constexpr std::size_t kGroupBytes = 256 * 1024;
  static constexpr std::size_t kAheadBytes = 4 * 1024 * 1024;

  // Reads rows `first` down to row 0, a group a read.
  void Start(int first) {
    first_ = first;
    const int groups = first / rowsAGroup_ + 1;
    ahead_.Start(
        groups, static_cast<std::size_t>(rowsAGroup_) * rowBytes_,
        [this, next = 0](uint8_t* into) mutable {
          const int top = first_ - next * rowsAGroup_;
          const int rows = std::min(rowsAGroup_, top + 1);
          ++next;
          const std::size_t bytes = static_cast<std::size_t>(rows) * rowBytes_;
          return picture_.File().ReadAt(StoredRowOffset(picture_.Layout(), top), into, bytes) == bytes;
        },
        kAheadBytes);
  }

  OpenedPicture& picture_;
  std::size_t rowBytes_;
  int rowsAGroup_;
  int first_ = 0;  // the walk's first row
  RowReadAhead ahead_;
};

// The rows of an opened bitmap for the record's passes: read through the
// file the picture holds open, so no pass opens it again; ahead of the pass
// on a thread of their own where the batch leaves a core for it (a
// bottom-up bitmap's), else in place through a mapped window where the
// program allows it.
class BitmapPassRows final : public RowSource {
 public:
  BitmapPassRows(OpenedPicture& picture, bool inPlace, bool readAhead)
      : picture_(picture), buffer_(static_cast<std::size_t>(picture.Layout().rowBytes)) {
    if (readAhead && !picture.Layout().topDown)
      ahead_.emplace(picture);
    else
      mapped_ = inPlace && window_.Start(picture.File().Descriptor(), picture.FileBytes());
  }
  bool Open(const std::string&) override { return true; }
  int32_t Width() const override { return picture_.Width(); }
  int32_t Height() const override { return picture_.Height(); }
  bool UpwardRows() const override { return true; }
  int PixelBytes() const override { return picture_.Layout().pixelBytes; }
  const uint8_t* Row(int y) override {
    if (ahead_) return ahead_->Row(y);
    if (mapped_) {
      if (window_.Cut()) return nullptr;
      const BitmapLayout& layout = picture_.Layout();
      if (const uint8_t* row = window_.Bytes(StoredRowOffset(layout, y), static_cast<std::size_t>(layout.rowBytes)))
        return row;
    }
    return ReadStoredRow(picture_.File(), picture_.Layout(), y, buffer_.data());
  }
  const uint8_t* RowApart(int y) override {
    const BitmapLayout& layout = picture_.Layout();
    apart_.resize(static_cast<std::size_t>(layout.rowBytes));
    return picture_.File().ReadAt(StoredRowOffset(layout, y), apart_.data(), apart_.size()) == apart_.size()
               ? apart_.data()
               : nullptr;
  }
  void Close() override {
    if (ahead_) ahead_->Stop();
  }
  Problem Failure() const override { return {}; }
  // True when the file was cut while its rows were read in place.
  bool Cut() const { return window_.Cut(); }

 private:
  OpenedPicture& picture_;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> apart_;  // RowApart's row
  MappedWindow window_;
  bool mapped_ = false;
  std::optional<BitmapRowsAhead> ahead_;
};

// The rows of another format's decoder for the record's passes. The first
// pass reads the decoder as the picture was opened; each later one decodes
// the file again from its first row. With a copy target, every row decoded
// is copied there on its way, those outside the region included, one row
// ahead of the pass: the marks of a row's edges reach the row below it, which
// must hold the picture's pixels before they are painted.
class DecoderPassRows final : public RowSource {
 public:
  DecoderPassRows(PictureRows& decoder, bool decodeAhead) : decoder_(decoder), decodeAhead_(decodeAhead) {
    decoder_.DecodeAhead(decodeAhead);
  }
  void CopyRowsTo(MemoryCanvas* canvas) {
    copy_ = canvas;
    bgr_.resize(canvas != nullptr ? 3 * static_cast<std::size_t>(canvas->Width()) : 0);
  }

  bool Open(const std::string& path) override {
    if (!atStart_) {
      if (!decoder_.Open(path)) return false;
      decoder_.DecodeAhead(decodeAhead_);
    }
    atStart_ = false;
    next_ = 0;
    return true;
  }
  int32_t Width() const override { return decoder_.Width(); }
  int32_t Height() const override { return decoder_.Height(); }
  bool UpwardRows() const override { return false; }
  const uint8_t* Row(int y) override {
    if (copy_ == nullptr) {
      // The decoder skips to row y itself.
      next_ = std::max(next_, y + 1);
      return decoder_.Row(y);
    }
    if (!CopyThrough(std::min(y + 1, Height() - 1))) return nullptr;
    // Row y as the canvas holds it, not painted yet.
    SwapRedAndBlue(copy_->Row(y), static_cast<std::size_t>(copy_->Width()), bgr_.data());
    return bgr_.data();
  }
  void Close() override {}
  Problem Failure() const override { return decoder_.Failure(); }

  // Reads the rows after those read so far, to the picture's end.
  bool ReadToEnd() {
    if (copy_ != nullptr) return CopyThrough(Height() - 1);
    return next_ >= Height() || Row(Height() - 1) != nullptr;
  }

 private:
  // Decodes and copies the rows up to `last`.
  bool CopyThrough(int last) {
    for (; next_ <= last; ++next_) {
      const uint8_t* bgr = decoder_.Row(next_);
      if (bgr == nullptr) return false;
      SwapRedAndBlue(bgr, static_cast<std::size_t>(copy_->Width()), copy_->Row(next_));
    }
    return true;
  }

  PictureRows& decoder_;
  bool decodeAhead_;
  MemoryCanvas* copy_ = nullptr;
  std::vector<uint8_t> bgr_;  // the row handed to the pass when rows are copied
  bool atStart_ = true;
  int next_ = 0;  // the first row not read in this pass
};

// The record's canvas: painting goes to the target, or nowhere.
class CanvasSwitch final : public Canvas {
 public:
  void PaintOn(Canvas* target) { target_ = target; }
  void SetPixel(int x, int y, Color color) override {
    if (target_ != nullptr) target_->SetPixel(x, y, color);
  }
  void FillSpan(int y, int firstX, int lastX, Color color) override {
    if (target_ != nullptr) target_->FillSpan(y, firstX, lastX, color);
  }
  void InvertRectangle(int x1, int y1, int x2, int y2) override {
    if (target_ != nullptr) target_->InvertRectangle(x1, y1, x2, y2);
  }

 private:
  Canvas* target_ = nullptr;
};

// A bitmap's pixels read again from its file, for the pieces of a split
// leaf: the piece's columns of each row only.
class BitmapPixelRows final : public PixelRowSource {
 public:
  explicit BitmapPixelRows(OpenedPicture& picture) : picture_(picture) {}
  bool Pixels(int y, int left, int count, uint8_t* out) override {
    const BitmapLayout& layout = picture_.Layout();
    const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(layout.pixelBytes);
    stored_.resize(bytes);
    const int64_t at = StoredRowOffset(layout, y) + int64_t{left} * layout.pixelBytes;
    if (picture_.File().ReadAt(at, stored_.data(), bytes) != bytes) return false;
    for (int x = 0; x < count; ++x)
      std::copy_n(stored_.data() + static_cast<std::size_t>(x) * layout.pixelBytes, 3,
                  out + 3 * static_cast<std::size_t>(x));
    return true;
  }

 private:
  OpenedPicture& picture_;
  std::vector<uint8_t> stored_;
};

// The leaves of one measurement: labelled as the segmentation pass reads the
// rows (through the mask first when they are to be painted), then kept or
// dropped by the filter.
class LeafPass {
 public:
  // `cuts`: the sides where the region cuts the picture, as a region whose
  // side lies within it (the picture's own edges cut nothing).
  // `bitmap`: a bitmap whose rows can be read again, none for another picture.
  LeafPass(const MeasureRequest& request, const PassRegion& region, const PassRegion& cuts, double dpi,
           MemoryBudget* budget, OpenedPicture* bitmap)
      : request_(request), region_(region), cuts_(cuts), budget_(budget) {
    if (!request.MeasuresLeaves()) return;
    if (request.reference && request.reference->kind == ReferenceKind::kLargest)
      kept_.emplace(KeptLeafList::AwaitingScaleFromLargest(request.filter, budget));
    else if (request.reference)
      kept_.emplace(KeptLeafList::AwaitingScale(request.filter, budget));
    else
      kept_.emplace(request.filter, dpi, budget);
    FinishedLeaves* finished = &*kept_;
    if (request.splitTolerancePx) {
      splitter_.emplace(*kept_, region, *request.splitTolerancePx, budget);
      finished = &*splitter_;
    }
    labeller_.emplace(region.left, region.top, region.right, region.bottom, finished);
    // Listed leaves give their colours; a reference object's take its
    // pixels out of the leaf class's figures.
    if (request.lesionsBelow) {
      labeller_->FindLesions(LesionTest(*request.lesionsBelow));
      if (splitter_) splitter_->FindLesions(LesionTest(*request.lesionsBelow));
    } else if (request.SumsLeafColours()) {
      labeller_->SumColours();
      if (splitter_) splitter_->SumColours();
    }
    // The pieces of a split leaf sum their colours from its pixels: a
    // bitmap's read again for the leaves split, another picture's kept as
    // each leaf grows.
    if (splitter_ && request.SumsLeafColours()) {
      if (bitmap != nullptr)
        splitter_->ReadPixelsFrom(&bitmapPixels_.emplace(*bitmap));
      else
        labeller_->KeepPixels(splitter_->PixelLimit(), budget);
    }
    if (request.reference && request.reference->kind == ReferenceKind::kPoint)
      labeller_->Mark(request.reference->x, request.reference->y);
    if (request.mark == MarkMode::kLabel) {
      mask_.emplace(region, *labeller_, request.lesionsBelow.has_value(), budget);
      if (splitter_) splitter_->SendRunsTo(&*mask_);
    }
  }
  LeafRowSink* Sink() {
    if (mask_) return &*mask_;
    return labeller_ ? &*labeller_ : nullptr;
  }
  // Whether the rows must come with their pixels.
  bool NeedsPixels() const { return labeller_ && request_.SumsLeafColours(); }
  static uint64_t MemoryNeeded(const MeasureRequest& request, const PassRegion& region) {
    return request.mark == MarkMode::kLabel ? LeafMask::MemoryNeeded(region, request.lesionsBelow.has_value()) : 0;
  }
  // After the segmentation: the kept leaves and their area into `result`,
  // with a reference its scale; the label marks painted on `marks` when it
  // is given. The reason when the reference is not there. `colour`: a colour
  // reference's object.
  Problem Finish(double dpi, MeasureResult& result, Canvas* marks, const ColourReference* colour) {
    if (!labeller_) return {};
    labeller_->Finish();
    kept_->Done();
    if (const std::optional<ReferenceObject>& reference = request_.reference) {
      const Problem problem = reference->kind == ReferenceKind::kPoint ? PointReference(*reference, result)
                                                                       : FoundReference(*reference, colour, result);
      if (problem) return problem;
      dpi = 25.4 * std::sqrt(static_cast<double>(result.referencePx) / reference->areaMm2);
      if (!(dpi >= 1 && dpi <= 32767)) {
        const int64_t pixels = std::exchange(result.referencePx, 0);
        result.referenceObject.reset();
        return {Reason::kOther, ReferenceName(*reference) + " (" + std::to_string(pixels) +
                                    " pixels) gives a scale outside 1 to 32767 dpi"};
      }
      kept_->Scale(dpi);
      result.dpi = dpi;
      result.figures.dpi = dpi;
      if (result.statedDpi && std::abs(dpi - *result.statedDpi) > 0.1 * *result.statedDpi)
        result.referenceWarning = "the reference's scale, " + OneDecimal(dpi) + " dpi, differs from the " +
                                  OneDecimal(*result.statedDpi) + " dpi the file states by more than 10%";
    }
    result.leavesAreaMm2 = AreaMm2(static_cast<double>(kept_->AreaPx()), dpi);
    result.lesionPx = kept_->LesionPx();
    if (mask_ && marks != nullptr) {
      if (colour != nullptr) {
        ObjectMarks withReference(*marks, colour->Object(), kReferenceColour);
        mask_->PaintLeaves(withReference, *kept_, budget_);
        withReference.Finish();
      } else {
        mask_->PaintLeaves(*marks, *kept_, budget_);
      }
    }
    result.leaves = std::move(*kept_);
    return {};
  }

 private:
  static std::string OneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
  }
  static std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
  static std::string ReferenceName(const ReferenceObject& reference) {
    switch (reference.kind) {
      case ReferenceKind::kPoint: return "the reference object at " + At(reference.x, reference.y);
      case ReferenceKind::kLargest: return "the largest object";
      case ReferenceKind::kColour: break;
    }
    return std::string("the ") + (reference.colour.channel == kChannelRed ? "red" : "blue") + " reference";
  }

  // The leaf holding the reference's point.
  Problem PointReference(const ReferenceObject& reference, MeasureResult& result) const {
    if (!kept_->Reference())
      return {Reason::kOther, "no object at the reference point " + At(reference.x, reference.y)};
    const LeafShape& object = *kept_->Reference();
    // An object that reaches a side where the region cuts the picture may
    // go on beyond it: its pixels would give too small an area and too low
    // a scale.
    if (object.bbox[0] == cuts_.left || object.bbox[1] == cuts_.top || object.bbox[2] == cuts_.right ||
        object.bbox[3] == cuts_.bottom)
      return {Reason::kOther, ReferenceName(reference) + " touches the region's edge, so part of it may lie outside"};
    result.referencePx = object.areaPx;
    result.referenceObject = object;
    return {};
  }

  // The largest leaf, or the colour's object: wholly inside the region,
  // whose sides include the picture's own (a scanner cuts what lies beyond
  // them), large enough, and with a colour, touching no leaf.
  Problem FoundReference(const ReferenceObject& reference, const ColourReference* colour,
                         MeasureResult& result) const {
    const std::string name = ReferenceName(reference);
    LeafShape found;
    if (colour != nullptr) {
      const ColourObject& object = colour->Object();
      if (object.areaPx == 0)
        return {Reason::kOther, "no " + name.substr(4) + " in the region (no pixel whose " +
                                    std::string(ChannelName(reference.colour.channel)) +
                                    " level exceeds both others by more than " +
                                    std::to_string(reference.colour.margin) + ")"};
      found.areaPx = object.areaPx;
      found.bbox = object.bbox;
      found.firstX = object.firstX;
      found.firstY = object.firstY;
    } else {
      if (!kept_->Reference()) return {Reason::kOther, "no object of the leaf class in the region"};
      found = *kept_->Reference();
    }
    const int64_t pixels = found.areaPx;
    const std::array<int, 4>& bbox = found.bbox;
    const std::string what = name + " (" + std::to_string(pixels) + " pixels from " + At(found.firstX, found.firstY) + ")";
    if (pixels < kLeastReferencePx)
      return {Reason::kOther, what + " is too small to give a scale (at least " + std::to_string(kLeastReferencePx) +
                                  " pixels)"};
    if (bbox[0] == region_.left || bbox[1] == region_.top || bbox[2] == region_.right || bbox[3] == region_.bottom)
      return {Reason::kOther, what + " touches the region's edge, so part of it may lie outside"};
    if (colour != nullptr && colour->TouchedAt())
      return {Reason::kOther, what + " touches a leaf at " + At((*colour->TouchedAt())[0], (*colour->TouchedAt())[1]) +
                                  ", which may cover part of it"};
    result.referencePx = pixels;
    result.referenceObject = found;
    return {};
  }

  const MeasureRequest& request_;
  PassRegion region_;
  PassRegion cuts_;
  MemoryBudget* budget_;
  std::optional<KeptLeafList> kept_;
  std::optional<BitmapPixelRows> bitmapPixels_;
  std::optional<LeafSplitter> splitter_;
  std::optional<LeafLabeller> labeller_;
  std::optional<LeafMask> mask_;
};

Problem ShortFile(const char* what, int64_t fileBytes, int64_t bytesNeeded) {
  return {Reason::kShortFile, std::string("file ends before the ") + what + " last row (" + std::to_string(fileBytes) +
                                  " of " + std::to_string(bytesNeeded) + " bytes)"};
}

int64_t FileBytesNow(const std::string& path) {
  FileIdentity now;
  return IdentityOfPath(path, now) ? now.bytes : 0;
}

bool ChangedSince(const OpenedPicture& picture) {
  if (picture.InMemory()) return false;
  FileIdentity now;
  return !IdentityOfPath(picture.Path(), now) || !(now == picture.Identity());
}

// One measurement, its figures left in `record`; the reason when there are none.
class Measurer {
 public:
  Measurer(OpenedPicture& picture, const MeasureRequest& request, MarkSink* marks, MemoryBudget* budget,
           MeasureResult& result)
      : picture_(picture), request_(request),
        marks_(request.mark == MarkMode::kNone || picture.InMemory() ? nullptr : marks),
        budget_(budget), result_(result), record_(canvas_, notifier_, kMaxRowBytes) {}

  Problem Run() {
    double stated = 0;
    bool statedPerCentimetre = false;
    if (!FileDpi(picture_, stated, statedPerCentimetre)) result_.statedDpi = stated;
    double dpi = 0;
    if (request_.reference) {
      dpi = 100;  // until the reference's area gives the scale
    } else if (request_.dpi) {
      dpi = *request_.dpi;
    } else if (Problem problem = FileDpi(picture_, dpi, result_.dpiWholePerCentimetre)) {
      return problem;
    }
    if (!request_.reference) result_.dpi = dpi;

    RowSource* rows = nullptr;
    if (picture_.InMemory())
      record_.ReadRowsFrom(rows = &picture_.MemoryRows());
    else if (picture_.IsBitmap())
      record_.ReadRowsFrom(rows = &bitmapRows_.emplace(picture_, request_.readInPlace, request_.decodeAhead));
    else
      record_.ReadRowsFrom(rows = &decoderRows_.emplace(picture_.Decoder(), request_.decodeAhead));
    record_.ScanDpi = dpi;
    record_.Channel = request_.channel;
    record_.Method = request_.method;
    record_.FillMode = request_.mark != MarkMode::kEdge;
    PassRegion selection = request_.region.value_or(PassRegion{0, 0, picture_.Width() - 1, picture_.Height() - 1});
    if (request_.trim > 0) selection = Trimmed(ClipToPicture(selection, picture_.Width(), picture_.Height()));
    record_.SelectRegion(selection);
    const PassRegion region = ClipToPicture(selection, picture_.Width(), picture_.Height());
    if (!region.HasRows() || !region.HasColumns()) return Reason::kRegionEmpty;
    if (const std::optional<ReferenceObject>& reference = request_.reference;
        reference && reference->kind == ReferenceKind::kPoint && (reference->x < region.left || reference->x > region.right || reference->y < region.top ||
                      reference->y > region.bottom))
      return {Reason::kOther, "the reference point " + std::to_string(reference->x) + "," +
                                  std::to_string(reference->y) + " lies outside the region"};
    result_.region = region;
    if (request_.reference && request_.reference->kind == ReferenceKind::kColour) {
      colour_.emplace(region, request_.reference->colour, request_.channel);
      if (Problem problem = colour_->Find(*rows, picture_.Path())) return problem;
      record_.LeftOutLevels = &colour_->ThresholdLevels();
    }

    Problem problem = picture_.InMemory() ? MeasureUnmarkedPicture(region)
                      : picture_.IsBitmap() ? MeasureBitmap(region)
                      : marks_ != nullptr ? MeasureMarkedPicture(region)
                                          : MeasureUnmarkedPicture(region);
    canvas_.PaintOn(nullptr);
    if (problem) return problem;
    if (ChangedSince(picture_) || (bitmapRows_ && bitmapRows_->Cut())) return Reason::kFileChanged;
    if (!measured_) return WhyNotMeasured();

    if (colour_) colour_->LeaveOutOfTheClasses(record_);
    result_.figures = record_.CurrentMeasurement(picture_.Path());
    for (int level = 0; level < 256; ++level)
      result_.histogram[level] = static_cast<uint64_t>(record_.RegionHist[request_.channel][level]);
    if (Problem problem = leaves_ ? leaves_->Finish(dpi, result_, marked_, colour_ ? &*colour_ : nullptr) : Problem{})
      return problem;
    if (request_.reference && !colour_) LeaveOutOfTheLeafClass(*result_.leaves.Reference());
    if (marks_ == nullptr) return {};
    return picture_.IsBitmap() ? marks_->EndStream() : marks_->TakeWhole(*wholePicture_, picture_);
  }

 private:
  // The leaf class's figures without the pixels of `object`, as though they
  // had been no leaf pixels; its means and deviations are none when nothing
  // else is left of it.
  void LeaveOutOfTheLeafClass(const LeafShape& object) {
    LeafAnalysis::LeafClassSums leaf = record_.LeafSums;
    leaf.count -= static_cast<double>(object.areaPx);
    for (int c = 1; c <= 3; ++c) {
      leaf.sums[c] -= static_cast<double>(object.levelSums[c - 1]);
      leaf.squares[c] -= static_cast<double>(object.levelSquares[c - 1]);
    }
    if (leaf.count > 0) {
      FinishClassStatistics(leaf.count, leaf.sums, leaf.squares);
    } else {
      leaf.sums.Fill(std::numeric_limits<double>::quiet_NaN());
      leaf.squares.Fill(std::numeric_limits<double>::quiet_NaN());
    }
    Measurement& figures = result_.figures;
    figures.leafPixels = leaf.count;
    for (int c = 1; c <= 3; ++c) {
      figures.leafMean[c - 1] = leaf.sums[c];
      figures.leafSD[c - 1] = leaf.squares[c];
    }
  }

  // `region`, within the picture, less the request's trim on every side;
  // empty when the trim takes it all.
  PassRegion Trimmed(const PassRegion& region) const {
    const int64_t trim = request_.trim;
    if (2 * trim > int64_t{region.right} - region.left || 2 * trim > int64_t{region.bottom} - region.top)
      return PassRegion{region.left, region.top, region.left - 1, region.top - 1};
    // Within the picture, so the trim is less than its side.
    const int side = static_cast<int>(trim);
    return {region.left + side, region.top + side, region.right - side, region.bottom - side};
  }

  // The sides of `region` that cut the picture; a side on the picture's own
  // edge is none (a coordinate no leaf has).
  PassRegion Cuts(const PassRegion& region) const {
    return {region.left > 0 ? region.left : -1, region.top > 0 ? region.top : -1,
            region.right < picture_.Width() - 1 ? region.right : -1,
            region.bottom < picture_.Height() - 1 ? region.bottom : -1};
  }

  // A bitmap's rows can be read again at any place: its marks are painted
  // on the sink's canvas as the segmentation reads them.
  Problem MeasureBitmap(const PassRegion& region) {
    // A file shorter than the rows the passes need is refused before
    // anything is read or allocated for it.
    const BitmapLayout& layout = picture_.Layout();
    bytesNeeded_ = BytesThroughRow(layout, layout.topDown ? region.bottom : region.top);
    if (picture_.FileBytes() < bytesNeeded_) return ShortFile("region's", picture_.FileBytes(), bytesNeeded_);
    if (marks_ != nullptr) {
      const int64_t pictureBytes = BytesThroughRow(layout, layout.topDown ? layout.height - 1 : 0);
      if (picture_.FileBytes() < pictureBytes) return ShortFile("picture's", picture_.FileBytes(), pictureBytes);
      if (Problem problem = marks_->Reserve(picture_, LeafPass::MemoryNeeded(request_, region))) return problem;
      if (Problem problem = marks_->BeginStream(picture_, marked_)) return problem;
      // Label marks are painted once every leaf is known.
      if (request_.mark != MarkMode::kLabel) canvas_.PaintOn(marked_);
    }
    HandLeafRowsTo(region, &picture_);
    // Label marks are painted from the leaves, after the pass.
    return RunPass(marks_ != nullptr && request_.mark != MarkMode::kLabel);
  }

  Problem MeasureUnmarkedPicture(const PassRegion& region) {
    HandLeafRowsTo(region, nullptr);
    return RunPass(false);
  }

  // The pass hands its rows to fresh leaves, which a pass that labelled
  // them at a threshold it then did not choose starts again.
  void HandLeafRowsTo(const PassRegion& region, OpenedPicture* bitmap) {
    record_.LeafRows = StartLeaves(region, bitmap);
    record_.RestartLeafRows = [this, region, bitmap] { return StartLeaves(region, bitmap); };
  }

  // The leaves' store for a pass, and where the pass hands its rows: to the
  // leaves, through a colour reference when there is one. `bitmap`: a bitmap
  // whose rows can be read again.
  LeafRowSink* StartLeaves(const PassRegion& region, OpenedPicture* bitmap) {
    LeafRowSink* sink = leaves_.emplace(request_, region, Cuts(region), *result_.dpi, budget_, bitmap).Sink();
    if (!colour_ || sink == nullptr) return sink;
    colour_->SendRowsTo(sink);
    return &*colour_;
  }

  // A bitmap's rows come again from the page cache, and a picture in
  // memory's packed red, green, blue rows from where they lie, for a pass
  // that hands no leaf their pixels: a glance at a few rows and one light
  // read (two where the glance misleads) cost less than one that counts
  // level pairs. A decoded picture costs a decode a read,
  // and another picture in memory a conversion of each row, so their one
  // read counts the pairs, and keeps the threshold channel when leaves are
  // labelled; but a picture in memory of fewer pixels than the pair table
  // has cells is read twice, which costs less than folding the table.
  bool RereadsCheaply() const {
    if (picture_.IsBitmap()) return true;
    if (!picture_.InMemory()) return false;
    constexpr int64_t kPairTableCells = 65536;
    const PassRegion& region = *result_.region;
    const int64_t pixels = int64_t{region.right - region.left + 1} * (region.bottom - region.top + 1);
    return (picture_.MemoryRows().HoldsRedFirstRows() && record_.LeafRows == nullptr) || pixels < kPairTableCells;
  }

  // Another format decodes in one direction only, and its marks need the
  // threshold before the first row is painted: the figures come from a
  // first read, which also shows that the file holds every row before the
  // picture is held in memory; the second read copies the rows and paints.
  Problem MeasureMarkedPicture(const PassRegion& region) {
    DecoderPassRows& rows = *decoderRows_;
    if (Problem problem = RunPass(false)) return problem;
    if (!measured_) return {};
    if (!rows.ReadToEnd()) return rows.Failure();
    const uint64_t pictureBytes =
        uint64_t{3} * static_cast<uint64_t>(picture_.Width()) * static_cast<uint64_t>(picture_.Height());
    if (Problem problem = marks_->Reserve(picture_, pictureBytes + LeafPass::MemoryNeeded(request_, region)))
      return problem;
    marked_ = &wholePicture_.emplace(picture_.Width(), picture_.Height());
    rows.CopyRowsTo(&*wholePicture_);
    if (request_.total) {
      // Nothing to paint: the rows are only copied.
      if (!rows.Open(picture_.Path())) return rows.Failure();
    } else {
      if (request_.mark != MarkMode::kLabel) canvas_.PaintOn(marked_);
      record_.LeafRows = StartLeaves(region, nullptr);
      if (Problem problem = RunPass(true)) return problem;
      if (!measured_) return {};
    }
    if (!rows.ReadToEnd()) return rows.Failure();
    return {};
  }

  // The pass that gives the figures: whole-region statistics, or the
  // segmentation. `paints`: Segment classifies each pixel and marks it as it
  // goes. The threshold method's error is the reason.
  Problem RunPass(bool paints) {
    const std::string& path = picture_.Path();
    if (request_.total) {
      measured_ = record_.TotalStatistics(path);
      return {};
    }
    try {
      if (paints) {
        // The record shows the threshold channel's histogram alone: a
        // bitmap's first read counts that channel only.
        measured_ = (!picture_.IsBitmap() || record_.BuildChannelHistogram(path)) && record_.Segment(path);
      } else if (RereadsCheaply()) {
        measured_ = record_.SegmentRereadable(path);
      } else if (record_.LeafRows == nullptr) {
        measured_ = record_.SegmentUnmarked(path);
      } else {
        ChannelPlane plane(budget_, leaves_->NeedsPixels());
        measured_ = record_.SegmentKeeping(path, plane);
      }
    } catch (const InOutError&) {
      throw;
    } catch (const RunTimeError& error) {
      if (ChangedSince(picture_)) return Reason::kFileChanged;
      return {Reason::kThreshold, error.what()};
    }
    return {};
  }

  Problem WhyNotMeasured() const {
    if (picture_.IsBitmap()) {
      const int64_t fileBytes = FileBytesNow(picture_.Path());
      if (fileBytes < bytesNeeded_) return ShortFile("region's", fileBytes, bytesNeeded_);
    } else if (Problem problem = record_.PassProblem();
               problem.reason != Reason::kClassEmpty && problem.reason != Reason::kShortFile) {
      return problem;
    }
    if (!request_.total) return Reason::kClassEmpty;
    return Reason::kFileChanged;
  }

  OpenedPicture& picture_;
  const MeasureRequest& request_;
  MarkSink* marks_;
  MemoryBudget* budget_;
  MeasureResult& result_;
  CanvasSwitch canvas_;
  SilentNotifier notifier_;
  LeafAnalysis record_;
  std::optional<BitmapPassRows> bitmapRows_;
  std::optional<DecoderPassRows> decoderRows_;
  // The leaves' store is made only once the file has shown it holds the
  // rows, since a label mask grows with the region.
  std::optional<LeafPass> leaves_;
  std::optional<ColourReference> colour_;
  Canvas* marked_ = nullptr;                  // where the marks go
  std::optional<MemoryCanvas> wholePicture_;  // another format's marked picture
  bool measured_ = false;
  int64_t bytesNeeded_ = 0;                   // a bitmap's bytes through the region's last row
};

Problem ProblemOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const InOutError& error) {
    return {Reason::kReadFailed, error.what()};
  } catch (const SpillError& error) {
    return {Reason::kSpillFailed, error.what()};
  } catch (const RunTimeError& error) {
    return {Reason::kRunTime, error.what()};
  } catch (const std::bad_alloc&) {
    return Reason::kNoMemory;
  } catch (const std::exception& error) {
    return {Reason::kOther, error.what()};
  }
}

}  // namespace

double MeasureResult::LeafAreaMm2() const { return AreaMm2(figures.leafPixels, figures.dpi); }

double MeasureResult::LesionAreaMm2() const { return AreaMm2(static_cast<double>(lesionPx), figures.dpi); }

MeasureResult Unmeasured(const std::string& path, const MeasureRequest& request, Problem problem) {
  MeasureResult result;
  result.problem = std::move(problem);
  result.figures.path = path;
  result.figures.channel = request.channel;
  if (!request.reference) result.dpi = request.dpi;
  return result;
}

Problem FileDpi(const OpenedPicture& picture, double& dpi, bool& wholePerCentimetre) {
  if (picture.InMemory()) return {Reason::kResolution, "a picture in memory states no resolution"};
  if (picture.IsBitmap()) {
    const int32_t pelsPerMetre = picture.Headers().info.biXPelsPerMeter;
    const int32_t verticalPelsPerMetre = picture.Headers().info.biYPelsPerMeter;
    if (pelsPerMetre <= 0) return {Reason::kResolution, "no resolution in the header"};
    // A vertical resolution of 0 is one the writer left out.
    if (verticalPelsPerMetre != 0 && verticalPelsPerMetre != pelsPerMetre)
      return {Reason::kResolution, "different x and y resolutions in the header (" + std::to_string(pelsPerMetre) +
                                       " and " + std::to_string(verticalPelsPerMetre) + " pixels per metre)"};
    const long long fileDpi = std::llround(pelsPerMetre * 0.0254);
    if (fileDpi < 1)
      return {Reason::kResolution, "no resolution in the header (" + std::to_string(pelsPerMetre) +
                                       " pixels per metre is below 1 dpi)"};
    if (fileDpi > 32767)
      return {Reason::kResolution,
              "resolution in the header above 32767 dpi (" + std::to_string(fileDpi) + " dpi)"};
    dpi = static_cast<int>(fileDpi);
    return {};
  }
  // The caller says how to give the resolution instead.
  const StoredResolution& resolution = picture.Resolution();
  if (!resolution.found) return {Reason::kFileResolution, "no resolution in the file (" + resolution.what + ")"};
  if (resolution.xDpi != resolution.yDpi)
    return {Reason::kFileResolution, "different x and y resolutions in the file (" + resolution.what + ")"};
  const long long fileDpi = std::llround(resolution.xDpi);
  if (fileDpi < 1) return {Reason::kFileResolution, "resolution in the file below 1 dpi (" + resolution.what + ")"};
  if (fileDpi > 32767)
    return {Reason::kFileResolution, "resolution in the file above 32767 dpi (" + std::to_string(fileDpi) + " dpi)"};
  const double perCentimetre = resolution.xDpi / 2.54;
  wholePerCentimetre = std::abs(perCentimetre - std::round(perCentimetre)) < 1e-9 &&
                       std::abs(resolution.xDpi - static_cast<double>(fileDpi)) > 1e-9;
  dpi = wholePerCentimetre ? resolution.xDpi : static_cast<double>(fileDpi);
  return {};
}

MeasureResult Measure(OpenedPicture& picture, const MeasureRequest& request, MarkSink* marks,
                      MemoryBudget* budget) {
  MeasureResult result = Unmeasured(picture.Path(), request, {});
  try {
    Measurer measurer(picture, request, marks, budget, result);
    result.problem = measurer.Run();
  } catch (...) {
    result.problem = ProblemOf(std::current_exception());
  }
  if (result.problem) {
    result.leaves = KeptLeafList();
    result.leavesAreaMm2 = 0;
    result.lesionPx = 0;
  }
  return result;
}

MeasureResult MeasurePicture(const std::string& path, const MeasureRequest& request, MarkSink* marks,
                             MemoryBudget* budget) {
  OpenedPicture picture;
  Problem opened;
  try {
    opened = OpenPicture(path, picture);
  } catch (...) {
    opened = ProblemOf(std::current_exception());
  }
  if (opened) return Unmeasured(path, request, std::move(opened));
  MeasureResult result = Measure(picture, request, marks, budget);
  try {
    picture.Close();
  } catch (...) {
    if (result.Ok()) result = Unmeasured(path, request, ProblemOf(std::current_exception()));
  }
  return result;
}

}  // namespace vrn
