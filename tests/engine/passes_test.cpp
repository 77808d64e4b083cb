// The histogram, segmentation and whole-region passes on small fixture bitmaps.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "engine/base/errors.h"
#include "engine/passes/leaf_analysis.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn {
namespace {

using test::BitmapOptions;
using test::Rgb;
using test::TestPicture;

constexpr Rgb kLeaf{30, 100, 20};    // blue 20: leaf at any sensible threshold
// Blue 40 lies above kLeaf's 20, so a threshold from 20 to 39 would split the two leaf colours;
// the counts of 11 leaf pixels below need 40 or more.
constexpr Rgb kLeaf2{50, 120, 40};
constexpr Rgb kPaper{200, 210, 220};  // blue 220

// 8 x 6 picture: paper with a leaf blob touching nothing but itself.
TestPicture Scene() {
  // Fill takes inclusive corners: columns 2..4 and rows 1..3 make 9 pixels, and the two single
  // ones bring the leaf to 11 of 48, leaving 37 of paper.
  TestPicture p(8, 6, kPaper);
  p.Fill(2, 1, 4, 3, kLeaf);
  p.At(5, 2) = kLeaf2;
  p.At(3, 4) = kLeaf2;
  return p;
}

// Puts the same picture into a bitmap file and onto a canvas, so that a test can run a pass on the
// file and compare the canvas with Original() to see what was painted. The canvas and the notifier
// are declared before the record because its constructor takes them.
struct Pass {
  explicit Pass(const TestPicture& picture, const BitmapOptions& options = {})
      : picture(picture), canvas(picture.ToCanvas()), record(canvas, notifier) {
    path = test::WriteBitmap(dir.Path() / "scene.bmp", picture, options).string();
    record.SelectWholePicture(picture.Width(), picture.Height());
  }
  // Sets inclusive edges directly, without ordering or clipping them, so tests can pass reversed
  // regions or ones outside the picture. Clearing HistValid is essential: Segment() reuses a valid
  // histogram and would otherwise take its threshold from the previous region.
  void Region(int l, int t, int r, int b) {
    record.SelLeft = static_cast<int16_t>(l);
    record.SelTop = static_cast<int16_t>(t);
    record.SelRight = static_cast<int16_t>(r);
    record.SelBottom = static_cast<int16_t>(b);
    record.HistValid = false;
  }
  Color Original(int x, int y) const {
    const Rgb& p = picture.At(x, y);
    return MakeColor(p.r, p.g, p.b);
  }
  TestPicture picture;
  test::TempDir dir;
  std::string path;
  MemoryCanvas canvas;
  test::RecordingNotifier notifier;
  LeafAnalysis record;
};

double Sum(const LevelCounts& h) {
  double s = 0;
  for (int v = 0; v <= 255; ++v) s += h[v];
  return s;
}

// Leaf and paper in runs of 1 to 9 pixels, each channel with noise of its own,
// so that runs of every length start at even and odd columns.
TestPicture Runs(int width, int height) {
  TestPicture picture(width, height);
  // The seed depends on the size alone, so two calls with the same size in one build give the same
  // picture. Distributions may differ between standard libraries, which is why expected values are
  // computed from the picture and not written as constants.
  std::mt19937 random(static_cast<unsigned>(width * 31 + height));
  std::uniform_int_distribution<int> runLength(1, 9);
  std::uniform_int_distribution<int> noise(-20, 20);
  // With noise of 20 either way the levels stay within 15..250, so the cast cannot wrap. In blue,
  // leaf covers 15..55 and paper 205..245, a wide gap for a threshold.
  auto level = [&](int base) { return static_cast<uint8_t>(base + noise(random)); };
  bool leaf = false;
  int left = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The test sees the value before the decrement, so a run of 3 stores 2, passes 2 and 1 on
      // the next pixels and flips at 0. Starting from 0 makes pixel (0,0) a leaf pixel, and since
      // the counter is not reset per row, runs carry over into the next row.
      if (left-- == 0) {
        leaf = !leaf;
        left = runLength(random) - 1;
      }
      picture.At(x, y) = leaf ? Rgb{level(40), level(110), level(35)} : Rgb{level(230), level(228), level(225)};
    }
  return picture;
}

// Counts, sums and histograms of a set of pixels, taken one by one.
struct PixelTally {
  double count = 0;
  std::array<std::array<double, 256>, 4> histogram{};  // [channel 1..3][level]
  std::array<double, 4> sums{}, squares{};
  void Add(const Rgb& pixel) {
    // The unused entry 0 lets the channel number 1..3 index this array just as it indexes the
    // record's tables.
    const int values[4] = {0, pixel.r, pixel.g, pixel.b};
    ++count;
    for (int c = 1; c <= 3; ++c) {
      ++histogram[c][values[c]];
      sums[c] += values[c];
      squares[c] += values[c] * values[c];
    }
  }
  double Mean(int c) const { return sums[c] / count; }
  // Mean of the squares less the square of the mean, dividing by the full count: for 10 and 20
  // that is 250 - 225 = 25, a deviation of 5.
  double SD(int c) const { return std::sqrt(squares[c] / count - Mean(c) * Mean(c)); }
};

