/*
 * Decodes a picture into a reduced image and derives its histogram, a leaf's outline and the label
 * marks. DecodePreview picks the step and fills one PreviewPicture with samples, channel counts
 * and, if asked, a bit mask of leaf pixels. LeafOutline reads that mask, and PaintLabelMarks
 * paints over the same image, so both need a preview decoded first. Sample (px, py) stands for
 * picture pixel (px * step, py * step) throughout.
 */
#include "gui/scans/scan_preview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QPainter>

#include "engine/base/canvas.h"
#include "engine/base/region.h"
#include "engine/formats/picture_rows.h"
#include "engine/leaves/leaf_mask.h"
#include "engine/measure/opened_picture.h"

namespace vrn {

namespace {

QRgb Rgb(Color c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

// Paints the picture's pixels that fall on the preview's samples.
class ReducingCanvas final : public Canvas {
 public:
  explicit ReducingCanvas(PreviewPicture& preview) : preview_(preview) {}
  void SetPixel(int x, int y, Color color) override {
    const int step = preview_.step;
    if (x < 0 || y < 0 || x % step != 0 || y % step != 0) return;
    const int px = x / step, py = y / step;
    if (px < preview_.image.width() && py < preview_.image.height()) preview_.image.setPixel(px, py, Rgb(color));
  }
  void FillSpan(int y, int firstX, int lastX, Color color) override {
    const int step = preview_.step;
    if (y < 0 || y % step != 0) return;
    // Starts at the first multiple of the step in the span, so x = 5 with step 4 starts at 8;
    // SetPixel cuts off what lies past the right edge.
    for (int x = (std::max(firstX, 0) + step - 1) / step * step; x <= lastX; x += step) SetPixel(x, y, color);
  }
  void InvertRectangle(int, int, int, int) override {}

 private:
  PreviewPicture& preview_;
};

// The label marks taken as the engine paints them: a bitmap's on the
// reducing canvas as they come, another format's from its whole picture.
class PreviewMarks final : public MarkSink {
 public:
  PreviewMarks(PreviewPicture& preview, uint64_t maxBytes) : canvas_(preview), preview_(preview), maxBytes_(maxBytes) {}
  Problem Reserve(const OpenedPicture&, uint64_t engineBytes) override {
    if (engineBytes > maxBytes_)
      return {Reason::kMarkMemory, "its marks need " + std::to_string(engineBytes >> 20) + " MiB, more than the preview's " +
                                       std::to_string(maxBytes_ >> 20)};
    return {};
  }
  Problem BeginStream(OpenedPicture&, Canvas*& canvas) override {
    canvas = &canvas_;
    return {};
  }
  Problem EndStream() override { return {}; }
  Problem TakeWhole(const MemoryCanvas& marked, const OpenedPicture&) override {
    // The last sample stays inside the marked picture although the image's size is rounded up: 10
    // columns at step 4 give 3 samples, at 0, 4 and 8.
    for (int y = 0; y < preview_.image.height(); ++y)
      for (int x = 0; x < preview_.image.width(); ++x)
        preview_.image.setPixel(x, y, Rgb(marked.Pixel(x * preview_.step, y * preview_.step)));
    return {};
  }

 private:
  ReducingCanvas canvas_;
  PreviewPicture& preview_;
  uint64_t maxBytes_;
};

}  // namespace

// Tries steps from 1 up until the reduced size fits. A row costs 4 bytes a sample plus whole
// 64-bit mask words. For 10000 x 10000 in 64 MiB, step 2 needs 20632 * 5000 = 103160000 bytes, too
// many; step 3 gives 3334 samples a side and 13760 * 3334 = 45875840, which fits. maxBytes must be
// at least 12, the cost of a single sample, for the loop to end.
int PreviewStep(int64_t width, int64_t height, uint64_t maxBytes) {
  int step = 1;
  const auto bytes = [&](int s) {
    const uint64_t columns = static_cast<uint64_t>((width + s - 1) / s);
    return (4 * columns + (columns + 63) / 64 * 8) * static_cast<uint64_t>((height + s - 1) / s);
  };
  while (bytes(step) > maxBytes) ++step;
  return step;
}

PreviewPicture DecodePreview(const std::string& path, uint64_t maxBytes, std::optional<QRect> region,
                             std::optional<LeafClass> leafClass) {
  PreviewPicture preview;
  try {
    OpenedPicture picture;
    if (Problem problem = OpenPicture(path, picture)) {
      preview.problem = QString::fromStdString(problem.Text());
      return preview;
    }
    preview.pictureWidth = picture.Width();
    preview.pictureHeight = picture.Height();
    const int step = preview.step = PreviewStep(picture.Width(), picture.Height(), maxBytes);
    preview.image = QImage((picture.Width() + step - 1) / step, (picture.Height() + step - 1) / step,
                           QImage::Format_RGB32);
    preview.image.fill(Qt::white);
    if (leafClass) {
      preview.maskWords = (preview.image.width() + 63) / 64;
      preview.leafMask.assign(static_cast<std::size_t>(preview.maskWords) * preview.image.height(), 0);
    }
    // The leaf class's channel as a byte of the BGR pixel.
    const int maskByte = leafClass ? kChannelBlue - leafClass->channel : 0;
    // QRect's right() and bottom() are the last column and row, so the tests below take both ends
    // in.
    const QRect counted = region.value_or(QRect(0, 0, picture.Width(), picture.Height()));
    const int pixelBytes = picture.IsBitmap() ? picture.Layout().pixelBytes : 3;
    std::vector<uint8_t> bitmapRow(picture.IsBitmap() ? static_cast<std::size_t>(picture.Width()) * pixelBytes : 0);
    for (int py = 0; py < preview.image.height(); ++py) {
      const int y = py * step;
      const uint8_t* bgr = nullptr;
      if (picture.IsBitmap()) {
        if (picture.CopyPixels(y, bitmapRow.data())) bgr = bitmapRow.data();
      } else {
        bgr = picture.Decoder().Row(y);
      }
      if (bgr == nullptr) {
        // The rows already decoded are kept; the rest stay white.
        preview.problem = QStringLiteral("the picture ends before row %1").arg(y);
        break;
      }
      auto* line = reinterpret_cast<QRgb*>(preview.image.scanLine(py));
      const bool rowCounts = y >= counted.top() && y <= counted.bottom();
      for (int px = 0; px < preview.image.width(); ++px) {
        const uint8_t* p = bgr + static_cast<std::size_t>(px) * step * pixelBytes;
        line[px] = qRgb(p[2], p[1], p[0]);
        if (!rowCounts || px * step < counted.left() || px * step > counted.right()) continue;
        ++preview.histogram[0][p[2]];
        ++preview.histogram[1][p[1]];
        ++preview.histogram[2][p[0]];
        // Bit px % 64 of word px / 64: sample 70 is bit 6 of its row's second word, as LeafSample
        // reads it.
        if (leafClass && p[maskByte] <= leafClass->threshold)
          preview.leafMask[static_cast<std::size_t>(py) * preview.maskWords + px / 64] |= uint64_t{1} << (px % 64);
      }
    }
    picture.Close();
  } catch (const std::exception& error) {
    preview.problem = QString::fromLocal8Bit(error.what());
  }
  return preview;
}

QRegion LeafOutline(const PreviewPicture& preview, QPoint first, const QRect& box) {
  if (preview.leafMask.empty()) return QRegion(box);
  const int step = preview.step;
  // The box's samples: those of its columns and rows that are multiples of the step.
  const int left = (box.left() + step - 1) / step, top = (box.top() + step - 1) / step;
  // Rounding up at the left and down at the right keeps the samples inside the box. Columns 9 to
  // 15 at step 8 give left 2 and right 1: a small leaf can fall between the samples and then has
  // no outline.
  const int right = std::min(box.right() / step, preview.image.width() - 1);
  const int bottom = std::min(box.bottom() / step, preview.image.height() - 1);
  if (left > right || top > bottom) return {};
  std::optional<QPoint> seed;
  // The leaf's own first pixel is the surest seed, as another leaf can reach into the box. It must
  // lie in the box, since the fill's marks are indexed from the box's corner.
  if (first.x() % step == 0 && first.y() % step == 0 && preview.LeafSample(first.x() / step, first.y() / step))
    seed = QPoint(first.x() / step, first.y() / step);
  for (int py = top; !seed && py <= bottom; ++py)
    for (int px = left; !seed && px <= right; ++px)
      if (preview.LeafSample(px, py)) seed = QPoint(px, py);
  if (!seed) return {};
  // A scan-line fill over the box's samples, each run taken once.
  const int width = right - left + 1;
  std::vector<bool> taken(static_cast<std::size_t>(width) * (bottom - top + 1));
  const auto free = [&](int px, int py) {
    return preview.LeafSample(px, py) && !taken[static_cast<std::size_t>(py - top) * width + px - left];
  };
  std::vector<QRect> runs;
  std::vector<QPoint> todo{*seed};
  while (!todo.empty()) {
    const QPoint at = todo.back();
    todo.pop_back();
    // A sample can be pushed from several runs, so it is tested again when its turn comes.
    if (!free(at.x(), at.y())) continue;
    int from = at.x(), to = at.x();
    while (from > left && free(from - 1, at.y())) --from;
    while (to < right && free(to + 1, at.y())) ++to;
    // Marked before the neighbours are pushed, so that no sample joins two runs and the loop ends.
    for (int px = from; px <= to; ++px) taken[static_cast<std::size_t>(at.y() - top) * width + px - left] = true;
    runs.emplace_back(from * step, at.y() * step, (to - from + 1) * step, step);
    for (const int py : {at.y() - 1, at.y() + 1}) {
      if (py < top || py > bottom) continue;
      // One column past each end, so that diagonal neighbours connect.
      for (int px = std::max(from - 1, left); px <= std::min(to + 1, right); ++px)
        if (free(px, py)) todo.push_back({px, py});
    }
  }
  // Disjoint runs, a height a row, in the order a region holds its rectangles.
  std::sort(runs.begin(), runs.end(), [](const QRect& a, const QRect& b) {
    return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left());
  });
  QRegion outline;
  // setRects takes the rectangles as given and needs them sorted and apart. Each run was grown as
  // far as it goes, so two on a row never touch.
  outline.setRects(runs.data(), static_cast<int>(runs.size()));
  return outline;
}

QImage HistogramPicture(const std::array<uint64_t, 256>& counts, int threshold, int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  // At least 1, so that an empty histogram draws flat bars and does not divide by zero.
  const uint64_t highest = std::max<uint64_t>(1, *std::max_element(counts.begin(), counts.end()));
  const double columnWidth = static_cast<double>(width) / 256;
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::darkGray);
  for (int value = 0; value < 256; ++value) {
    const double bar = static_cast<double>(counts[value]) / highest * (height - 1);
    painter.drawRect(QRectF(value * columnWidth, height - bar, columnWidth, bar));
  }
  if (threshold >= 0 && threshold < 256) {
    painter.setPen(QPen(Qt::red, 1));
    // The middle of the value's column: at width 512 a column is 2 wide, and threshold 100 has its
    // line at 201.
    const double x = (threshold + 0.5) * columnWidth;
    painter.drawLine(QPointF(x, 0), QPointF(x, height));
  }
  return picture;
}

