#include "gui/scans/scan_preview.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <map>
#include <vector>

#include <QPainter>

#include "engine/base/canvas.h"
#include "engine/formats/picture_rows.h"
#include "engine/leaves/leaf_mask.h"
#include "engine/leaves/leaf_numbers.h"
#include "engine/measure/opened_picture.h"

namespace vrn {

namespace {

QRgb Rgb(Color c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

// Paints the picture's pixels that fall on the preview's samples.
class ReducingCanvas final : public Canvas {
 public:
  explicit ReducingCanvas(PreviewPicture& preview)
      : pixels_(preview.image.bits()), stride_(preview.image.bytesPerLine()), width_(preview.image.width()),
        height_(preview.image.height()), step_(preview.step) {}
  void SetPixel(int x, int y, Color color) override { FillSpan(y, x, x, color); }
  void FillSpan(int y, int firstX, int lastX, Color color) override {
    if (y < 0 || lastX < 0 || y % step_ != 0 || y / step_ >= height_) return;
    const int from = (std::max(firstX, 0) + step_ - 1) / step_, to = std::min(lastX / step_, width_ - 1);
    if (from > to) return;
    auto* line = reinterpret_cast<QRgb*>(pixels_ + static_cast<std::ptrdiff_t>(y / step_) * stride_);
    std::fill(line + from, line + to + 1, Rgb(color));
  }
  void InvertRectangle(int, int, int, int) override {}

 private:
  uchar* pixels_;
  qsizetype stride_;
  int width_, height_, step_;
};

// A copy of a preview's leaf mask that leaves are taken off, in sample
// coordinates.
class SampleMask {
 public:
  explicit SampleMask(const PreviewPicture& preview)
      : bits_(preview.leafMask), words_(preview.maskWords), width_(preview.image.width()),
        height_(preview.image.height()), step_(preview.step) {}

  bool At(int px, int py) const { return (bits_[Word(px, py)] >> (px % 64)) & 1; }

  // The samples of picture box `box`: those of its columns and rows that are
  // multiples of the step; empty when it holds none.
  QRect SamplesOf(const QRect& box) const {
    return QRect(QPoint((box.left() + step_ - 1) / step_, (box.top() + step_ - 1) / step_),
                 QPoint(std::min(box.right() / step_, width_ - 1), std::min(box.bottom() / step_, height_ - 1)));
  }

  // The sample a leaf is found from: the one of its first pixel, or the first
  // set one of its samples when a reduced preview has none there.
  std::optional<QPoint> Seed(QPoint first, const QRect& samples) const {
    const QPoint at(first.x() / step_, first.y() / step_);
    if (first.x() % step_ == 0 && first.y() % step_ == 0 && samples.contains(at) && At(at.x(), at.y())) return at;
    for (int py = samples.top(); py <= samples.bottom(); ++py)
      for (int px = samples.left(); px <= samples.right(); ++px)
        if (At(px, py)) return QPoint(px, py);
    return std::nullopt;
  }

  // Takes the 8-connected set samples within `samples` that hold `seed` off
  // the mask, a scan-line fill handing each run to visit(py, from, to).
  template <typename Visit>
  void Take(QPoint seed, const QRect& samples, Visit&& visit) {
    std::vector<std::array<int, 3>> todo;  // from, to, row
    const auto takeRun = [&](int px, int py) {
      int from = px;
      while (from > samples.left() && At(from - 1, py)) --from;
      const int to = std::min(NextClear(px, py) - 1, samples.right());
      for (int x = from; x <= to; ++x) bits_[Word(x, py)] &= ~(uint64_t{1} << (x % 64));
      visit(py, from, to);
      todo.push_back({from, to, py});
    };
    takeRun(seed.x(), seed.y());
    while (!todo.empty()) {
      const auto [from, to, py] = todo.back();
      todo.pop_back();
      for (const int next : {py - 1, py + 1}) {
        if (next < samples.top() || next > samples.bottom()) continue;
        const int last = std::min(to + 1, samples.right());
        for (int px = NextSet(std::max(from - 1, samples.left()), next); px <= last; px = NextSet(px + 1, next))
          takeRun(px, next);
      }
    }
  }

  // Hands every run of set samples to visit(py, from, to).
  template <typename Visit>
  void ForEachRun(Visit&& visit) const {
    for (int py = 0; py < height_; ++py)
      for (int px = NextSet(0, py); px < width_;) {
        const int to = NextClear(px, py) - 1;
        visit(py, px, to);
        px = NextSet(to + 1, py);
      }
  }

 private:
  std::size_t Word(int px, int py) const { return static_cast<std::size_t>(py) * words_ + px / 64; }
  // The first sample from `px` on in row `py` that is set (NextSet) or clear
  // (NextClear); the width when there is none.
  int NextSet(int px, int py) const { return Next(px, py, 0); }
  int NextClear(int px, int py) const { return Next(px, py, ~uint64_t{0}); }
  int Next(int px, int py, uint64_t flip) const {
    if (px >= width_) return width_;
    const uint64_t* row = bits_.data() + Word(0, py);
    uint64_t word = (row[px / 64] ^ flip) & (~uint64_t{0} << (px % 64));
    for (int w = px / 64;;) {
      if (word != 0) return std::min(w * 64 + std::countr_zero(word), width_);
      if (++w == words_) return width_;
      word = row[w] ^ flip;
    }
  }

  std::vector<uint64_t> bits_;
  int words_, width_, height_, step_;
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
    const QRect masked = region.value_or(QRect(0, 0, picture.Width(), picture.Height()));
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
        preview.problem = QStringLiteral("the picture ends before row %1").arg(y);
        break;
      }
      auto* line = reinterpret_cast<QRgb*>(preview.image.scanLine(py));
      for (int px = 0; px < preview.image.width(); ++px) {
        const uint8_t* p = bgr + static_cast<std::size_t>(px) * step * pixelBytes;
        line[px] = qRgb(p[2], p[1], p[0]);
      }
      if (!leafClass || y < masked.top() || y > masked.bottom()) continue;
      uint64_t* maskRow = preview.leafMask.data() + static_cast<std::size_t>(py) * preview.maskWords;
      for (int px = (std::max(masked.left(), 0) + step - 1) / step;
           px < preview.image.width() && px * step <= masked.right(); ++px)
        if (bgr[static_cast<std::size_t>(px) * step * pixelBytes + maskByte] <= leafClass->threshold)
          maskRow[px / 64] |= uint64_t{1} << (px % 64);
    }
    picture.Close();
  } catch (const std::exception& error) {
    preview.problem = QString::fromLocal8Bit(error.what());
  }
  return preview;
}