// A failed ASSERT leaves only this helper, so the calling test goes on with its next check.
void ExpectHistogram(const ChannelHistogram& histogram, const PixelTally& expected) {
  for (int c = 1; c <= 3; ++c)
    for (int v = 0; v <= 255; ++v) ASSERT_EQ(histogram[c][v], expected.histogram[c][v]) << c << "/" << v;
}

void ExpectStatistics(double count, const ChannelValues& means, const ChannelValues& sds,
                      const PixelTally& expected) {
  EXPECT_EQ(count, expected.count);
  for (int c = 1; c <= 3; ++c) {
    // The deviation gets the wider tolerance because it subtracts two large, close numbers and
    // then takes a root, which magnifies rounding differences.
    EXPECT_NEAR(means[c], expected.Mean(c), 1e-9) << c;
    EXPECT_NEAR(sds[c], expected.SD(c), 1e-6) << c;
  }
}

TEST(BuildHistogram, CountsEveryChannelOfTheRegion) {
  Pass p(Scene());
  p.Region(1, 1, 5, 4);  // 5 x 4 = 20 pixels: 9 leaf, 2 leaf2, 9 paper
  ASSERT_TRUE(p.record.BuildHistogram(p.path));
  EXPECT_TRUE(p.record.HistValid);
  EXPECT_FALSE(p.record.BmpFile.IsOpen());
  // Each of the three colours is looked up in a different channel, at a level the other two do not
  // have there, so mixed-up channels would show.
  EXPECT_EQ(p.record.RegionHist[1][30], 9);
  EXPECT_EQ(p.record.RegionHist[2][120], 2);
  EXPECT_EQ(p.record.RegionHist[3][220], 9);
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(Sum(p.record.RegionHist[c]), 20);
}

TEST(BuildHistogram, OnePixelAndUnorderedRegions) {
  Pass p(Scene());
  p.Region(3, 2, 3, 2);
  ASSERT_TRUE(p.record.BuildHistogram(p.path));
  EXPECT_EQ(Sum(p.record.RegionHist[3]), 1);
  EXPECT_EQ(p.record.RegionHist[3][20], 1);

  // With left beyond right each row has an empty span of columns, yet the pass still succeeds and
  // marks the histogram valid: empty is not a failure here, unlike in TotalStatistics().
  p.Region(5, 1, 2, 4);  // dragged leftwards: rows read, nothing counted
  ASSERT_TRUE(p.record.BuildHistogram(p.path));
  EXPECT_TRUE(p.record.HistValid);
  EXPECT_EQ(Sum(p.record.RegionHist[3]), 0);

  p.Region(2, 4, 5, 1);  // dragged upwards: no row
  ASSERT_TRUE(p.record.BuildHistogram(p.path));
  EXPECT_EQ(Sum(p.record.RegionHist[1]), 0);
}

TEST(BuildHistogram, ShortFileFailsAndKeepsTheRowsCounted) {
  Pass p(Scene());
  auto bytes = test::EncodeBitmap(p.picture);
  // 54 header bytes, then rows of 8 * 3 = 24 bytes, which need no padding.
  bytes.resize(54 + 3 * 24 + 10);  // stored rows 0..2 (picture rows 5..3) whole, picture row 2 cut
  test::WriteBytes(p.path, bytes);
  ASSERT_FALSE(p.record.BuildHistogram(p.path));
  EXPECT_FALSE(p.record.HistValid);
  EXPECT_FALSE(p.record.BmpFile.IsOpen());
  // The 10 bytes of the cut row hold three whole pixels, but none is counted: rows count only when
  // complete.
  EXPECT_EQ(Sum(p.record.RegionHist[3]), 3 * 8);
  ASSERT_FALSE(p.record.Segment(p.path));  // tries again, fails again
}

