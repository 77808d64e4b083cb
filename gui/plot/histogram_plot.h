#pragma once
// The bar chart of one channel's histogram on the Results page: 256 x 150,
// white background, the leaf part of each bar green from the base, the rest of
// the region's pixels black on top of it.

#include <QImage>

#include "engine/base/channel_histogram.h"

namespace vrn {

inline constexpr int kPlotWidth = 256;
inline constexpr int kPlotHeight = 150;

// Draws the chart of `channel` (1 red, 2 green, 3 blue) into `surface`, which
// becomes (or stays) a 256 x 150 picture and is painted over whole. A surface
// that already has that size is drawn over in place (an indexed or monochrome
// one is first turned into 32-bit RGB). Column x is grey level x; the bars
// stand on the line y = 150 just below the picture and are scaled so that
// the largest region count plus 10 would be 150 rows high.
void PaintHistogram(QImage& surface, const ChannelHistogram& regionHist, const ChannelHistogram& leafHist,
                    int channel);

}  // namespace vrn
