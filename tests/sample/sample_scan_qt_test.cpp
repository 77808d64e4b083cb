// Qt opens the sample scan as the picture window will: same size, same pixels.

#include <gtest/gtest.h>

#include <QImage>

#include "tools/sample_scan.h"

namespace vrn {
namespace {

TEST(SampleScanInQt, LoadsWithThePixelsDrawn) {
  const QImage image(QString::fromUtf8(VRN_SAMPLE_SCAN_PATH));
  ASSERT_FALSE(image.isNull());
  ASSERT_EQ(image.size(), QSize(sample::kScanWidth, sample::kScanHeight));
  EXPECT_EQ(image.dotsPerMeterX(), sample::kPixelsPerMetre);
  const sample::SampleScan scan = sample::DrawSampleScan();
  int differing = 0;
  for (int y = 0; y < scan.height; ++y) {
    for (int x = 0; x < scan.width; ++x) {
      const uint8_t* p = &scan.rgb[(static_cast<std::size_t>(y) * scan.width + x) * 3];
      if (image.pixel(x, y) != qRgb(p[0], p[1], p[2])) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace vrn