TEST(BuildHistogram, LeavesTheLastRowReadInRowBuffer) {
  Pass p(Runs(301, 200));
  // The file stores the bottom row first, so row 1 is the last one read and the one the buffer
  // must still hold.
  p.Region(0, 1, 300, 150);  // rows 150 up to 1, several blocks of the file
  ASSERT_TRUE(p.record.BuildHistogram(p.path));
  for (int16_t x = 0; x < 301; ++x) {
    ASSERT_EQ(p.record.PixelValue(1, x), p.picture.At(x, 1).r) << x;
    ASSERT_EQ(p.record.PixelValue(3, x), p.picture.At(x, 1).b) << x;
  }

  // A short row: the bytes that arrived.
  auto bytes = test::EncodeBitmap(p.picture);
  // A row has 301 * 3 = 903 bytes, padded to 904. Stored row 150 is picture row 199 - 150 = 49.
  bytes.resize(54 + 904 * 150 + 7);  // picture row 49 cut after two pixels and a byte
  test::WriteBytes(p.path, bytes);
  p.Region(0, 0, 300, 199);
  ASSERT_FALSE(p.record.BuildHistogram(p.path));
  // Pixels are stored blue, green, red. Of the 7 bytes, the sixth is the red of column 1 and the
  // seventh the blue of column 2, so these two checks touch the last bytes that arrived.
  EXPECT_EQ(p.record.PixelValue(1, 1), p.picture.At(1, 49).r);
  EXPECT_EQ(p.record.PixelValue(3, 2), p.picture.At(2, 49).b);
}

TEST(BuildHistogram, ClipsRegionsThatLeaveThePicture) {
  struct Case {
    const char* name;
    int l, t, r, b;
    double pixels;
  };
  // The last number is the visible part: columns 6..7 by six rows give 12 pixels, rows 4..5 by
  // eight columns give 16. A region wholly outside counts nothing and still succeeds.
  const std::vector<Case> cases = {
      {"past the right edge", 6, 0, 40, 5, 2 * 6},
      {"below the bottom", 0, 4, 7, 90, 8 * 2},
      {"left of the picture", -5, 0, 1, 0, 2},
      {"above the top", 0, -3, 0, 0, 1},
      {"wholly outside", 20, 20, 30, 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pass p(Scene());
    p.Region(c.l, c.t, c.r, c.b);
    ASSERT_TRUE(p.record.BuildHistogram(p.path));
    EXPECT_EQ(Sum(p.record.RegionHist[1]), c.pixels);
  }
}

// Expected Find Edge marks: non-leaf pixels with a leaf pixel of the region as
// a 4-neighbour, in the region, the column left of it and the row below it.
bool EdgeExpected(const Pass& p, int x, int y, int l, int t, int r, int b) {
  auto leaf = [&](int px, int py) {
    // The region test comes first and short-circuits, so neighbours such as x - 1 = -1 never reach
    // the picture. It also makes leaf-coloured pixels outside the region count as non-leaf, which
    // lets them be marked.
    return px >= l && px <= r && py >= t && py <= b && p.picture.At(px, py).b <= p.record.Threshold;
  };
  // The area is lopsided: nothing is marked right of the region or above it, and the corner left
  // of and below it is left out.
  const bool inside = x >= l - 1 && x <= r && y >= t && y <= b + 1 && !(x == l - 1 && y == b + 1);
  if (!inside || leaf(x, y)) return false;
  return leaf(x - 1, y) || leaf(x + 1, y) || leaf(x, y - 1) || leaf(x, y + 1);
}

TEST(Segment, GetAreaPaintsExactlyTheNonLeafPixelsWhite) {
  Pass p(Scene());
  p.Region(1, 1, 6, 4);
  p.record.FillMode = true;
  p.record.Method = kMethodDiscriminant;
  ASSERT_TRUE(p.record.Segment(p.path));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool region = x >= 1 && x <= 6 && y >= 1 && y <= 4;
      // The threshold itself belongs to the leaf: a level equal to it is leaf, one above it is
      // not.
      const bool leaf = p.picture.At(x, y).b <= p.record.Threshold;
      EXPECT_EQ(p.canvas.Pixel(x, y), region && !leaf ? kWhite : p.Original(x, y)) << x << "," << y;
    }
  EXPECT_EQ(p.record.LeafCount, 11);
  EXPECT_EQ(p.record.NonLeafCount, 24 - 11);
}

TEST(Segment, FindEdgeMarksTheOutlineIncludingLeftColumnAndRowBelow) {
  // Leaf pixels on the region's left column and bottom row reach outside it.
  TestPicture picture(9, 7, kPaper);
  // The block touches three sides of the region. Its left neighbours in column 1 and its lower
  // ones in row 6 are marked, while those above it in row 1 are not, as that row lies outside the
  // marked area.
  picture.Fill(2, 2, 3, 5, kLeaf);  // left column 2, bottom row 5 of the region
  picture.At(5, 3) = kLeaf;
  picture.At(6, 2) = kLeaf2;        // touches the right border: left open there
  picture.At(4, 2) = kLeaf2;
  Pass p(picture);
  const int l = 2, t = 2, r = 6, b = 5;
  p.Region(l, t, r, b);
  p.record.FillMode = false;
  p.record.Method = kMethodIntermean;
  ASSERT_TRUE(p.record.Segment(p.path));
  // The threshold must keep both leaf blues, 20 and 40, apart from paper's 220. Otherwise the
  // expected outline, which uses the same threshold, would agree with a meaningless result.
  ASSERT_GE(p.record.Threshold, 40);
  ASSERT_LT(p.record.Threshold, 220);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(p.canvas.Pixel(x, y), EdgeExpected(p, x, y, l, t, r, b) ? kEdgeColour : p.Original(x, y))
          << x << "," << y;
}