void PaintLabelMarks(PreviewPicture& preview, const std::string& path, const MeasureRequest& request,
                     uint64_t maxBytes) {
  // A picture that failed to open has no image to paint on, and keeps its own problem text.
  if (preview.image.isNull()) return;
  // The engine's share known before any pass: the mask of the region's leaf
  // pixels, and for another format than a bitmap the whole picture too.
  const PassRegion whole{0, 0, preview.pictureWidth - 1, preview.pictureHeight - 1};
  const PassRegion region = ClipToPicture(request.region.value_or(whole), preview.pictureWidth, preview.pictureHeight);
  uint64_t needed = region.HasColumns() && region.HasRows() ? LeafMask::MemoryNeeded(region) : 0;
  if (FormatOfFile(path) != PictureFormat::kBitmap)
    needed += uint64_t{3} * static_cast<uint64_t>(preview.pictureWidth) * static_cast<uint64_t>(preview.pictureHeight);
  // A 10000 x 10000 JPEG needs 300000000 bytes, 286 MiB, for its pixels alone, so under the
  // default 64 MiB it is refused before the measurement starts.
  if (needed > maxBytes) {
    preview.problem = QStringLiteral("marks not shown: they need %1 MiB, more than the preview's %2")
                          .arg(needed >> 20)
                          .arg(maxBytes >> 20);
    return;
  }
  MeasureRequest marked = request;
  marked.mark = MarkMode::kLabel;
  PreviewMarks marks(preview, maxBytes);
  const MeasureResult result = MeasurePicture(path, marked, &marks);
  if (!result.Ok()) preview.problem = QStringLiteral("marks not shown: ") + QString::fromStdString(result.problem.Text());
}

}  // namespace vrn
