// The histogram chart, checked pixel by pixel against the bars it must draw.

#include <gtest/gtest.h>

#include <QImage>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "gui/plot/histogram_plot.h"

namespace vrn {
namespace {

const QRgb kWhitePixel = qRgb(255, 255, 255);
const QRgb kGreenPixel = qRgb(0, 128, 0);
const QRgb kBlackPixel = qRgb(0, 0, 0);

struct Level {
  int level;
  double region;
  double leaf;
};

// The rows one column is expected to show, inclusive; first > last for none.
struct Bar {
  int column;
  int greenFirst, greenLast;
  int blackFirst, blackLast;
};

struct PlotCase {
  const char* name;
  std::vector<Level> levels;
  std::vector<Bar> bars;  // every other column is white
};

QImage ExpectedChart(const std::vector<Bar>& bars) {
  QImage expected(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
  expected.fill(kWhitePixel);
  for (const Bar& bar : bars) {
    for (int y = bar.greenFirst; y <= bar.greenLast; ++y) expected.setPixel(bar.column, y, kGreenPixel);
    for (int y = bar.blackFirst; y <= bar.blackLast; ++y) expected.setPixel(bar.column, y, kBlackPixel);
  }
  return expected;
}

// Empty when the two pictures agree; otherwise the size or the first few differences.
std::string Differences(const QImage& actual, const QImage& expected) {
  if (actual.size() != expected.size()) return "size differs";
  std::ostringstream out;
  int shown = 0, total = 0;
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      const QRgb a = actual.pixel(x, y) | 0xFF000000u, e = expected.pixel(x, y);
      if (a == e) continue;
      if (shown++ < 8) out << "(" << x << "," << y << ") is " << std::hex << a << " not " << e << std::dec << "; ";
      ++total;
    }
  }
  if (total > 0) out << total << " pixels differ";
  return out.str();
}

// Tables for channel `channel` from the levels; the other channels hold a
// different distraction so that drawing the wrong one shows.
void FillTables(ChannelHistogram& region, ChannelHistogram& leaf, int channel, const std::vector<Level>& levels) {
  for (int c = 1; c <= 3; ++c) {
    region[c].Fill(0);
    leaf[c].Fill(0);
    if (c != channel) {
      region[c][200] = 5000;
      leaf[c][200] = 2500;
    }
  }
  for (const Level& l : levels) {
    region[channel][l.level] = l.region;
    leaf[channel][l.level] = l.leaf;
  }
}

const std::vector<PlotCase>& Cases() {
  static const std::vector<PlotCase> cases = {
      // M = 1410, 1400 * 150 / 1410 = 148.9: the bar covers rows 3..149.
      {"AllLeaf", {{100, 1400, 1400}}, {{100, 3, 149, 1, 0}}},
      {"NoLeaf", {{100, 1400, 0}}, {{100, 1, 0, 3, 149}}},
      // A count of 5 scales to 0.53 rows: nothing, for leaf or remainder.
      {"SmallCountsDrawNothing", {{100, 1400, 1400}, {20, 5, 5}, {21, 5, 0}, {22, 5, 3}}, {{100, 3, 149, 1, 0}}},
      // 700 leaf: y0 = 74 (rows 77..149 green); y1 = 148 (rows 3..76 black).
      {"HalfLeaf", {{100, 1400, 700}}, {{100, 77, 149, 3, 76}}},
      {"BothZero", {}, {}},
      // A leaf part of one row (y0 = 1) draws no green; the black part then
      // starts on the bottom row.
      {"OneRowOfLeaf", {{100, 1400, 1400}, {50, 100, 10}}, {{100, 3, 149, 1, 0}, {50, 1, 0, 141, 149}}},
      // M = 11 for a single pixel: 150 / 11 = 13.6, 13 rows, the last two drawn.
      {"SinglePixel", {{7, 1, 0}}, {{7, 1, 0, 138, 149}}},
      // The outermost columns.
      {"EdgeColumns", {{0, 1400, 1400}, {255, 1400, 0}}, {{0, 3, 149, 1, 0}, {255, 1, 0, 3, 149}}},
      // Scale 150 / 450 is stored rounded down; 300 times it, formed in extended
      // precision, lies just below 100 and truncates to 99 (rows 52..149).
      {"ExtendedPrecisionProduct", {{0, 440, 0}, {1, 300, 300}}, {{0, 1, 0, 5, 149}, {1, 52, 149, 1, 0}}},
      // Several bars side by side. M = 1000 and the stored scale lies just below
      // 0.15: 990 -> 148, 500 -> 74, 250 -> 37, 20 -> 2, 19 -> 2, so the last
      // bar's remainder of one pixel adds no row.
      {"Mixed",
       {{10, 990, 0}, {11, 990, 990}, {12, 500, 250}, {13, 20, 19}},
       {{10, 1, 0, 3, 149}, {11, 3, 149, 1, 0}, {12, 114, 149, 77, 113}, {13, 149, 149, 1, 0}}},
  };
  return cases;
}

void PrintTo(const PlotCase& c, std::ostream* out) { *out << c.name; }

class PlotCases : public testing::TestWithParam<PlotCase> {};

TEST_P(PlotCases, DrawsExactlyTheExpectedPixels) {
  const PlotCase& c = GetParam();
  for (int channel = 1; channel <= 3; ++channel) {
    ChannelHistogram region, leaf;
    FillTables(region, leaf, channel, c.levels);
    QImage surface;
    PaintHistogram(surface, region, leaf, channel);
    EXPECT_EQ(Differences(surface, ExpectedChart(c.bars)), "") << "channel " << channel;
  }
}

INSTANTIATE_TEST_SUITE_P(Charts, PlotCases, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<PlotCase>& info) { return std::string(info.param.name); });