TEST(Segment, FindEdgeAtThePictureBordersStaysInside) {
  TestPicture picture(4, 3, kPaper);
  // The column left of this pixel and the row below it do not exist, so only (0,1) and (1,2) can
  // be marked for it.
  picture.At(0, 2) = kLeaf;  // bottom-left corner of the picture
  picture.At(2, 1) = kLeaf;
  Pass p(picture);
  p.record.FillMode = false;
  p.record.Method = kMethodDiscriminant;
  ASSERT_TRUE(p.record.Segment(p.path));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(p.canvas.Pixel(x, y), EdgeExpected(p, x, y, 0, 0, 3, 2) ? kEdgeColour : p.Original(x, y));
}

TEST(Segment, WidestPicturesKeepTheirLastColumns) {
  TestPicture picture(1502, 3, kPaper);
  picture.At(1501, 2) = kLeaf;
  picture.At(1500, 1) = kLeaf;
  Pass p(picture);
  p.record.FillMode = false;
  p.record.Method = kMethodDiscriminant;
  ASSERT_TRUE(p.record.Segment(p.path));
  // (1500,2) lies left of one leaf pixel and below the other, (1501,1) right of one and above the
  // other. Row storage with fewer than 1502 columns would lose these marks.
  EXPECT_EQ(p.canvas.Pixel(1500, 2), kEdgeColour);
  EXPECT_EQ(p.canvas.Pixel(1501, 1), kEdgeColour);
  EXPECT_EQ(p.canvas.Pixel(1499, 1), kEdgeColour);
  EXPECT_EQ(p.record.LeafCount, 2);
}

TEST(Segment, StatisticsAreMeansAndPopulationDeviations) {
  TestPicture picture(4, 1, kPaper);
  picture.At(0, 0) = {10, 20, 10};
  picture.At(1, 0) = {20, 40, 30};
  picture.At(2, 0) = {200, 100, 230};
  picture.At(3, 0) = {201, 101, 231};
  Pass p(picture);
  p.record.FillMode = true;
  p.record.Method = kMethodDiscriminant;
  ASSERT_TRUE(p.record.Segment(p.path));
  // The blue levels are 10, 30, 230 and 231; the method returns the top level of the lower class,
  // and 30 counts as leaf.
  EXPECT_EQ(p.record.Threshold, 30);
  EXPECT_EQ(p.record.LeafCount, 2);
  EXPECT_EQ(p.record.NonLeafCount, 2);
  EXPECT_EQ(p.record.LeafMean[1], 15);
  // Red levels 10 and 20 give 5 when divided by n; dividing by n - 1 would give about 7.07.
  EXPECT_EQ(p.record.LeafSD[1], 5);
  EXPECT_EQ(p.record.LeafMean[2], 30);
  EXPECT_EQ(p.record.LeafSD[2], 10);
  EXPECT_EQ(p.record.LeafMean[3], 20);
  EXPECT_EQ(p.record.NonLeafMean[1], 200.5);
  EXPECT_EQ(p.record.NonLeafSD[3], 0.5);
  EXPECT_EQ(p.record.LeafHist[1][10], 1);
  EXPECT_EQ(p.record.LeafHist[3][30], 1);
  EXPECT_EQ(Sum(p.record.LeafHist[2]), 2);
}

TEST(Segment, ReusesAValidHistogramForAnotherChannelOrMethod) {
  Pass p(Scene());
  p.record.FillMode = true;
  p.record.Method = kMethodDiscriminant;
  ASSERT_TRUE(p.record.Segment(p.path));
  // A second pass must threshold the table as it stands, not a rebuilt one.
  p.record.RegionHist[1].Fill(0);
  p.record.RegionHist[1][30] = 5;
  p.record.RegionHist[1][31] = 5;
  p.record.Channel = 1;
  ASSERT_TRUE(p.record.Segment(p.path));
  EXPECT_EQ(p.record.Threshold, 30);
  // A rebuild would have put the 37 paper pixels back at red level 200.
  EXPECT_EQ(p.record.RegionHist[1][200], 0);
}