QRegion LeafOutline(const PreviewPicture& preview, QPoint first, const QRect& box) {
  if (preview.leafMask.empty()) return QRegion(box);
  SampleMask mask(preview);
  const QRect samples = mask.SamplesOf(box);
  if (samples.isEmpty()) return {};
  const std::optional<QPoint> seed = mask.Seed(first, samples);
  if (!seed) return {};
  const int step = preview.step;
  std::vector<QRect> runs;
  mask.Take(*seed, samples, [&](int py, int from, int to) {
    runs.emplace_back(from * step, py * step, (to - from + 1) * step, step);
  });
  // Disjoint runs, a height a row, in the order a region holds its rectangles.
  std::sort(runs.begin(), runs.end(), [](const QRect& a, const QRect& b) {
    return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left());
  });
  QRegion outline;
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

void PaintLabelMarks(PreviewPicture& preview, const std::vector<LeafShape>& kept,
                     const std::optional<LeafShape>& reference, const PassRegion& region, LabelNumbers numbers,
                     const LesionTest* lesions) {
  if (preview.leafMask.empty()) return;
  SampleMask mask(preview);
  const auto paintRun = [&](Color colour) {
    return [&preview, rgb = Rgb(colour)](int py, int from, int to) {
      auto* line = reinterpret_cast<QRgb*>(preview.image.scanLine(py));
      std::fill(line + from, line + to + 1, rgb);
    };
  };
  // A kept leaf's run: its lesion samples black, judged by their own colours
  // before they are painted over.
  const auto paintKeptRun = [&](Color colour) {
    return [&preview, lesions, rgb = Rgb(colour), lesion = Rgb(kLesionColour)](int py, int from, int to) {
      auto* line = reinterpret_cast<QRgb*>(preview.image.scanLine(py));
      for (int px = from; px <= to; ++px)
        line[px] = lesions != nullptr && lesions->IsLesion(static_cast<uint8_t>(qRed(line[px])),
                                                            static_cast<uint8_t>(qGreen(line[px])))
                       ? lesion
                       : rgb;
    };
  };
  // As the engine paints them: each leaf found from its first pixel and
  // taken off the mask; what is left are the dropped leaves.
  const auto paintLeaf = [&](const LeafShape& leaf, const auto& paint) {
    const QRect samples = mask.SamplesOf(QRect(QPoint(leaf.bbox[0], leaf.bbox[1]), QPoint(leaf.bbox[2], leaf.bbox[3])));
    if (samples.isEmpty()) return;
    if (const std::optional<QPoint> seed = mask.Seed(QPoint(leaf.firstX, leaf.firstY), samples))
      mask.Take(*seed, samples, paint);
  };
  // The pieces of a split leaf: the preview's samples hold no dividing line,
  // so each sample a piece's fill reaches goes to the piece of its leaf
  // whose box holds it and whose centroid is nearest.
  const auto paintPieceRun = [&](const std::vector<std::size_t>& pieces) {
    return [&, pieces, lesion = Rgb(kLesionColour)](int py, int from, int to) {
      auto* line = reinterpret_cast<QRgb*>(preview.image.scanLine(py));
      const double y = static_cast<double>(py) * preview.step;
      for (int px = from; px <= to; ++px) {
        const double x = static_cast<double>(px) * preview.step;
        std::size_t nearest = pieces.front();
        double best = std::numeric_limits<double>::infinity();
        bool inBox = false;
        for (const std::size_t i : pieces) {
          const LeafShape& piece = kept[i];
          const bool holds = piece.bbox[0] <= x && x <= piece.bbox[2] && piece.bbox[1] <= y && y <= piece.bbox[3];
          const double distance = (x - piece.centroidX) * (x - piece.centroidX) + (y - piece.centroidY) * (y - piece.centroidY);
          if ((holds && !inBox) || (holds == inBox && distance < best)) {
            nearest = i;
            best = distance;
            inBox = holds;
          }
        }
        const bool isLesion = lesions != nullptr && lesions->IsLesion(static_cast<uint8_t>(qRed(line[px])),
                                                                      static_cast<uint8_t>(qGreen(line[px])));
        line[px] = isLesion ? lesion : Rgb(KeptLeafColour(static_cast<int>(nearest) + 1));
      }
    };
  };
  std::map<std::pair<int, int>, std::vector<std::size_t>> piecesOf;  // by their leaf's first pixel
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (kept[i].pieces > 1) piecesOf[{kept[i].joinedFirstX, kept[i].joinedFirstY}].push_back(i);
  if (reference) paintLeaf(*reference, paintRun(kReferenceColour));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].pieces > 1)
      paintLeaf(kept[i], paintPieceRun(piecesOf.at({kept[i].joinedFirstX, kept[i].joinedFirstY})));
    else
      paintLeaf(kept[i], paintKeptRun(KeptLeafColour(static_cast<int>(i) + 1)));
  }
  mask.ForEachRun(paintRun(kDroppedLeafColour));
  if (numbers == LabelNumbers::kLeftOut) return;
  // The numbers over everything, in the leaves' order; only the rows that
  // fall on samples.
  ReducingCanvas canvas(preview);
  const int step = preview.step;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const PlacedNumber placed = PlaceNumber(static_cast<int>(i) + 1, kept[i].centroidX, kept[i].centroidY);
    for (int y = (std::max(placed.FirstRow(), 0) + step - 1) / step * step; y <= placed.LastRow(); y += step)
      PaintNumberRow(canvas, placed, y, region);
  }
}

}  // namespace vrn