// The same bar for every kind of surface the chart may be handed.
struct SurfaceCase {
  const char* name;
  QImage surface;
  bool keptInPlace;  // the very same pixel memory is drawn over
};

void PrintTo(const SurfaceCase& c, std::ostream* out) { *out << c.name; }

class SurfaceCases : public testing::TestWithParam<SurfaceCase> {};

TEST_P(SurfaceCases, EndsAsTheFullChart) {
  QImage surface = GetParam().surface;
  surface.detach();  // own the pixels, so that keeping them can be seen
  const uchar* before = surface.constBits();
  const QImage::Format formatBefore = surface.format();
  ChannelHistogram region, leaf;
  FillTables(region, leaf, 2, {{100, 1400, 700}});
  PaintHistogram(surface, region, leaf, 2);
  EXPECT_EQ(surface.size(), QSize(256, 150));
  EXPECT_EQ(Differences(surface, ExpectedChart({{100, 77, 149, 3, 76}})), "");
  if (GetParam().keptInPlace) {
    EXPECT_EQ(surface.constBits(), before);
    EXPECT_EQ(surface.format(), formatBefore);
  }
}

QImage Filled(int width, int height, QImage::Format format, QRgb colour) {
  QImage image(width, height, format);
  image.fill(colour);
  return image;
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, SurfaceCases,
    testing::Values(SurfaceCase{"Null", QImage(), false},
                    SurfaceCase{"WrongSize", Filled(10, 10, QImage::Format_RGB32, qRgb(255, 0, 0)), false},
                    SurfaceCase{"WrongHeight", Filled(256, 151, QImage::Format_RGB32, qRgb(255, 0, 0)), false},
                    SurfaceCase{"RightSizeReused", Filled(256, 150, QImage::Format_RGB32, qRgb(255, 0, 0)), true},
                    SurfaceCase{"RightSizeArgbReused", Filled(256, 150, QImage::Format_ARGB32, qRgb(0, 0, 255)),
                                true},
                    SurfaceCase{"RightSizeRgb888Reused", Filled(256, 150, QImage::Format_RGB888, qRgb(9, 9, 9)),
                                true},
                    SurfaceCase{"RightSizeIndexed", Filled(256, 150, QImage::Format_Indexed8, 0), false}),
    [](const testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.name); });

TEST(PlotRepaint, SecondChartLeavesNothingOfTheFirst) {
  ChannelHistogram region, leaf;
  FillTables(region, leaf, 1, {{30, 1400, 1400}, {31, 1400, 0}});
  QImage surface;
  PaintHistogram(surface, region, leaf, 1);
  FillTables(region, leaf, 1, {{100, 1400, 700}});
  PaintHistogram(surface, region, leaf, 1);
  EXPECT_EQ(Differences(surface, ExpectedChart({{100, 77, 149, 3, 76}})), "");
}

TEST(PlotChannel, OutsideOneToThreeIsARangeError) {
  ChannelHistogram region, leaf;
  QImage surface;
  EXPECT_THROW(PaintHistogram(surface, region, leaf, 0), RangeError);
  EXPECT_THROW(PaintHistogram(surface, region, leaf, 4), RangeError);
}

}  // namespace
}  // namespace vrn
