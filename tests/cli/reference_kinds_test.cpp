// The scale from a calibration object found in each scan: the largest set of
// red or blue pixels, or the largest object of the leaf class, in drawn
// scans with the square at random places, of several sizes and turned by
// several angles; and the reasons a scan's reference gives no scale.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/leaves/leaf_mask.h"
#include "engine/report/report_text.h"
#include "tests/cli/leaf_records.h"
#include "tests/cli/run_command.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/picture_files.h"

namespace vrn::test {
namespace {

using json = nlohmann::ordered_json;

// The colours are chosen around the default rule that a red or blue reference pixel exceeds both
// other levels by more than 50. The red square leads by 170 and the blue one by 150. In the leaf,
// green is the highest level, and the paper's levels differ by 4 at most, so neither can be taken
// for a reference.
constexpr Rgb kLeaf{40, 110, 35};
constexpr Rgb kPaper{240, 242, 238};
constexpr Rgb kRed{205, 30, 35};
constexpr Rgb kBlue{30, 50, 200};
// No level leads here, so neither colour rule finds this square. It is darker than the leaf in
// every channel and is found as an object of the leaf class.
constexpr Rgb kDark{25, 25, 25};
constexpr int kLeafPixels = 240 + 250 + 200;

// Three leaves, 240, 250 and 200 pixels, on 90 x 70 pixels of paper, the
// upper right part free.
TestPicture Leaves() {
  TestPicture picture(90, 70, kPaper);
  // Fill includes both corners: 20 x 12 = 240 pixels, then 10 x 25 = 250 and 20 x 10 = 200. The
  // second leaf is the largest, which matters where the largest object is the reference.
  picture.Fill(5, 5, 24, 16, kLeaf);
  picture.Fill(5, 40, 14, 64, kLeaf);
  picture.Fill(30, 55, 49, 64, kLeaf);
  return picture;
}

// Paints the pixels whose centres lie inside a square of `side` pixels
// centred on (cx, cy), turned by `degrees`; their count.
int DrawSquare(TestPicture& picture, double cx, double cy, double side, double degrees, Rgb colour) {
  const double turn = degrees * std::acos(-1.0) / 180;
  int pixels = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      // A pixel is judged by its centre, half a pixel in from its corner. The offsets are then
      // turned into the square's own axes, so one test of the sides serves every angle.
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double u = dx * std::cos(turn) + dy * std::sin(turn), v = -dx * std::sin(turn) + dy * std::cos(turn);
      // A centre exactly on a side is outside. A side of 10 around column 30 covers columns 25 to
      // 34, but a side of 11 around a whole number also covers just 10 columns.
      if (std::abs(u) < side / 2 && std::abs(v) < side / 2) {
        picture.At(x, y) = colour;
        ++pixels;
      }
    }
  // The count is what was really painted, even for a turned square or one cut by the picture's
  // edge, so the tests need no formula for the area. A square wholly outside gives 0.
  return pixels;
}

// Seventeen significant digits bring back the same double when read. The command thus works with
// the very area the test holds, and its scale can be compared without a tolerance.
std::string Exact(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The name is also the value expected under "reference" in the record, so it cannot be changed
// freely.
struct Kind {
  const char* name;
  Rgb colour;
  std::vector<std::string> option;
};
const Kind kKinds[] = {{"red", kRed, {"--reference-color", "red"}},
                       {"blue", kBlue, {"--reference-color", "blue"}},
                       {"largest", kDark, {"--reference-largest"}}};

TEST(MeasureFoundReference, TheSquareOfEachScanGivesItsScaleExactly) {
  TempDir dir;
  // The fixed seed draws the same places on every run with a given standard library, so a failure
  // can be repeated.
  std::mt19937 random(32);
  for (const Kind& kind : kKinds)
    for (const double side : {17.0, 20.5, 26.0})
      for (const double degrees : {0.0, 22.5, 45.0}) {
        // Somewhere in the free part, wholly inside it.
        std::uniform_real_distribution<double> cx(45, 70), cy(21, 29);
        TestPicture picture = Leaves();
        // The largest square reaches at most 18.4 pixels from its centre when turned, so it stays
        // between columns 26 and 89 and above row 48, clear of the edges and the leaves. The
        // smallest has about 289 pixels, more than the largest leaf's 250, so the square is also
        // what --reference-largest finds.
        const int square = DrawSquare(picture, cx(random), cy(random), side, degrees, kind.colour);
        // Its area as a scan at 300 dpi would have it: a scale near the 300 dpi the file states.
        const double areaMm2 = square * (25.4 / 300) * (25.4 / 300) * 1.01;
        // 11811 pixels per metre are 300 dpi. The extra 1 % of area makes the reference's scale
        // about 298.5 dpi, close enough to the stated one for no warning.
        const std::string path = WriteBitmap(dir.File("scan.bmp"), picture, BitmapOptions{.pixelsPerMetre = 11811}).string();
        // A red square has the leaf's level of 35 in blue but 205 in red, near the paper. The two
        // channels so put it beside different classes, and it has to be kept out of both.
        for (const char* channel : {"blue", "red"}) {
          SCOPED_TRACE(std::string(kind.name) + " side " + std::to_string(side) + " turned " +
                       std::to_string(degrees) + ", " + channel + " threshold");
          std::vector<std::string> args = kind.option;
          args.insert(args.end(), {"--reference-area", Exact(areaMm2), "--channel", channel, "--method",
                                   "discriminant", "--leaves", "--format", "json", path});
          const CommandResult result = RunMeasure(args);
          ASSERT_EQ(result.status, 0) << result.err;
          const json record = json::parse(result.out);
          // A pixel's side is the root of the area over the count, and 25.4 mm over that side is
          // the dpi. The result is compared exactly, so a scale rounded on its way into the record
          // would fail.
          const double dpi = 25.4 * std::sqrt(static_cast<double>(square) / areaMm2);
          EXPECT_EQ(record.at("dpi").get<double>(), dpi);
          EXPECT_EQ(record.at("reference_px"), square);
          EXPECT_EQ(record.at("reference"), kind.name);
          EXPECT_TRUE(record.at("reference_warning").is_null());
          // Its pixels are in neither class: the classes are the leaves and the paper alone.
          EXPECT_EQ(record.at("leaf_pixels"), kLeafPixels);
          EXPECT_EQ(record.at("nonleaf_pixels"), 90 * 70 - kLeafPixels - square);
          EXPECT_EQ(record.at("leaf_mean"), json::parse("[40.0, 110.0, 35.0]"));
          EXPECT_EQ(record.at("nonleaf_mean"), json::parse("[240.0, 242.0, 238.0]"));
          EXPECT_EQ(record.at("leaf_area_mm2").get<double>(), AreaMm2(kLeafPixels, dpi));
          ASSERT_EQ(record.at("leaf_count"), 3);
          for (const json& leaf : record.at("leaves"))
            EXPECT_EQ(leaf.at("area_mm2").get<double>(), AreaMm2(leaf.at("area_px").get<double>(), dpi));
        }
      }
}

TEST(MeasureFoundReference, EachFileOfARunFindsItsOwn) {
  TempDir dir;
  std::vector<std::string> paths;
  std::vector<int> squares;
  // The column also sets the row and the angle: 60 gives row 26 and a turn of 60 degrees. The
  // three squares differ in place and turn, and the same stated area must be divided by each
  // file's own count.
  for (const double cx : {46.5, 60.0, 75.25}) {
    TestPicture picture = Leaves();
    squares.push_back(DrawSquare(picture, cx, 20 + cx / 10, 15, cx, kRed));
    // The name uses the number of paths so far, so the files are scan0.bmp to scan2.bmp, in the
    // order of the counts in squares.
    paths.push_back(WriteBitmap(dir.File("scan" + std::to_string(paths.size()) + ".bmp"), picture, BitmapOptions{}).string());
  }
  std::vector<std::string> args = {"--reference-color", "red", "--reference-area", "2", "--method", "discriminant",
                                    "--format", "json"};
  args.insert(args.end(), paths.begin(), paths.end());
  const CommandResult result = RunMeasure(args);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = Lines(result.out);
  for (std::size_t i = 0; i < squares.size(); ++i) {
    const json record = json::parse(lines.at(i));
    EXPECT_EQ(record.at("reference_px"), squares[i]);
    EXPECT_EQ(record.at("dpi").get<double>(), 25.4 * std::sqrt(static_cast<double>(squares[i]) / 2));
  }
}

TEST(MeasureFoundReference, AScanWithoutAUsableOneSaysWhy) {
  struct Case {
    const char* name;
    Kind kind;
    double cx, cy, side;
    const char* reason;  // the start of the error; none: measured
  };
  // The numbers follow from DrawSquare. A side of 10 around 30,11 covers columns 25 to 34 and rows
  // 6 to 15, right beside the leaf that ends at column 24. Around 30,22 it starts at row 17 and
  // meets that leaf only at the corner 24,16, which counts as touching too. The square around 5,28
  // loses its left part to the edge: 15 columns of 20 rows remain, the 300 pixels in the message.
  const Case cases[] = {
      {"none", kKinds[0], -100, -100, 10, "no red reference in the region (no pixel whose red level exceeds both others by more than 50)"},
      {"a blue one for red", {"red", kBlue, {"--reference-color", "red"}}, 60, 25, 15, "no red reference in the region"},
      {"touching a leaf", kKinds[0], 30, 11, 10, "the red reference (100 pixels from 25,6) touches a leaf at 24,5, which may cover part of it"},
      {"touching a leaf diagonally", kKinds[1], 30, 22, 10, "the blue reference (100 pixels from 25,17) touches a leaf at 24,16"},
      {"at the picture's edge", kKinds[0], 85, 25, 10, "the red reference (100 pixels from 80,20) touches the region's edge"},
      {"too small", kKinds[0], 60.5, 25.5, 9, "the red reference (81 pixels from 56,21) is too small to give a scale (at least 100 pixels)"},
      {"a largest leaf", kKinds[2], 60, 25, 10, nullptr},  // a leaf is larger than the square: a warning, below
      {"a largest square at the edge", kKinds[2], 5, 28, 20, "the largest object (300 pixels from 0,18) touches the region's edge"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPicture picture = Leaves();
    DrawSquare(picture, c.cx, c.cy, c.side, 0, c.kind.colour);
    const std::string path = WriteBitmap(dir.File("scan.bmp"), picture, BitmapOptions{}).string();
    std::vector<std::string> args = c.kind.option;
    args.insert(args.end(), {"--reference-area", "4", "--method", "discriminant", "--format", "json", path});
    const CommandResult result = RunMeasure(args);
    // A scan that fails still prints a record, so the output is parsed before the two outcomes
    // part.
    const json record = json::parse(result.out);
    // The square's 100 pixels are fewer than those of any leaf, so a leaf is taken as the
    // reference. This is measured with a warning rather than refused.
    if (c.reason == nullptr) {
      EXPECT_EQ(result.status, 0) << result.err;
      // The 250 pixels of the second leaf as 4 mm2 give 201 dpi; the file states 100.
      EXPECT_EQ(record.at("reference_px"), 250);
      EXPECT_EQ(record.at("reference_warning"),
                "the reference's scale, 200.8 dpi, differs from the 100.0 dpi the file states by more than 10%");
      continue;
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(record.at("ok"), false);
    // Only the start of the message is compared, so a reason in the table may stop before the
    // advice that follows it.
    EXPECT_EQ(record.at("error").get<std::string>().rfind(c.reason, 0), 0u) << record.at("error");
    EXPECT_TRUE(record.at("reference_px").is_null());
  }
}

TEST(MeasureFoundReference, TheRegionAndTheTrimBoundTheSearch) {
  TempDir dir;
  TestPicture picture = Leaves();
  // Columns 62 to 77 and rows 12 to 27, 256 pixels. A trim of 13 from the region 0,0,89,40 leaves
  // columns 13 to 76 and rows 13 to 27, which cuts one row and one column off the square: 15 x 15
  // = 225.
  const int large = DrawSquare(picture, 70, 20, 16, 0, kRed);
  // With its centre on whole numbers, a side of 11 paints 10 x 10 pixels, columns 65 to 74 and
  // rows 37 to 46. These 100 are just enough for a reference.
  const int small = DrawSquare(picture, 70, 42, 11, 0, kRed);
  const std::string path = WriteBitmap(dir.File("scan.bmp"), picture, BitmapOptions{}).string();
  // The list is taken by value, so each call completes its own copy. The exit status is not looked
  // at, because one of the calls expects an error in the record.
  const auto found = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--reference-color", "red", "--reference-area", "4", "--method", "discriminant",
                             "--format", "json", path});
    return json::parse(RunMeasure(args).out);
  };
  EXPECT_EQ(found({}).at("reference_px"), large);
  // The region begins at row 30, below the large square, so the smaller one is now the largest red
  // set inside it.
  EXPECT_EQ(found({"--region", "0,30,89,69"}).at("reference_px"), small);
  // The trim cuts the large one (256 pixels): what is left touches the trimmed region's edge.
  EXPECT_EQ(found({"--region", "0,0,89,40", "--trim", "13"}).at("error"),
            "the red reference (225 pixels from 62,13) touches the region's edge, so part of it may lie outside");
}

TEST(MeasureFoundReference, LabelMarksPaintItInTheReferenceColourAndAPngMeasuresAsItsBitmap) {
  TempDir dir;
  TestPicture picture = Leaves();
  DrawSquare(picture, 70, 25, 12, 0, kRed);  // columns 64..75, rows 19..30
  const std::string bmp = WriteBitmap(dir.File("scan.bmp"), picture, BitmapOptions{}).string();
  WritePng(dir.File("scan.png"), picture);
  const std::string png = dir.File("scan.png");
  // Both files mark into the same folder: the bitmap's mark stays a .bmp and the PNG's a .png, so
  // the names do not collide.
  const std::string out = dir.File("marks");
  std::vector<json> records;
  for (const std::string& path : {bmp, png}) {
    const CommandResult result = RunMeasure({"--reference-color", "red", "--reference-area", "4", "--method",
                                             "discriminant", "--mark", "label", "--out", out, "--format", "json", path});
    ASSERT_EQ(result.status, 0) << result.err;
    records.push_back(json::parse(result.out));
    records.back().erase("path");
  }
  // A PNG is decoded twice with marks; its figures are the bitmap's (it states no resolution, which the scale ignores).
  EXPECT_EQ(records[0].at("reference_px"), 144);
  EXPECT_EQ(records[1].at("reference_px"), 144);
  EXPECT_EQ(records[0].at("leaf_pixels"), records[1].at("leaf_pixels"));
  EXPECT_EQ(records[0].at("nonleaf_mean"), records[1].at("nonleaf_mean"));
  const std::vector<uint8_t> marked = ReadBytes(out + "/scan.bmp");
  // 90 x 70 pixels, 24 bits, rows bottom-up, 272 bytes a row; blue, green, red.
  const auto at = [&](int x, int y) {
    // 90 pixels take 270 bytes, padded to 272. Row 69 is stored first, right after the 54 bytes of
    // headers, so row y lies 69 - y rows further on.
    const std::size_t i = 54 + static_cast<std::size_t>(69 - y) * 272 + 3 * static_cast<std::size_t>(x);
    return MakeColor(marked[i + 2], marked[i + 1], marked[i]);
  };
  for (int y = 19; y <= 30; ++y)
    for (int x = 64; x <= 75; ++x) EXPECT_EQ(at(x, y), kReferenceColour) << x << "," << y;
  // The pixel just left of the square is still paper, so the paint ends exactly at the reference's
  // border.
  EXPECT_EQ(at(63, 25), MakeColor(kPaper.r, kPaper.g, kPaper.b));
  EXPECT_EQ(at(5, 5), KeptLeafColour(1));
  EXPECT_TRUE(std::filesystem::exists(out + "/scan.png"));
}

TEST(MeasureFoundReference, BadReferenceOptionsAreRefusedByName) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // The margin stops at 254 because a pixel must exceed the other levels by more than it: 255 over
  // 0 still passes 254, but nothing could pass 255. The other cases are options that lack their
  // partner, exclude each other or have a value that cannot be read.
  const Case cases[] = {
      {{"--reference-color", "green", "--reference-area", "4"}, "bad --reference-color 'green': expected red|blue"},
      {{"--reference-color", "red"}, "--reference-color red|blue needs --reference-area AREA"},
      {{"--reference-largest"}, "--reference-largest needs --reference-area AREA"},
      {{"--reference-area", "4"}, "--reference-at X,Y and --reference-area AREA go together"},
      {{"--reference-largest", "--reference-color", "red", "--reference-area", "4"},
       "--reference-at, --reference-color and --reference-largest each name the reference: give one"},
      {{"--reference-margin", "20", "--reference-area", "4", "--reference-largest"},
       "--reference-margin needs --reference-color red|blue"},
      {{"--reference-color", "red", "--reference-margin", "255", "--reference-area", "4"},
       "bad --reference-margin '255': expected a whole number from 0 to 254"},
      {{"--reference-color", "red", "--reference-margin", "1.5", "--reference-area", "4"},
       "bad --reference-margin '1.5': expected a whole number from 0 to 254"},
      {{"--reference-largest", "--reference-area", "4", "--dpi", "300"},
       "--dpi cannot be used with --reference-largest (the reference gives the scale)"},
      {{"--reference-color", "blue", "--reference-area", "4", "--total"},
       "--reference-color cannot be used with --total"},
      {{"--reference-color", "blue", "--reference-area", "40px"}, "bad --reference-area '40px'"},
  };
  for (const Case& c : cases) ExpectRefused(c.args, c.reason);
}

}  // namespace
}  // namespace vrn::test
