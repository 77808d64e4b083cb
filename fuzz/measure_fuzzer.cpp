// libFuzzer target: arbitrary bytes as one input file of the batch command's
// measurement (MeasureFile), with and without the marked picture. The last
// kControlBytes bytes choose the options; the rest is the file.
//
// Findings: a sanitizer report, an exception out of MeasureFile (it never
// throws for a file's fault), memory taken on a header's word (libFuzzer's
// malloc limit), a success whose counts do not add up, or a marked picture
// that is not a readable 24-bit bitmap (a PNG, for a TIFF, PNG or JPEG input)
// of the picture's size.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "run/measure_file.h"
#include "cli/measure_options.h"
#include "engine/base/canvas.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "engine/passes/leaf_analysis.h"
#include "engine/formats/picture_rows.h"

namespace {

constexpr std::size_t kControlBytes = 10;

struct Paths {
  std::string folder, input, marked;
  Paths() {
    folder = (std::filesystem::temp_directory_path() / ("vrn-measure-fuzz-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    input = folder + "/input.bmp";
    marked = folder + "/marks/input.bmp";
    std::filesystem::create_directories(folder + "/marks");
  }
  ~Paths() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

const Paths& TheseRunsPaths() {
  static const Paths paths;
  return paths;
}

void WriteFile(const std::string& path, const uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  uint8_t c[kControlBytes];
  const std::size_t fileSize = SplitControlBytes(data, size, c, kControlBytes);
  const Paths& paths = TheseRunsPaths();
  WriteFile(paths.input, data, fileSize);
  std::filesystem::remove(paths.marked);

  vrn::MeasureRequest request;
  request.channel = static_cast<uint8_t>(1 + (c[0] & 3) % 3);
  request.method = static_cast<uint8_t>((c[0] >> 2) & 3) % 3;
  request.total = c[0] & 0x10;
  if (c[0] & 0x20) request.dpi.reset();
  request.mark = static_cast<vrn::MarkMode>((c[0] >> 6) & 3);
  // Leaves are measured on thresholded pictures only, as the command line allows.
  if (request.total && request.mark == vrn::MarkMode::kLabel) request.mark = vrn::MarkMode::kNone;
  if (!request.total) {
    request.leaves = c[1] & 2;
    request.filter.excludeEdge = c[1] & 4;
    if (c[1] & 8) request.filter.minAreaMm2 = (c[1] >> 4) * 0.5;
  }
  if (c[1] & 1) {
    auto corner = [&](int i) { return static_cast<int16_t>(c[2 + 2 * i] | (c[3 + 2 * i] << 8)); };
    request.region = vrn::PassRegion{corner(0), corner(1), corner(2), corner(3)};
  }
  vrn::MeasureResult m;
  try {
    m = vrn::run::MeasureFile(request, paths.input, paths.marked);
  } catch (...) {
    std::fprintf(stderr, "MeasureFile threw\n");
    std::abort();
  }
  if (!m.Ok()) {
    FUZZ_CHECK(!m.problem.Text().empty());
    return 0;
  }

  FUZZ_CHECK(m.region.has_value());
  const vrn::PassRegion& r = *m.region;
  FUZZ_CHECK(r.left <= r.right && r.top <= r.bottom && r.left >= 0 && r.top >= 0);
  const double pixels = double(r.right - r.left + 1) * double(r.bottom - r.top + 1);
  const vrn::Measurement& f = m.figures;
  FUZZ_CHECK(f.leafPixels + f.nonLeafPixels == pixels);
  FUZZ_CHECK(request.total ? f.nonLeafPixels == 0 : (f.leafPixels > 0 && f.nonLeafPixels > 0));
  for (int i = 0; i < 3; ++i) {
    FUZZ_CHECK(f.leafMean[i] >= 0 && f.leafMean[i] <= 255 && f.leafSD[i] >= 0 && f.leafSD[i] <= 127.5 + 1e-9);
    FUZZ_CHECK(f.nonLeafMean[i] >= 0 && f.nonLeafMean[i] <= 255);
  }

  // Every leaf kept lies in the region and holds leaf pixels; with no filter
  // the leaves hold every leaf pixel.
  int64_t leafPixels = 0;
  m.leaves.ForEach([&](int, const vrn::LeafShape& leaf) {
    FUZZ_CHECK(leaf.bbox[0] >= r.left && leaf.bbox[1] >= r.top && leaf.bbox[2] <= r.right && leaf.bbox[3] <= r.bottom);
    FUZZ_CHECK(leaf.areaPx > 0 && leaf.holePx >= leaf.holes);
    leafPixels += leaf.areaPx;
  });
  if (request.MeasuresLeaves() && !request.filter.excludeEdge && !request.filter.minAreaMm2)
    FUZZ_CHECK(static_cast<double>(leafPixels) == f.leafPixels);

  const vrn::PictureFormat format = vrn::FormatOfFile(paths.input);
  if (request.mark != vrn::MarkMode::kNone && format != vrn::PictureFormat::kBitmap) {
    // The marked picture of a TIFF, PNG or JPEG file: a PNG of the picture's size.
    const std::unique_ptr<vrn::PictureRows> input = vrn::MakePictureRows(format);
    const std::unique_ptr<vrn::PictureRows> marked = vrn::MakePictureRows(vrn::PictureFormat::kPng);
    FUZZ_CHECK(input->Open(paths.input));
    FUZZ_CHECK(marked->Open(paths.marked));
    FUZZ_CHECK(marked->Width() == input->Width() && marked->Height() == input->Height());
    for (int y = 0; y < marked->Height(); ++y) FUZZ_CHECK(marked->Row(y) != nullptr);
  } else if (request.mark != vrn::MarkMode::kNone) {
    // The marked picture: a 24-bit bitmap of the input picture's size.
    vrn::NullCanvas canvas;
    vrn::SilentNotifier notifier;
    vrn::LeafAnalysis input(canvas, notifier, vrn::kMaxRowBytes);
    vrn::LeafAnalysis marked(canvas, notifier, vrn::kMaxRowBytes);
    FUZZ_CHECK(input.OpenBitmap(paths.input));
    FUZZ_CHECK(marked.OpenBitmap(paths.marked));
    FUZZ_CHECK(marked.InfoHeader.biBitCount == 24);
    FUZZ_CHECK(marked.PictureWidth() == input.PictureWidth());
    FUZZ_CHECK(marked.PictureHeight() == input.PictureHeight());
    struct stat info {};
    FUZZ_CHECK(::stat(paths.marked.c_str(), &info) == 0);
    FUZZ_CHECK(static_cast<uint64_t>(info.st_size) ==
               54 + static_cast<uint64_t>(marked.RowBytes) * static_cast<uint64_t>(marked.PictureHeight()));
  }
  return 0;
}
