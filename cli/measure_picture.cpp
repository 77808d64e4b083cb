/*
 * Measures one picture file in stages: open it for its size and resolution, settle the dpi, clip
 * the region, then run the passes that fill the result. The first step to fail ends the
 * measurement with its reason, and an empty string means success. When marks are wanted, the whole
 * picture is also decoded into memory before the passes and written as PNG after them. One row
 * source serves the decodes and the analyses alike.
 */
#include "cli/measure_picture.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/leaf_selection.h"
#include "cli/marked_png.h"
#include "engine/canvas.h"
#include "engine/errors.h"
#include "engine/leaf_analysis.h"

namespace vrn::cli {

namespace {

// Why a pass over the rows failed: the decoder's reason when it met one.
std::string PassProblem(const PictureRows& rows, const std::string& otherwise) {
  return rows.Problem().empty() ? otherwise : rows.Problem();
}

}  // namespace

std::string DpiOfResolution(const StoredResolution& resolution, int& dpi) {
  const std::string wayOut = "; give the scan's resolution with --dpi N";
  if (!resolution.found) return "no resolution in the file (" + resolution.what + ")" + wayOut;
  // Compared before rounding, so 300 by 300.4 is refused although both would round to 300.
  if (resolution.xDpi != resolution.yDpi)
    return "different x and y resolutions in the file (" + resolution.what + ")" + wayOut;
  // Rounds to the nearest whole number: 99.06 becomes 99, while 0.4 becomes 0 and is refused
  // below.
  const long long fileDpi = std::llround(resolution.xDpi);
  if (fileDpi < 1) return "resolution in the file below 1 dpi (" + resolution.what + ")" + wayOut;
  if (fileDpi > 32767) return "resolution in the file above 32767 dpi (" + std::to_string(fileDpi) + " dpi)" + wayOut;
  // Written only after both range checks, so the cast cannot overflow and a refused resolution
  // leaves the caller's value alone.
  dpi = static_cast<int>(fileDpi);
  return std::string();
}

std::string MeasurePicture(const Options& options, const std::string& path, const std::string& markPath,
                           PictureFormat format, MemoryBudget* budget, const std::function<bool()>& changed,
                           Measurement& m) {
  // Declared before the analyses that are handed a raw pointer to it: locals are destroyed in
  // reverse order, so it outlives them.
  const std::unique_ptr<PictureRows> rows = MakePictureRows(format);
  if (!rows->Open(path)) return rows->Problem();
  rows->Close();
  // The decoders give at most 2^31 - 1 rows, all of which the command measures.
  if (std::string problem = WidthProblem(rows->Width()); !problem.empty()) return problem;

  int dpi = options.dpi;
  if (options.dpiFromFile)
    if (std::string problem = DpiOfResolution(rows->Resolution(), dpi); !problem.empty()) return problem;
  m.dpi = dpi;

  NullCanvas noMarks;
  SilentNotifier notifier;
  // Serves to clip the region in every mode, and also does the measuring when there are no marks
  // or the marks are labels.
  LeafAnalysis probe(noMarks, notifier, kMaxRowBytes);
  probe.ReadRowsFrom(rows.get());
  ApplyOptions(options, dpi, probe);
  // Read after ApplyOptions, since the options configure the analysis that clips it.
  const PassRegion region = probe.ClippedRegion();
  if (!region.HasRows() || !region.HasColumns()) return "region empty or outside the picture";
  m.region = std::array<int, 4>{region.left, region.top, region.right, region.bottom};

  // A marked picture is the whole picture, held in memory: taken only once a
  // decode of every row has shown that the file holds them.
  std::optional<MemoryCanvas> picture;
  std::optional<LeafAnalysis> markedRecord;
  BudgetShare memory;
  if (options.mark != MarkMode::kNone) {
    if (!LoadPictureRows(*rows, path, nullptr)) return PassProblem(*rows, "the file changed while it was measured");
    // Three bytes a pixel, widened before multiplying: 40000 by 40000 pixels need 4,800,000,000
    // bytes, more than 32 bits hold.
    const uint64_t needed = uint64_t{3} * static_cast<uint64_t>(rows->Width()) * static_cast<uint64_t>(rows->Height()) +
                            LeafMemoryNeeded(options, region);
    if (budget != nullptr && !memory.Take(*budget, needed))
      return "the marked picture needs " + std::to_string(needed) + " bytes of memory, more than the " +
             std::to_string(budget->Bytes()) + " of --max-memory";
    picture.emplace(rows->Width(), rows->Height());
    if (!LoadPictureRows(*rows, path, &*picture)) return PassProblem(*rows, "the file changed while it was measured");
    markedRecord.emplace(*picture, notifier, kMaxRowBytes);
    markedRecord->ReadRowsFrom(rows.get());
    ApplyOptions(options, dpi, *markedRecord);
  }
  // With --mark label the pass paints nothing: the leaves are painted once
  // all are known, from the leaf bits the mask keeps.
  LeafAnalysis& record = markedRecord && options.mark != MarkMode::kLabel ? *markedRecord : probe;
  LeafPass leaves(options, region, record);

  bool measured = false;
  if (std::string problem = RunPass(options, path, record, measured, changed); !problem.empty()) return problem;
  // Asked before `measured` is looked at, so that a file altered during the passes is not reported
  // as having an empty class.
  if (changed()) return "the file changed while it was measured";
  if (!measured) {
    if (!rows->Problem().empty()) return rows->Problem();
    if (!options.total) return "one class is empty: no leaf or no non-leaf pixels in the region";
    return "the file changed while it was measured";
  }
  StoreResults(record, m);
  leaves.Finish(options, dpi, m, picture ? &*picture : nullptr);

  if (picture) {
    std::error_code ignored;
    // Compares the files themselves, not the spelling of their paths, so a link to the input is
    // caught too. On an error, such as a mark path that does not exist yet, the call returns false
    // and the writing goes ahead.
    if (std::filesystem::equivalent(markPath, path, ignored)) return "the marked picture would overwrite the input file";
    if (std::string problem = WriteMarkedPng(markPath, *picture, rows->Resolution()); !problem.empty()) return problem;
  }
  return std::string();
}

}  // namespace vrn::cli
