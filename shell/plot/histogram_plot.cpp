/*
 * Leaves the plot a blank white surface of the fixed plot size, whatever the two histograms hold.
 */
#include "shell/plot/histogram_plot.h"

namespace vrn {

void PaintHistogram(QImage& surface, const ChannelHistogram&, const ChannelHistogram&, int) {
  if (surface.size() != QSize(kPlotWidth, kPlotHeight)) surface = QImage(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
  surface.fill(Qt::white);
}

}  // namespace vrn
