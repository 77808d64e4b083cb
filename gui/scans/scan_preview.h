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

#include "engine/base/region.h"
#include "engine/base/vocabulary.h"
#include "engine/leaves/leaf_colours.h"
#include "engine/leaves/leaf_labelling.h"

namespace vrn {

// What the preview holds of a picture at most: 64 MiB.
inline constexpr uint64_t kPreviewBytes = uint64_t{64} << 20;

struct PreviewPicture {
  QImage image;  // 32-bit; one pixel for every `step` x `step` pixels of the picture
  int step = 1;
  int pictureWidth = 0, pictureHeight = 0;
  QString problem;  // why there is no picture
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

// The picture at `path`, every step-th pixel of every step-th row, and,
// given `leafClass`, its leaf mask within `region` (picture coordinates,
// inclusive; none: the whole picture).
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
// marked by a red line (none below 0).
QImage HistogramPicture(const std::array<uint64_t, 256>& counts, int threshold, int width = 256, int height = 80);

// Paints on a preview with its leaf mask what --mark label paints for the
// measurement whose kept leaves are `kept` (leaf n at n - 1) within
// `region`: each kept leaf's samples (as LeafOutline finds them) in its
// colour, the reference object's magenta, the mask's other samples grey, and
// with `numbers` each kept leaf's number at its centroid; given `lesions`,
// the lesion samples of the kept leaves black. At a step of 1, pixel for
// pixel the marked picture. The window leaves the numbers out: its view
// writes them in the screen's font, readable at any zoom.
enum class LabelNumbers { kPainted, kLeftOut };
void PaintLabelMarks(PreviewPicture& preview, const std::vector<LeafShape>& kept,
                     const std::optional<LeafShape>& reference, const PassRegion& region,
                     LabelNumbers numbers = LabelNumbers::kPainted, const LesionTest* lesions = nullptr);

}  // namespace vrn
