#include "gui/plot/histogram_plot.h"

#include <cmath>
#include <cstdint>

#include "engine/base/canvas.h"
#include "engine/base/errors.h"

namespace vrn {

namespace {

// Bar heights are whole rows: the scaled count truncated toward zero. The
// product is formed in extended precision, so a count whose exact scaled
// value is a whole number but whose rounded scale lies just below it loses a
// row (300 at a scale of 150/450 gives 99, not 100).
int64_t BarRows(double count, double scale) {
  const long double rows = static_cast<long double>(count) * static_cast<long double>(scale);
  if (std::isnan(rows)) throw InvalidOperation();
  const long double truncated = std::trunc(rows);
  if (truncated < -2147483648.0L || truncated > 2147483647.0L) throw RangeError();
  return static_cast<int64_t>(truncated);
}

QRgb ToQRgb(Color color) { return qRgb(RedOf(color), GreenOf(color), BlueOf(color)); }

// A one-pixel vertical line in column x from row `from` towards row `to`,
// the end row itself left out; rows outside the picture are skipped.
void VerticalLine(QImage& surface, int x, int64_t from, int64_t to, QRgb color) {
  if (from == to) return;
  int64_t first = to < from ? to + 1 : from;
  int64_t last = to < from ? from : to - 1;
  if (first < 0) first = 0;
  if (last > kPlotHeight - 1) last = kPlotHeight - 1;
  for (int64_t y = first; y <= last; ++y) surface.setPixel(x, static_cast<int>(y), color);
}

}  // namespace

void PaintHistogram(QImage& surface, const ChannelHistogram& regionHist, const ChannelHistogram& leafHist,
                    int channel) {
  const QSize size(kPlotWidth, kPlotHeight);
  if (surface.size() != size) {
    surface = QImage(size, QImage::Format_RGB32);
  } else if (surface.format() == QImage::Format_Mono || surface.format() == QImage::Format_MonoLSB ||
             surface.format() == QImage::Format_Indexed8) {
    surface.convertTo(QImage::Format_RGB32);
  }

  const LevelCounts& region = regionHist[channel];
  const LevelCounts& leaf = leafHist[channel];

  double m = 0;
  for (int i = 0; i <= 255; ++i)
    if (region[i] + 10 > m) m = region[i] + 10;
  const double scale = static_cast<double>(Divide(kPlotHeight, m));

  surface.fill(ToQRgb(kWhite));

  const QRgb green = ToQRgb(kGreen);
  for (int i = 0; i <= 255; ++i) {
    if (leaf[i] > 0) {
      const int64_t y0 = BarRows(leaf[i], scale);
      VerticalLine(surface, i, kPlotHeight, kPlotHeight - y0, green);
    }
  }

  const QRgb black = ToQRgb(kBlack);
  for (int i = 0; i <= 255; ++i) {
    if (region[i] - leaf[i] > 0) {
      const int64_t y1 = BarRows(region[i], scale);
      const int64_t y0 = BarRows(leaf[i], scale);
      VerticalLine(surface, i, kPlotHeight - y0, kPlotHeight - y1, black);
    }
  }
}

}  // namespace vrn