TEST(Segment, DrawsTheInsetRectangleOnceAfterADrag) {
  Pass p(Scene());
  p.record.SetStartPos(1, 1);
  p.record.ViewArea(7, 5);
  p.record.SetEndPos();
  p.record.FillMode = true;
  p.record.Method = kMethodDiscriminant;
  ASSERT_TRUE(p.record.Segment(p.path));
  EXPECT_FALSE(p.record.HasSelection);
  // The band covered columns 1..6 and rows 1..4 and was inverted before the
  // pass painted; the inset rectangle (2,2)-(6,4) then inverts columns 2..5
  // and rows 2..3 once more, painted pixels included, leaving a frame.
  auto invert = [](Color c) { return MakeColor(255 - RedOf(c), 255 - GreenOf(c), 255 - BlueOf(c)); };
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool band = x >= 1 && x <= 6 && y >= 1 && y <= 4;
      const bool region = x >= 1 && x <= 7 && y >= 1 && y <= 5;
      const bool inset = x >= 2 && x <= 5 && y >= 2 && y <= 3;
      const bool leaf = p.picture.At(x, y).b <= p.record.Threshold;
      // The three steps follow the drawing order and cannot be swapped. Leaf pixel (3,2) is
      // inverted by the band to (225,155,235) and turned back to (30,100,20) by the inset; paper
      // pixel (5,3) becomes white, then black.
      Color shown = band ? invert(p.Original(x, y)) : p.Original(x, y);
      if (region && !leaf) shown = kWhite;
      if (inset) shown = invert(shown);
      EXPECT_EQ(p.canvas.Pixel(x, y), shown) << x << "," << y;
    }
  // A second pass on the same region paints again but draws no rectangle:
  // the leaf pixels of the inset keep their colours.
  ASSERT_TRUE(p.record.Segment(p.path));
  // A second rectangle would have inverted this leaf pixel and turned (5,3) black.
  EXPECT_EQ(p.canvas.Pixel(3, 2), p.Original(3, 2));
  EXPECT_EQ(p.canvas.Pixel(5, 3), kWhite);
}

TEST(Segment, OnePixelRegionEndsInARunTimeErrorWithTheFileClosed) {
  Pass p(Scene());
  p.Region(3, 2, 3, 2);
  p.record.FillMode = true;
  const auto before = p.canvas.Bytes();
  // One pixel fills a single level, so there are no two classes to separate, and the method throws
  // where other failures return false. It does so before anything is counted or painted, hence the
  // unchanged canvas.
  EXPECT_THROW(p.record.Segment(p.path), InvalidOperation);
  EXPECT_FALSE(p.record.BmpFile.IsOpen());
  EXPECT_EQ(p.record.LeafCount, 0);
  EXPECT_EQ(Sum(p.record.LeafHist[1]), 0);
  EXPECT_EQ(p.canvas.Bytes(), before);
}

TEST(Segment, FileChangedBetweenPassesGivesFalse) {
  Pass p(Scene());
  p.record.FillMode = true;
  p.record.Method = kMethodDiscriminant;
  ASSERT_TRUE(p.record.BuildHistogram(p.path));
  // The histogram stays valid, so Segment() takes its threshold from the old scene but counts the
  // pixels of the new file, and all 48 fall on the non-leaf side.
  test::WriteBitmap(p.path, TestPicture(8, 6, kPaper));  // no leaf left: one class empty
  EXPECT_FALSE(p.record.Segment(p.path));
  EXPECT_EQ(p.record.LeafCount, 0);
  EXPECT_EQ(p.record.NonLeafCount, 48);
  // The mean fields collect sums during the pass and are divided at the end. With one class empty
  // that division is not reached, so the field still holds 10560 and not 220; callers must check
  // the result before using the means.
  EXPECT_EQ(p.record.NonLeafMean[3], 48 * 220);  // the sums stay
}

TEST(Segment, BitmapEncodingsGiveIdenticalResults) {
  const TestPicture picture = test::LeafScene(37, 23);
  BitmapOptions bottomUp;
  BitmapOptions topDown;
  topDown.topDown = true;
  BitmapOptions rgb32;
  rgb32.bitCount = 32;
  BitmapOptions bitfields;
  bitfields.bitCount = 32;
  bitfields.compression = 3;
  bitfields.beforePixels = test::UsualMasks();
  // Copied only after the depth, compression and masks are set, so it differs from the bottom-up
  // variant in row order alone.
  BitmapOptions bitfieldsTopDown = bitfields;
  bitfieldsTopDown.topDown = true;

  auto measure = [&](const BitmapOptions& options, bool fill) {
    Pass p(picture, options);
    p.Region(3, 2, 30, 20);
    p.record.FillMode = fill;
    // An ASSERT cannot be used here because it returns without a value, and this lambda returns a
    // tuple.
    EXPECT_TRUE(p.record.Segment(p.path));
    return std::make_tuple(p.record.Threshold, p.record.LeafCount, p.record.LeafMean, p.record.LeafSD,
                           p.record.NonLeafMean, p.record.NonLeafSD, p.canvas.Bytes());
  };
  for (bool fill : {true, false}) {
    const auto reference = measure(bottomUp, fill);
    EXPECT_EQ(measure(topDown, fill), reference);
    EXPECT_EQ(measure(rgb32, fill), reference);
    EXPECT_EQ(measure(bitfields, fill), reference);
    EXPECT_EQ(measure(bitfieldsTopDown, fill), reference);
  }
}

