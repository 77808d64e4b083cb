#pragma once
// The scans window's preview: a picture decoded through the engine's row
// sources, reduced while it is decoded so that it holds a bounded amount of
// memory, with the label marks of its measurement painted over it.

#include <QImage>
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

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
};

// The step that keeps a width x height picture within `maxBytes` at four
// bytes a pixel.
int PreviewStep(int64_t width, int64_t height, uint64_t maxBytes);

// The picture at `path`, every step-th pixel of every step-th row, with the
// histogram of the samples within `region` (picture coordinates, inclusive;
// none: the whole picture).
PreviewPicture DecodePreview(const std::string& path, uint64_t maxBytes = kPreviewBytes,
                             std::optional<QRect> region = std::nullopt);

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
