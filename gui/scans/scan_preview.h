#pragma once
// The scans window's preview: a picture decoded through the engine's row
// sources, reduced while it is decoded so that it holds a bounded amount of
// memory, with the label marks of its measurement painted over it.

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/measure/measure.h"

namespace vrn {

// What the preview holds of a picture at most: 64 MiB.
inline constexpr uint64_t kPreviewBytes = uint64_t{64} << 20;

struct PreviewPicture {
  QImage image;  // 32-bit; one pixel for every `step` x `step` pixels of the picture
  int step = 1;
  int pictureWidth = 0, pictureHeight = 0;
  QString problem;  // why there is no picture, or why it has no marks
  // The samples' values within the region, by channel (red, green, blue):
  // the picture's histogram when step is 1, a sample of it otherwise.
  std::array<std::array<uint64_t, 256>, 3> histogram{};
  // With a leaf class: a bit for each sample within the region, set where
  // it is of the leaf class; `maskWords` words a row of the image.
  std::vector<uint64_t> leafMask;
  int maskWords = 0;
  bool LeafSample(int px, int py) const {
    return (leafMask[static_cast<std::size_t>(py) * maskWords + px / 64] >> (px % 64)) & 1;
  }
};

// What the measurement took for leaf: the samples whose channel byte is at
// most the threshold.
struct LeafClass {
  uint8_t channel;  // kChannelRed, kChannelGreen or kChannelBlue
  int threshold;
};

// The step that keeps a width x height picture within `maxBytes` at four
// bytes a pixel and a bit of leaf mask.
int PreviewStep(int64_t width, int64_t height, uint64_t maxBytes);

// The picture at `path`, every step-th pixel of every step-th row, with the
// histogram of the samples within `region` (picture coordinates, inclusive;
// none: the whole picture) and, given `leafClass`, its leaf mask there.
PreviewPicture DecodePreview(const std::string& path, uint64_t maxBytes = kPreviewBytes,
                             std::optional<QRect> region = std::nullopt,
                             std::optional<LeafClass> leafClass = std::nullopt);

// The samples of the leaf whose first pixel (reading from the top row down)
// is `first` and whose bounding box is `box`, in picture coordinates, each
// sample a step x step square: the 8-connected samples of the leaf mask
// within the box that hold the sample of `first`, or the first set one of
// the box when a reduced preview has no sample there. Exactly the leaf's
// pixels when the step is 1; the box when the preview has no mask.
QRegion LeafOutline(const PreviewPicture& preview, QPoint first, const QRect& box);

// The histogram of one channel as a picture `width` x `height`, the threshold
// marked by a red line.
QImage HistogramPicture(const std::array<uint64_t, 256>& counts, int threshold, int width = 256, int height = 80);

// Measures the picture again as `request` asks, painting on `preview` what
// --mark label paints: each kept leaf in its colour and number, the dropped
// ones grey. A picture whose marks the engine would hold in more than
// `maxBytes` (a bit a pixel for a bitmap, the whole picture for another
// format) is left unmarked, its problem saying why.
void PaintLabelMarks(PreviewPicture& preview, const std::string& path, const MeasureRequest& request,
                     uint64_t maxBytes = kPreviewBytes);

}  // namespace vrn