TEST(Passes, AgreeWithAPixelByPixelCount) {
  BitmapOptions topDown;
  topDown.topDown = true;
  BitmapOptions rgb32;
  rgb32.bitCount = 32;
  struct Case {
    const char* name;
    int width, height;
    BitmapOptions options;
    int l, t, r, b;
  };
  // Each file spans two blocks of the read-ahead or more.
  const std::vector<Case> cases = {
      {"whole picture", 301, 200, {}, 0, 0, 300, 199},
      {"top-down, inner region", 301, 200, topDown, 1, 3, 298, 196},
      {"32-bit, from an odd column", 300, 150, rgb32, 3, 0, 290, 149},
      {"one column", 301, 200, {}, 7, 0, 7, 199},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestPicture picture = Runs(c.width, c.height);
    PixelTally region;
    for (int y = c.t; y <= c.b; ++y)
      for (int x = c.l; x <= c.r; ++x) region.Add(picture.At(x, y));

    Pass histogram(picture, c.options);
    histogram.Region(c.l, c.t, c.r, c.b);
    ASSERT_TRUE(histogram.record.BuildHistogram(histogram.path));
    ExpectHistogram(histogram.record.RegionHist, region);

    for (bool fill : {true, false}) {
      SCOPED_TRACE(fill ? "Get Area" : "Find Edge");
      // Each mode needs a fresh canvas, or the white of Get Area would remain under the marks of
      // Find Edge.
      Pass p(picture, c.options);
      p.Region(c.l, c.t, c.r, c.b);
      p.record.FillMode = fill;
      ASSERT_TRUE(p.record.Segment(p.path));
      PixelTally leaf, nonLeaf;
      for (int y = c.t; y <= c.b; ++y)
        for (int x = c.l; x <= c.r; ++x) {
          // The split uses the threshold the pass chose, so this test checks counting, statistics
          // and painting, not the choice of threshold.
          const bool isLeaf = picture.At(x, y).b <= p.record.Threshold;
          (isLeaf ? leaf : nonLeaf).Add(picture.At(x, y));
          if (fill) {
            ASSERT_EQ(p.canvas.Pixel(x, y), isLeaf ? p.Original(x, y) : kWhite) << x << "," << y;
          }
        }
      if (!fill) {
        // The whole picture is compared, not just the region, because edge marks may lie one
        // column left of it and one row below it.
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < c.width; ++x) {
            const bool edge = EdgeExpected(p, x, y, c.l, c.t, c.r, c.b);
            ASSERT_EQ(p.canvas.Pixel(x, y), edge ? kEdgeColour : p.Original(x, y)) << x << "," << y;
          }
      }
      ExpectHistogram(p.record.LeafHist, leaf);
      ExpectStatistics(p.record.LeafCount, p.record.LeafMean, p.record.LeafSD, leaf);
      ExpectStatistics(p.record.NonLeafCount, p.record.NonLeafMean, p.record.NonLeafSD, nonLeaf);
    }

    Pass total(picture, c.options);
    total.Region(c.l, c.t, c.r, c.b);
    ASSERT_TRUE(total.record.TotalStatistics(total.path));
    ExpectHistogram(total.record.RegionHist, region);
    // TotalStatistics() puts the whole region into the leaf fields, so they are compared with the
    // tally of both classes together.
    ExpectStatistics(total.record.LeafCount, total.record.LeafMean, total.record.LeafSD, region);
  }
}

TEST(BuildHistogram, AShortFileKeepsTheRowsOfTheBlocksReadBefore) {
  const TestPicture picture = Runs(301, 200);
  Pass p(picture);
  auto bytes = test::EncodeBitmap(picture);
  // The last 100 bytes belong to picture row 49 and must not be counted, which leaves 150 * 301 =
  // 45150 pixels.
  bytes.resize(54 + 904 * 150 + 100);  // stored rows 0..149 whole: picture rows 199..50
  test::WriteBytes(p.path, bytes);
  ASSERT_FALSE(p.record.BuildHistogram(p.path));
  PixelTally counted;
  for (int y = 50; y < 200; ++y)
    for (int x = 0; x < 301; ++x) counted.Add(picture.At(x, y));
  ExpectHistogram(p.record.RegionHist, counted);
}

