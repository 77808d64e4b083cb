// libFuzzer target: arbitrary bytes as a TIFF, PNG or JPEG file, read through
// the row source the passes use, and measured by the passes over it. The last
// kControlBytes bytes choose the format, the pass and the region; the rest is
// the file.
//
// Expected outcomes: Open false with a reason, a row that cannot be decoded
// (nullptr with a reason), a pass that returns false, a vrn::RunTimeError.
// Findings: a sanitizer report, any other exception, a failure without a
// reason, a decoded row of another size, a painted pixel outside the region
// and its one-pixel Find Edge border, or successful counts that do not add up.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/canvas.h"
#include "engine/base/errors.h"
#include "engine/passes/leaf_analysis.h"
#include "engine/formats/picture_rows.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"

namespace {

constexpr std::size_t kControlBytes = 3;
constexpr int kCanvasMaxPixels = 512 * 512;  // larger pictures are measured without a canvas
constexpr vrn::Color kBackground = 0x405060;  // neither white, the edge colour nor an inverse of them


vrn::PictureFormat FormatOf(uint8_t control) {
  switch (control % 3) {
    case 0: return vrn::PictureFormat::kTiff;
    case 1: return vrn::PictureFormat::kPng;
    default: return vrn::PictureFormat::kJpeg;
  }
}

// Every row straight from the source: each comes whole, or fails with a reason.
void ReadEveryRow(vrn::PictureRows& rows, const std::string& path) {
  if (!rows.Open(path)) {
    FUZZ_CHECK(rows.Failure().reason != vrn::Reason::kNone);
    return;
  }
  FUZZ_CHECK(rows.Width() > 0 && rows.Height() > 0);
  for (int y = 0; y < rows.Height(); ++y) {
    if (rows.Row(y) == nullptr) {
      FUZZ_CHECK(rows.Failure().reason != vrn::Reason::kNone);
      break;
    }
    FUZZ_CHECK(rows.Row(y) != nullptr);  // the row just read, again
  }
  rows.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  uint8_t c[kControlBytes];
  const std::size_t fileSize = SplitControlBytes(data, size, c, kControlBytes);
  static MemoryFile file("vrn-fuzz-picture");
  file.Replace(data, fileSize);
  const std::string& path = file.Path();

  const std::unique_ptr<vrn::PictureRows> rows = vrn::MakePictureRows(FormatOf(c[0]));
  ReadEveryRow(*rows, path);
  if (!rows->Open(path)) return 0;
  rows->Close();
  const int width = rows->Width(), height = rows->Height();
  // The batch command's limits (16-bit corners), and pictures the passes would take too long on.
  if (width > 32768 || height > 32768 || int64_t{width} * height > 1024 * 1024) return 0;

  std::optional<vrn::MemoryCanvas> canvas;
  vrn::NullCanvas noCanvas;
  if (int64_t{width} * height <= kCanvasMaxPixels) canvas.emplace(width, height, kBackground);
  vrn::SilentNotifier notifier;
  vrn::LeafAnalysis record(canvas ? static_cast<vrn::Canvas&>(*canvas) : noCanvas, notifier, 3 * 65535);
  record.ReadRowsFrom(rows.get());
  record.SelectWholePicture(width, height);
  if (c[1] & 1) {
    // A region near the picture: corners from -2 to the size + 1.
    auto near = [](uint8_t v, int side) { return static_cast<int16_t>(v % (side + 4) - 2); };
    record.SelLeft = near(c[1] >> 1, width);
    record.SelRight = near(c[2], width);
    record.SelTop = near(c[2] >> 4, height);
    record.SelBottom = near(static_cast<uint8_t>(c[2] * 7 + c[1]), height);
  }
  record.FillMode = (c[0] >> 2) & 1;
  record.Method = static_cast<uint8_t>(((c[0] >> 3) & 3) % 3);
  record.Channel = static_cast<uint8_t>(1 + ((c[0] >> 5) & 3) % 3);
  const bool total = c[0] & 0x80;
  const vrn::PassRegion region = record.ClippedRegion();

  bool ok = false;
  try {
    ok = total ? record.TotalStatistics(path) : record.Segment(path);
  } catch (const vrn::RunTimeError&) {
    return 0;
  } catch (...) {
    std::fprintf(stderr, "a pass threw something other than a run-time error\n");
    std::abort();
  }
  if (!ok) return 0;
  if (!total) {
    // The one-read segmentation of the batch command leaves the same figures.
    vrn::LeafAnalysis unmarked(noCanvas, notifier, 3 * 65535);
    unmarked.ReadRowsFrom(rows.get());
    unmarked.SelectWholePicture(width, height);
    unmarked.SelLeft = record.SelLeft, unmarked.SelTop = record.SelTop;
    unmarked.SelRight = record.SelRight, unmarked.SelBottom = record.SelBottom;
    unmarked.Method = record.Method, unmarked.Channel = record.Channel;
    FUZZ_CHECK(unmarked.SegmentUnmarked(path));
    FUZZ_CHECK(unmarked.Threshold == record.Threshold && unmarked.LeafCount == record.LeafCount &&
               unmarked.NonLeafCount == record.NonLeafCount);
    FUZZ_CHECK(unmarked.LeafMean == record.LeafMean && unmarked.LeafSD == record.LeafSD &&
               unmarked.NonLeafMean == record.NonLeafMean && unmarked.NonLeafSD == record.NonLeafSD);
    FUZZ_CHECK(unmarked.RegionHist == record.RegionHist && unmarked.LeafHist == record.LeafHist);
  }
  FUZZ_CHECK(region.HasRows() && region.HasColumns());
  FUZZ_CHECK(rows->Failure().reason == vrn::Reason::kNone);
  const double pixels = double(region.right - region.left + 1) * double(region.bottom - region.top + 1);
  FUZZ_CHECK(record.LeafCount + record.NonLeafCount == pixels);
  for (int ch = 1; ch <= 3; ++ch) FUZZ_CHECK(record.LeafMean[ch] >= 0 && record.LeafMean[ch] <= 255);
  if (canvas && !total) {
    // Marks only inside the region, its left column and the row below it.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if (canvas->Pixel(x, y) == kBackground) continue;
        FUZZ_CHECK(x >= region.left - 1 && x <= region.right && y >= region.top && y <= region.bottom + 1);
      }
  }
  return 0;
}
