// libFuzzer target: arbitrary bytes as a bitmap file, measured the way the
// program measures it. The last kControlBytes bytes of an input choose the
// region, channel, method and fill mode; the rest is the file.
//
// Run-time errors (vrn::RunTimeError) and false returns are expected outcomes.
// Everything else is a finding: a sanitizer report, an exception of another
// kind, a painted pixel outside the region and its one-pixel Find Edge border,
// a file left open after a pass, or a successful result that does not add up.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/bitmap/bmp_format.h"
#include "engine/base/canvas.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "engine/base/errors.h"
#include "engine/passes/leaf_analysis.h"

namespace {

constexpr std::size_t kControlBytes = 10;
constexpr std::size_t kHeaderBytes = vrn::kBitmapHeaderBytes;
constexpr int kCanvasMaxWidth = 2048;
constexpr int kCanvasMaxHeight = 64;
constexpr int32_t kBatchMaxRowBytes = 20000;  // a record with a larger row buffer, as the batch command makes
constexpr vrn::Color kBackground = 0x405060;  // neither white, the edge colour nor an inverse of them


MemoryFile& InputFile() {
  static MemoryFile file("vrn-fuzz-bitmap");
  return file;
}

// Forwards painting to a canvas chosen once the picture's size is known.
class ForwardingCanvas final : public vrn::Canvas {
 public:
  vrn::MemoryCanvas* target = nullptr;
  void SetPixel(int x, int y, vrn::Color color) override {
    if (target) target->SetPixel(x, y, color);
  }
  void FillSpan(int y, int firstX, int lastX, vrn::Color color) override {
    if (target) target->FillSpan(y, firstX, lastX, color);
  }
  void InvertRectangle(int x1, int y1, int x2, int y2) override {
    if (target) target->InvertRectangle(x1, y1, x2, y2);
  }
};

class CountingNotifier final : public vrn::Notifier {
 public:
  int messages = 0;
  void ShowMessage(const std::string& text) override {
    FUZZ_CHECK(text == vrn::kNot24BitMessage);
    ++messages;
  }
};

struct Control {
  bool fillMode, hasSelection, batchRecord, invalidChannel;
  uint8_t method, channel;
  uint8_t nearFlags;          // bit i: corner i is brought near the picture
  bool wholePicture;          // select the whole picture
  bool secondSegment;         // a second Segment with another method on the same histogram
  bool earlierFile;           // a small valid bitmap is opened first, so short headers keep its bytes
  bool replacedBetweenPasses; // the file changes between the histogram and the segmentation pass
  int16_t corner[4];          // SelLeft, SelTop, SelRight, SelBottom
};

Control ReadControl(const uint8_t* c) {
  Control k{};
  k.fillMode = c[0] & 1;
  k.method = (c[0] >> 1) & 3;  // 3: no such method, the threshold stays as it was
  const int channel = (c[0] >> 3) & 3;
  k.channel = static_cast<uint8_t>(channel + 1);
  k.invalidChannel = channel == 3 && (c[0] & 0x20);
  if (k.invalidChannel) k.channel = (c[1] & 0x80) ? 4 : 0;
  if (channel == 3 && !k.invalidChannel) k.channel = 3;
  k.hasSelection = c[0] & 0x40;
  k.batchRecord = c[0] & 0x80;
  k.nearFlags = c[1] & 0x0F;
  k.wholePicture = c[1] & 0x10;
  k.secondSegment = c[1] & 0x20;
  k.earlierFile = (c[1] & 0x40) && !(c[1] & 0x80);
  k.replacedBetweenPasses = (c[1] & 0xC0) == 0xC0;
  for (int i = 0; i < 4; ++i) k.corner[i] = static_cast<int16_t>(c[2 + 2 * i] | (c[3 + 2 * i] << 8));
  return k;
}

int16_t NearPicture(int16_t raw, int32_t size) {
  const int32_t span = std::min<int32_t>(size, 32000) + 8;
  const int32_t v = static_cast<uint16_t>(raw) % span - 4;
  return static_cast<int16_t>(v);
}

// A valid 4 x 3 24-bit bitmap.
std::vector<uint8_t> SmallBitmap() {
  const vrn::BitmapHeaderBytes header = vrn::EncodeBitmapHeaders(vrn::UncompressedHeaders(4, 3, 24, 0));
  std::vector<uint8_t> out(header.size() + 3 * 12);
  std::copy(header.begin(), header.end(), out.begin());
  for (std::size_t i = header.size(); i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 37);
  return out;
}

struct Region {
  int left, top, right, bottom;
  bool Empty() const { return left > right || top > bottom; }
  double Pixels() const { return Empty() ? 0.0 : double(right - left + 1) * double(bottom - top + 1); }
};

// The selection clipped to a picture of width x height, worked out here
// rather than taken from the engine.
Region Clip(const vrn::LeafAnalysis& record, int32_t width, int32_t height) {
  return Region{std::max<int>(record.SelLeft, 0), std::max<int>(record.SelTop, 0),
                static_cast<int>(std::min<int64_t>(record.SelRight, int64_t{width} - 1)),
                static_cast<int>(std::min<int64_t>(record.SelBottom, int64_t{height} - 1))};
}

// May pass painting touch pixel (x, y)? The region, the column left of it and
// the row below it (not the corner between them), and the inset rectangle a
// successful Segment draws when a selection is shown.
struct PaintRule {
  Region region;
  bool insetAllowed = false;
  int insetLeft = 0, insetTop = 0, insetRight = -1, insetBottom = -1;
  bool InRegion(int x, int y) const {
    return x >= region.left && x <= region.right && y >= region.top && y <= region.bottom;
  }
  bool InBorder(int x, int y) const {
    if (region.Empty()) return false;
    return (x == region.left - 1 && y >= region.top && y <= region.bottom) ||
           (y == region.bottom + 1 && x >= region.left && x <= region.right);
  }
  bool InInset(int x, int y) const {
    return insetAllowed && x >= insetLeft && x <= insetRight && y >= insetTop && y <= insetBottom;
  }
};

void CheckPainting(const vrn::MemoryCanvas& before, const vrn::MemoryCanvas& after, const PaintRule& rule,
                   bool fillMode) {
  const std::size_t rowBytes = static_cast<std::size_t>(after.Width()) * 3;
  for (int y = 0; y < after.Height(); ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * rowBytes;
    if (std::memcmp(before.Bytes().data() + at, after.Bytes().data() + at, rowBytes) == 0) continue;
    for (int x = 0; x < after.Width(); ++x) {
      const vrn::Color was = before.Pixel(x, y), now = after.Pixel(x, y);
      if (was == now) continue;
      if (rule.InInset(x, y)) continue;
      FUZZ_CHECK(rule.InRegion(x, y) || (!fillMode && rule.InBorder(x, y)));
      FUZZ_CHECK(now == (fillMode ? vrn::kWhite : vrn::kEdgeColour));
    }
  }
}

bool WithinLevels(double v) { return v >= 0.0 && v <= 255.0; }
bool WithinSpread(double sd) { return sd >= 0.0 && sd <= 127.5 + 1e-9; }

double ChannelTotal(const vrn::LevelCounts& h) {
  double n = 0;
  for (int v = 0; v <= 255; ++v) n += h[v];
  return n;
}

template <typename Pass>
bool Run(vrn::LeafAnalysis& record, Pass pass, bool& threw) {
  threw = false;
  bool result = false;
  try {
    result = pass();
  } catch (const vrn::RunTimeError&) {
    threw = true;
  }
  FUZZ_CHECK(!record.BmpFile.IsOpen());  // every pass closes its file, however it ends
  return result;
}

void FuzzOne(const uint8_t* data, std::size_t size) {
  uint8_t control[kControlBytes];
  const std::size_t fileSize = SplitControlBytes(data, size, control, kControlBytes);
  const Control k = ReadControl(control);
  MemoryFile& file = InputFile();
  const std::string& path = file.Path();

  ForwardingCanvas canvas;
  CountingNotifier notifier;
  vrn::LeafAnalysis record(canvas, notifier, k.batchRecord ? kBatchMaxRowBytes : vrn::kProgramMaxRowBytes);

  if (k.earlierFile) {
    const std::vector<uint8_t> small = SmallBitmap();
    file.Replace(small.data(), small.size());
    FUZZ_CHECK(record.OpenBitmap(path));
    record.BmpFile.Close();
  }
  file.Replace(data, fileSize);

  // Probe the file first to learn the picture's size.
  int messages = notifier.messages;
  bool opened = false;
  try {
    opened = record.OpenBitmap(path);
  } catch (const vrn::RunTimeError&) {
  }
  FUZZ_CHECK(notifier.messages - messages <= 1);
  if (opened) {
    FUZZ_CHECK(record.BmpFile.IsOpen());
    FUZZ_CHECK(record.RowBytes > 0 && record.RowBytes <= record.MaxRowBytes && record.RowBytes % 4 == 0);
    FUZZ_CHECK(record.PixelBytes == 3 || record.PixelBytes == 4);
    FUZZ_CHECK(int64_t{record.PictureWidth()} * record.PixelBytes <= record.RowBytes);
    FUZZ_CHECK(record.PictureHeight() > 0);
    FUZZ_CHECK(record.DataOffset >= vrn::kBitmapHeaderBytes);
    record.BmpFile.Close();
  } else {
    FUZZ_CHECK(!record.BmpFile.IsOpen());
  }
  const int32_t width = opened ? record.PictureWidth() : 16;
  const int32_t height = opened ? record.PictureHeight() : 16;

  // The selection.
  if (k.wholePicture) {
    record.SelLeft = 0;
    record.SelTop = 0;
    record.SelRight = static_cast<int16_t>(std::min<int32_t>(width, 32767) - 1);
    record.SelBottom = static_cast<int16_t>(std::min<int32_t>(height, 32767) - 1);
  } else {
    int16_t* corners[4] = {&record.SelLeft, &record.SelTop, &record.SelRight, &record.SelBottom};
    for (int i = 0; i < 4; ++i)
      *corners[i] = (k.nearFlags >> i) & 1 ? NearPicture(k.corner[i], i % 2 ? height : width) : k.corner[i];
  }
  record.Channel = k.channel;
  record.Method = k.method;
  record.FillMode = k.fillMode;
  record.HasSelection = k.hasSelection;

  vrn::MemoryCanvas picture(std::clamp<int32_t>(width, 1, kCanvasMaxWidth),
                            std::clamp<int32_t>(height, 1, kCanvasMaxHeight), kBackground);
  canvas.target = &picture;
  const Region region = Clip(record, width, height);
  const double regionPixels = region.Pixels();
  PaintRule rule;
  rule.region = region;

  bool threw;

  // The histogram pass paints nothing.
  const vrn::MemoryCanvas untouched = picture;
  const bool histogram = Run(record, [&] { return record.BuildHistogram(path); }, threw);
  CheckPainting(untouched, picture, PaintRule{Region{0, 0, -1, -1}}, k.fillMode);
  if (histogram) {
    FUZZ_CHECK(opened);
    FUZZ_CHECK(record.HistValid);
    for (int c = 1; c <= 3; ++c) FUZZ_CHECK(ChannelTotal(record.RegionHist[c]) == regionPixels);
  }
  const vrn::ChannelHistogram regionHist = record.RegionHist;

  // Threshold selection on the histogram just built: a level with pixels on both sides.
  if (histogram && !k.invalidChannel && k.method <= 2) {
    try {
      record.SelectThreshold(k.channel);
      const vrn::LevelCounts& h = record.RegionHist[k.channel];
      double below = 0, above = 0;
      for (int v = 0; v <= 255; ++v) (v <= record.Threshold ? below : above) += h[v];
      FUZZ_CHECK(below > 0 && above > 0);
    } catch (const vrn::RunTimeError&) {
    }
  }

  if (k.replacedBetweenPasses && fileSize > kHeaderBytes) {
    // Another picture of the same header: the pixel bytes inverted, the file cut short.
    std::vector<uint8_t> other(data, data + fileSize);
    for (std::size_t i = kHeaderBytes; i < other.size(); ++i) other[i] = static_cast<uint8_t>(~other[i]);
    other.resize(kHeaderBytes + (other.size() - kHeaderBytes) * 3 / 4);
    file.Replace(other.data(), other.size());
  }

  // The segmentation pass.
  if (k.hasSelection && region.Pixels() > 0) {
    rule.insetAllowed = true;
    rule.insetLeft = std::min(record.SelLeft + 1, record.SelRight - 1);
    rule.insetRight = std::max(record.SelLeft + 1, record.SelRight - 1) - 1;
    rule.insetTop = std::min(record.SelTop + 1, record.SelBottom - 1);
    rule.insetBottom = std::max(record.SelTop + 1, record.SelBottom - 1) - 1;
  }
  for (int round = 0; round < (k.secondSegment ? 2 : 1); ++round) {
    if (round == 1) record.Method = static_cast<uint8_t>((record.Method + 1) % 3);
    const vrn::MemoryCanvas before = picture;
    const bool segmented = Run(record, [&] { return record.Segment(path); }, threw);
    CheckPainting(before, picture, rule, k.fillMode);
    if (threw) {
      // A run-time error stops the pass before its walk: nothing painted, nothing counted.
      FUZZ_CHECK(picture.Bytes() == before.Bytes());
      FUZZ_CHECK(record.LeafCount == 0 && record.NonLeafCount == 0);
    }
    if (!segmented) continue;
    FUZZ_CHECK(!record.HasSelection);
    FUZZ_CHECK(record.LeafCount > 0 && record.NonLeafCount > 0);
    FUZZ_CHECK(record.LeafCount + record.NonLeafCount == regionPixels);
    for (int c = 1; c <= 3; ++c) {
      FUZZ_CHECK(WithinLevels(record.LeafMean[c]) && WithinLevels(record.NonLeafMean[c]));
      FUZZ_CHECK(WithinSpread(record.LeafSD[c]) && WithinSpread(record.NonLeafSD[c]));
      FUZZ_CHECK(ChannelTotal(record.LeafHist[c]) == record.LeafCount);
    }
    // Leaf pixels are those at or below the threshold in the chosen channel.
    const vrn::LevelCounts& leaf = record.LeafHist[record.Channel];
    for (int v = record.Threshold + 1; v <= 255; ++v) FUZZ_CHECK(leaf[v] == 0);
    if (!k.replacedBetweenPasses) {
      FUZZ_CHECK(histogram || record.HistValid);
      const vrn::LevelCounts& all = record.RegionHist[record.Channel];
      for (int v = 0; v <= record.Threshold; ++v) FUZZ_CHECK(leaf[v] == all[v]);
      for (int c = 1; c <= 3; ++c)
        for (int v = 0; v <= 255; ++v) FUZZ_CHECK(record.LeafHist[c][v] <= record.RegionHist[c][v]);
      // Get Area whitens exactly the non-leaf pixels.
      if (k.fillMode && round == 0 && !rule.insetAllowed && region.bottom < picture.Height() &&
          region.right < picture.Width()) {
        double white = 0;
        for (int y = region.top; y <= region.bottom; ++y)
          for (int x = region.left; x <= region.right; ++x) white += picture.Pixel(x, y) == vrn::kWhite;
        FUZZ_CHECK(white == record.NonLeafCount);
      }
    }
    rule.insetAllowed = false;  // drawn once; HasSelection is now false
  }

  // The whole-region pass paints nothing.
  const vrn::MemoryCanvas beforeTotal = picture;
  const double countBefore = record.LeafCount;
  const bool total = Run(record, [&] { return record.TotalStatistics(path); }, threw);
  CheckPainting(beforeTotal, picture, PaintRule{Region{0, 0, -1, -1}}, k.fillMode);
  if (!opened && !k.replacedBetweenPasses) FUZZ_CHECK(!total && record.LeafCount == countBefore);
  if (total) {
    FUZZ_CHECK(record.LeafCount == regionPixels && regionPixels > 0);
    FUZZ_CHECK(record.NonLeafCount == 0 && record.Threshold == 0);
    for (int c = 1; c <= 3; ++c) {
      FUZZ_CHECK(WithinLevels(record.LeafMean[c]) && WithinSpread(record.LeafSD[c]));
      FUZZ_CHECK(record.NonLeafMean[c] == 0 && record.NonLeafSD[c] == 0);
      FUZZ_CHECK(ChannelTotal(record.RegionHist[c]) == regionPixels);
      FUZZ_CHECK(ChannelTotal(record.LeafHist[c]) == 0);
    }
    if (histogram && !k.replacedBetweenPasses) FUZZ_CHECK(record.RegionHist == regionHist);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  try {
    FuzzOne(data, size);
  } catch (const vrn::RunTimeError& error) {
    // Only the passes may raise run-time errors; one escaping the harness
    // came from the record's own setup.
    std::fprintf(stderr, "unexpected run-time error: %s\n", error.what());
    std::abort();
  }
  return 0;
}