TEST(OpenBitmap, ThirtyTwoBitFilesWithOtherMasksOrCompressionAreRefused) {
  BitmapOptions swapped;
  swapped.bitCount = 32;
  swapped.compression = 3;
  swapped.beforePixels = test::UsualMasks();
  // Exchanges the first and third four-byte masks, so the bit depth and compression are still
  // those of an accepted file and only the masks can cause the refusal.
  std::swap_ranges(swapped.beforePixels.begin(), swapped.beforePixels.begin() + 4, swapped.beforePixels.begin() + 8);
  BitmapOptions compressed;
  compressed.bitCount = 32;
  compressed.compression = 1;
  for (const auto& options : {swapped, compressed}) {
    Pass p(TestPicture(3, 3), options);
    EXPECT_FALSE(p.record.OpenBitmap(p.path));
    EXPECT_EQ(p.notifier.messages.size(), 1u);
  }
}

TEST(TotalStatistics, CountsTheWholeRegionAsLeaf) {
  Pass p(Scene());
  // Stale values from an earlier segmentation, set by hand so that the zeros checked below prove
  // the pass clears them.
  p.record.Threshold = 99;
  p.record.LeafHist[2][7] = 3;
  p.Region(0, 0, 7, 0);  // the top row: paper only
  const auto before = p.canvas.Bytes();
  ASSERT_TRUE(p.record.TotalStatistics(p.path));
  EXPECT_EQ(p.record.LeafCount, 8);
  EXPECT_EQ(p.record.NonLeafCount, 0);
  EXPECT_EQ(p.record.Threshold, 0);
  EXPECT_EQ(p.record.LeafMean[3], 220);
  EXPECT_EQ(p.record.LeafSD[3], 0);  // uniform: exactly 0
  EXPECT_EQ(p.record.NonLeafMean[1], 0);
  EXPECT_EQ(p.record.LeafHist[2][7], 0);
  EXPECT_EQ(p.record.RegionHist[1][200], 8);
  // RegionHist is filled but not declared valid, so a later Segment() counts the region again.
  EXPECT_FALSE(p.record.HistValid);
  EXPECT_EQ(p.canvas.Bytes(), before);

  // One pixel is enough here because no threshold is sought; Segment() throws on the same region.
  p.Region(3, 2, 3, 2);
  ASSERT_TRUE(p.record.TotalStatistics(p.path));
  EXPECT_EQ(p.record.LeafCount, 1);
  EXPECT_EQ(p.record.LeafMean[2], 100);
}

TEST(TotalStatistics, EmptyRegionOrShortFileGivesFalse) {
  Pass p(Scene());
  // Without any pixel there is nothing to divide by, so an empty region gives false.
  p.Region(5, 0, 2, 5);
  EXPECT_FALSE(p.record.TotalStatistics(p.path));
  EXPECT_FALSE(p.record.BmpFile.IsOpen());

  auto bytes = test::EncodeBitmap(p.picture);
  bytes.resize(54 + 24 * 2 + 5);
  test::WriteBytes(p.path, bytes);
  p.Region(0, 0, 7, 5);
  EXPECT_FALSE(p.record.TotalStatistics(p.path));
  // Two complete rows of 8; the 5 bytes of the third are dropped.
  EXPECT_EQ(p.record.LeafCount, 16);  // the rows read so far
}

}  // namespace
}  // namespace vrn

