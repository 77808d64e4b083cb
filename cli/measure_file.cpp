/*
 * Measures one file and turns what goes wrong into a reason text, an empty string meaning success.
 * MeasureFile catches the exceptions around Measure, which hands other formats to MeasurePicture
 * and checks a bitmap's headers, resolution, region and length before RunPass reads its pixels.
 * The pass works on one of two LeafAnalysis records: the probe that read the headers, or a second
 * one that paints the marked picture. StoreResults then copies its figures. The file's state is
 * taken before the first read and compared after the pass, so figures from a file seen to change
 * are refused.
 */
#include "cli/measure_file.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <sys/stat.h>

#include "cli/leaf_selection.h"
#include "cli/marked_bitmap.h"
#include "cli/measure_picture.h"
#include "cli/memory_budget.h"
#include "engine/errors.h"
#include "engine/leaf_analysis.h"
#include "engine/report_text.h"

namespace vrn::cli {

namespace {

// What tells a file rewritten since it was first opened.
struct FileState {
  // Device and inode show a file replaced by another of the same name; size and modification time
  // show one rewritten in place.
  dev_t device = 0;
  ino_t inode = 0;
  off_t bytes = 0;
  timespec modified{};
  bool operator==(const FileState& other) const {
    return device == other.device && inode == other.inode && bytes == other.bytes &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileState StateOf(const struct stat& info) { return {info.st_dev, info.st_ino, info.st_size, info.st_mtim}; }

// A file that can no longer be looked up counts as changed.
bool ChangedSince(const std::string& path, const FileState& before) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 || !(StateOf(info) == before);
}

// Returns 0 when the lookup fails, so the caller's length check takes a vanished file for a short
// one.
uint64_t FileBytesNow(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

// A negative height means rows stored from the top down, so its size is what is judged. In 64 bits
// even -2147483648 can be negated.
std::string SizeProblem(int64_t width, int64_t height) {
  if (std::string problem = WidthProblem(width); !problem.empty()) return problem;
  const int64_t rows = height < 0 ? -height : height;
  if (rows > kMaxPictureHeight)
    return "taller than the limit of " + std::to_string(kMaxPictureHeight) + " rows (height " + std::to_string(rows) +
           ")";
  if (width <= 0 || height == 0)
    return "invalid bitmap header (width " + std::to_string(width) + ", height " + std::to_string(height) + ")";
  return std::string();
}

// `what` is a possessive, such as "region's", to fit the sentence.
std::string ShortFile(const char* what, uint64_t fileBytes, uint64_t bytesNeeded) {
  return std::string("file ends before the ") + what + " last row (" + std::to_string(fileBytes) + " of " +
         std::to_string(bytesNeeded) + " bytes)";
}

// The measurement itself; returns the reason when the file cannot be measured.
std::string Measure(const Options& options, const std::string& path, const std::string& markPath,
                    MemoryBudget* budget, Measurement& m) {
  // The file as it is before the first pass; a pass that finds it changed
  // refuses the measurement.
  FileState before;
  if (struct stat info {}; ::stat(path.c_str(), &info) == 0) before = StateOf(info);

  // Other formats leave here with the same change check; everything below is for bitmaps.
  if (const PictureFormat format = FormatOfFile(path); format != PictureFormat::kBitmap)
    return MeasurePicture(options, path, markPath, format, budget, [&] { return ChangedSince(path, before); }, m);

  // The headers as the engine judges them, on a record that paints nothing.
  NullCanvas noMarks;
  SilentNotifier notifier;
  LeafAnalysis probe(noMarks, notifier, kMaxRowBytes);
  const BitmapRefusal refusal = probe.OpenBitmapWithReason(path);
  // These refusals are returned at once, without header values. The others wait until the length
  // and the header fields have been looked at, since their texts quote them.
  switch (refusal) {
    case BitmapRefusal::kCannotOpen:
      return std::string(RefusalText(refusal)) + ": " + std::strerror(probe.BmpFile.OpenErrno());
    case BitmapRefusal::kEmptyPath:
    case BitmapRefusal::kFolder:
    case BitmapRefusal::kNotRegularFile: return RefusalText(refusal);
    default: break;
  }
  const auto fileBytes = static_cast<uint64_t>(probe.BmpFile.Size());
  // Must come before the header fields are used: a shorter file cannot have filled them all.
  if (fileBytes < kBitmapHeaderBytes) return "not a bitmap: shorter than its 54-byte header";
  const BitmapInfoHeader info = probe.InfoHeader;
  // Worked out here but returned only after the pixel format refusal, so a file with both problems
  // is reported for its format.
  const std::string sizeProblem = SizeProblem(info.biWidth, info.biHeight);
  if (refusal == BitmapRefusal::kPixelFormat) {
    std::string detail = std::to_string(info.biBitCount) + " bits per pixel";
    if (info.biBitCount == 32) detail += ", compression " + std::to_string(info.biCompression);
    return std::string(RefusalText(refusal)) + " (" + detail + ")";
  }
  if (!sizeProblem.empty()) return sizeProblem;
  const std::string offset = std::to_string(probe.FileHeader.bfOffBits);
  if (refusal == BitmapRefusal::kDataInHeaders)
    return std::string(RefusalText(refusal)) + " (offset " + offset + ", headers and colour table " +
           std::to_string(HeadersAndPaletteBytes(info)) + " bytes)";
  if (refusal == BitmapRefusal::kDataPastEnd)
    return std::string(RefusalText(refusal)) + " (offset " + offset + ", file " + std::to_string(fileBytes) +
           " bytes)";
  // Shares the text of kInvalidSize; the offset in brackets tells the two apart.
  if (refusal == BitmapRefusal::kDataOffset)
    return std::string(RefusalText(BitmapRefusal::kInvalidSize)) + " (pixel data offset " + offset + ")";
  if (refusal != BitmapRefusal::kNone) return RefusalText(refusal);
  // The pass is given the path, not this open file. The header values read so far are still used
  // below.
  probe.BmpFile.Close();

  int dpi = options.dpi;
  if (options.dpiFromFile) {
    const int32_t pelsPerMetre = probe.InfoHeader.biXPelsPerMeter;
    if (pelsPerMetre <= 0) return "no resolution in the header";
    // An inch is 0.0254 m: 11811 pixels per metre give 299.9994, rounded to 300 dpi. Values of 1
    // to 19 round to 0 and are refused below.
    const long long fileDpi = std::llround(pelsPerMetre * 0.0254);
    if (fileDpi < 1)
      return "no resolution in the header (" + std::to_string(pelsPerMetre) + " pixels per metre is below 1 dpi)";
    if (fileDpi > 32767) return "resolution in the header above 32767 dpi (" + std::to_string(fileDpi) + " dpi)";
    dpi = static_cast<int>(fileDpi);
  }
  // Set as soon as it is known, so a measurement refused further down still carries its
  // resolution.
  m.dpi = dpi;

  // Must come before ClippedRegion, which works from the region selected here.
  ApplyOptions(options, dpi, probe);
  const PassRegion region = probe.ClippedRegion();
  if (!region.HasRows() || !region.HasColumns()) return "region empty or outside the picture";
  m.region = std::array<int, 4>{region.left, region.top, region.right, region.bottom};

  // The end of the last stored row a pass reads: a shorter file is reported
  // before anything is read or allocated for it.
  const auto endOfRow = [&](int64_t storedRow) {
    return static_cast<uint64_t>(probe.DataOffset + (storedRow + 1) * probe.RowBytes);
  };
  const int64_t height = probe.PictureHeight();
  // In a bottom-up file the region's top row lies furthest into the file. With 100 rows and a
  // region of rows 10 to 19, that is stored row 89, so 90 stored rows must be there; top-down, 20
  // are enough.
  const uint64_t bytesNeeded = endOfRow(probe.TopDown() ? region.bottom : height - 1 - region.top);
  if (fileBytes < bytesNeeded) return ShortFile("region's", fileBytes, bytesNeeded);

  // The marked picture is written as the pass paints it: only for a file
  // that holds all its rows.
  std::optional<MarkedBitmapWriter> marked;
  // Declared after `marked`, the canvas it paints on, so that it is destroyed first.
  std::optional<LeafAnalysis> markedRecord;
  BudgetShare memory;
  if (options.mark != MarkMode::kNone) {
    // The marked picture shows the rows outside the region too, so the file must hold all of them,
    // not just the region's.
    const uint64_t pictureBytes = endOfRow(height - 1);
    if (fileBytes < pictureBytes) return ShortFile("picture's", fileBytes, pictureBytes);
    const uint64_t needed = MarkedBitmapWriter::MemoryNeeded(probe) + LeafMemoryNeeded(options, region);
    // Without a budget there is no limit. The share is taken before the writer is made, so a
    // picture that is refused costs nothing.
    if (budget != nullptr && !memory.Take(*budget, needed))
      return "the marked picture needs " + std::to_string(needed) + " bytes of memory, more than the " +
             std::to_string(budget->Bytes()) + " of --max-memory";
    marked.emplace(probe);
    if (std::string problem = marked->Begin(path, std::filesystem::path(markPath).parent_path().string());
        !problem.empty())
      return problem;
    markedRecord.emplace(*marked, notifier, kMaxRowBytes);
    // The second record needs headers of its own before ApplyOptions can give it the same settings
    // and region as the probe.
    if (!markedRecord->OpenBitmap(path)) return "cannot be opened a second time";
    markedRecord->BmpFile.Close();
    ApplyOptions(options, dpi, *markedRecord);
  }
  // With --mark label the pass paints nothing: the leaves are painted once
  // all are known, from the leaf bits the mask keeps.
  LeafAnalysis& record = markedRecord && options.mark != MarkMode::kLabel ? *markedRecord : probe;
  // Must be made before RunPass, because it takes the rows of the record's next Segment.
  LeafPass leaves(options, region, record);

  bool measured = false;
  if (std::string problem = RunPass(options, path, record, measured, [&] { return ChangedSince(path, before); });
      !problem.empty())
    return problem;
  // Looked at before `measured`, since a file changed during the pass can yield figures as well as
  // none.
  if (ChangedSince(path, before)) return "the file changed while it was measured";
  if (!measured) {
    // The pass gave no figures though the file's state is the same. Its length is checked once
    // more; after that, an empty class is the reason left for a segmentation, but not for a total,
    // which has no classes.
    const uint64_t fileBytes = FileBytesNow(path);
    if (fileBytes < bytesNeeded) return ShortFile("region's", fileBytes, bytesNeeded);
    if (!options.total) return "one class is empty: no leaf or no non-leaf pixels in the region";
    return "the file changed while it was measured";
  }

  StoreResults(record, m);
  // Comes after StoreResults, so that what it writes into `m` stands.
  leaves.Finish(options, dpi, m, marked ? &*marked : nullptr);

  if (marked) {
    std::error_code ignored;
    // Compares the files themselves, so a link or another spelling of the input's path is caught
    // too. It must precede Finish, which puts the picture at markPath. A mark path that does not
    // exist yet compares as different.
    if (std::filesystem::equivalent(markPath, path, ignored)) return "the marked picture would overwrite the input file";
    if (std::string problem = marked->Finish(markPath); !problem.empty()) return problem;
  }
  return std::string();
}

}  // namespace

// The returned reason and `measured` are separate: an empty string with `measured` false means
// that the pass ended without figures, and the caller finds out why.
std::string RunPass(const Options& options, const std::string& path, LeafAnalysis& record, bool& measured,
                    const std::function<bool()>& changed) {
  if (options.total) {
    measured = record.TotalStatistics(path);
    return std::string();
  }
  try {
    // Without marks or leaves nothing needs the classes pixel by pixel: the
    // figures come from one read of the file.
    const bool unmarked = options.mark == MarkMode::kNone && !options.MeasuresLeaves();
    measured = unmarked ? record.SegmentUnmarked(path) : record.Segment(path);
  } catch (const InOutError&) {
    // Passed on so that MeasureFile reports a failed read, not a failed threshold method.
    throw;
  } catch (const RunTimeError& error) {
    // A file rewritten during the pass can make the method fail, so the change is named as the
    // reason when there is one.
    if (changed()) return "the file changed while it was measured";
    return std::string("threshold method failed: ") + error.what();
  }
  return std::string();
}

// Judges the upper limit only; SizeProblem catches widths of zero or less.
std::string WidthProblem(int64_t width) {
  if (width > kMaxPictureWidth)
    return "wider than the row limit of " + std::to_string(kMaxPictureWidth) + " pixels (width " +
           std::to_string(width) + ")";
  return std::string();
}

// The record must have opened its bitmap already: without a region option, the corners come from
// the picture's size. Both corners belong to the region, hence the width and height less 1.
void ApplyOptions(const Options& options, int dpi, LeafAnalysis& record) {
  record.ScanDpi = dpi;
  record.Channel = options.channel;
  record.Method = options.method;
  record.FillMode = options.mark != MarkMode::kEdge;
  // The corners as a drag would leave them, without a band on the picture.
  const Region& r = options.region ? *options.region
                                   : Region{0, 0, record.PictureWidth() - 1, record.PictureHeight() - 1};
  record.SelectRegion(PassRegion{r.left, r.top, r.right, r.bottom});
}

void StoreResults(const LeafAnalysis& record, Measurement& m) {
  m.threshold = record.Threshold;
  m.leafCount = record.LeafCount;
  m.nonLeafCount = record.NonLeafCount;
  m.leafAreaMm2 = ReportLeafArea(record.ScanDpi, record.LeafCount);
  // The record counts its colour channels from 1, the measurement from 0: LeafMean[1] goes to
  // leafMean[0].
  for (int c = 1; c <= 3; ++c) {
    m.leafMean[c - 1] = record.LeafMean[c];
    m.leafSD[c - 1] = record.LeafSD[c];
    m.nonLeafMean[c - 1] = record.NonLeafMean[c];
    m.nonLeafSD[c - 1] = record.NonLeafSD[c];
  }
}

Measurement StartMeasurement(const Options& options, const std::string& path) {
  Measurement m;
  m.path = path;
  m.channel = options.channel;
  // With the resolution taken from the file, dpi keeps its default until Measure has read the
  // header.
  if (!options.dpiFromFile) m.dpi = options.dpi;
  return m;
}

// Exceptions derived from std::exception end here as the file's error text, so one bad file does
// not stop the others. The specific types must stay ahead of std::exception, or their own texts
// would never be used.
Measurement MeasureFile(const Options& options, const std::string& path, const std::string& markPath,
                        MemoryBudget* budget) {
  Measurement m = StartMeasurement(options, path);
  try {
    m.error = Measure(options, path, markPath, budget, m);
  } catch (const InOutError& error) {
    m.error = std::string("read failed: ") + error.what();
  } catch (const RunTimeError& error) {
    m.error = std::string("measurement failed: ") + error.what();
  } catch (const std::bad_alloc&) {
    m.error = "not enough memory";
  } catch (const std::exception& error) {
    m.error = error.what();
  }
  // `ok` follows from the error text alone. A failed measurement may still hold fields set before
  // the failure, such as dpi and region.
  m.ok = m.error.empty();
  return m;
}

}  // namespace vrn::cli