namespace vrn {
namespace {

// What a segmentation leaves in the record, for comparing two ways to it.
auto SegmentFigures(const LeafAnalysis& r) {
  return std::make_tuple(r.Threshold, r.HistValid, r.LeafCount, r.NonLeafCount, r.LeafMean, r.LeafSD, r.NonLeafMean,
                         r.NonLeafSD, r.RegionHist, r.LeafHist);
}

TEST(SegmentUnmarked, LeavesWhatTheHistogramAndSegmentPassesLeave) {
  BitmapOptions topDown;
  topDown.topDown = true;
  BitmapOptions rgb32;
  rgb32.bitCount = 32;
  struct Case {
    const char* name;
    BitmapOptions options;
    int l, t, r, b;
  };
  const std::vector<Case> cases = {
      {"whole picture", {}, 0, 0, 300, 199},
      {"top-down, from an odd column", topDown, 1, 3, 298, 196},
      {"32-bit", rgb32, 3, 0, 290, 149},
      {"one column", {}, 7, 0, 7, 199},
      {"beyond the picture", {}, -5, -9, 400, 260},
  };
  const TestPicture picture = Runs(301, 200);
  for (const Case& c : cases)
    for (uint8_t channel : {kChannelRed, kChannelGreen, kChannelBlue})
      for (uint8_t method : {kMethodDiscriminant, kMethodIntermean, kMethodMinimumErr}) {
        SCOPED_TRACE(std::string(c.name) + ", channel " + std::to_string(channel) + ", method " +
                     std::to_string(method));
        // Two separate records, so neither way can profit from a histogram or row the other left
        // behind.
        Pass twoPasses(picture, c.options), onePass(picture, c.options);
        for (Pass* p : {&twoPasses, &onePass}) {
          p->Region(c.l, c.t, c.r, c.b);
          p->record.Channel = channel;
          p->record.Method = method;
          p->record.FillMode = true;
        }
        // The canvas is compared with its own earlier state and not with the other record's, since
        // Segment() paints the non-leaf pixels white and SegmentUnmarked() must paint nothing.
        const auto before = onePass.canvas.Bytes();
        ASSERT_TRUE(twoPasses.record.Segment(twoPasses.path));
        ASSERT_TRUE(onePass.record.SegmentUnmarked(onePass.path));
        EXPECT_EQ(SegmentFigures(onePass.record), SegmentFigures(twoPasses.record));
        // Equal buffers mean that both ways also end on the same row, which PixelValue() reads.
        EXPECT_EQ(onePass.record.RowBuffer, twoPasses.record.RowBuffer);
        EXPECT_EQ(onePass.canvas.Bytes(), before);
        EXPECT_FALSE(onePass.record.BmpFile.IsOpen());
      }
}

TEST(SegmentUnmarked, FailsAsSegmentDoes) {
  // A picture of one colour: the method's error, nothing counted, the file closed.
  Pass paper(TestPicture(8, 6, kPaper));
  paper.record.Method = kMethodDiscriminant;
  EXPECT_THROW(paper.record.SegmentUnmarked(paper.path), InvalidOperation);
  EXPECT_EQ(paper.record.LeafCount, 0);
  EXPECT_EQ(Sum(paper.record.LeafHist[3]), 0);
  EXPECT_FALSE(paper.record.BmpFile.IsOpen());

  // A short file: false, the rows read counted into RegionHist, HistValid unchanged.
  const TestPicture picture = Runs(301, 200);
  Pass shortFile(picture);
  auto bytes = test::EncodeBitmap(picture);
  bytes.resize(54 + 904 * 150 + 100);
  test::WriteBytes(shortFile.path, bytes);
  EXPECT_FALSE(shortFile.record.SegmentUnmarked(shortFile.path));
  EXPECT_FALSE(shortFile.record.HistValid);
  PixelTally counted;
  for (int y = 50; y < 200; ++y)
    for (int x = 0; x < 301; ++x) counted.Add(picture.At(x, y));
  ExpectHistogram(shortFile.record.RegionHist, counted);

  // A file it cannot open, and a channel out of range.
  EXPECT_FALSE(shortFile.record.SegmentUnmarked((shortFile.dir.Path() / "missing.bmp").string()));
  shortFile.record.Channel = 4;
  // The file is still the short one, so the error must arise before the failed read could turn
  // into a plain false.
  EXPECT_THROW(shortFile.record.SegmentUnmarked(shortFile.path), RangeError);
}

}  // namespace
}  // namespace vrn

namespace vrn {
namespace {

TEST(SelectRegion, ThePassesCoverItUntilADragOrANewPicture) {
  Pass p(Scene());  // 8 x 6
  ASSERT_TRUE(p.record.OpenBitmap(p.path));
  p.record.BmpFile.Close();
  // Set by hand so that the next call has something to reset: a new region makes the old counts
  // useless.
  p.record.HistValid = true;
  // The order is left, top, right, bottom. Neither -70000 nor 100000 fits the 16-bit edges; cut to
  // 16 bits, 100000 would become -31072 and leave the region empty. Clipping the full values to
  // the picture gives top 0 and right 7.
  p.record.SelectRegion({2, -70000, 100000, 3});
  EXPECT_FALSE(p.record.HistValid);
  EXPECT_EQ(p.record.ClippedRegion().top, 0);
  EXPECT_EQ(p.record.ClippedRegion().right, 7);
  EXPECT_EQ(p.record.ClippedRegion().bottom, 3);
  p.record.SetStartPos(1, 1);
  // The start of a drag replaces the selected region at once: left is now the drag's 1, not the 2
  // given before.
  EXPECT_EQ(p.record.ClippedRegion().left, 1);
  p.record.SelectRegion({2, 0, 3, 3});
  p.record.SelectWholePicture(8, 6);
  // Selecting the whole picture drops the region too; had it survived, right would still be 3.
  EXPECT_EQ(p.record.ClippedRegion().right, 7);
  EXPECT_EQ(p.record.ClippedRegion().left, 0);
}

}  // namespace
}  // namespace vrn
