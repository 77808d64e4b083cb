// vrn-measure on TIFF, PNG and JPEG files: the same figures as for the same
// pixels in a bitmap, the resolution from each format, folders, and the
// marked pictures as PNG.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/picture_names.h"
#include "engine/formats/picture_rows.h"
#include "tests/cli/run_command.h"
#include "tests/cli/spotted_leaves.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/picture_files.h"

namespace vrn::test {
namespace {

namespace fs = std::filesystem;

// A JSON line without its "path" value.
std::string WithoutPath(const std::string& line) {
  // The key with its quotes and colon is 8 characters, and the value ends at the next quote
  // followed by a comma. So {"path":"a.bmp","ok":true} becomes {"ok":true}. The path must not be
  // the last value, or there is no such comma to find.
  const std::size_t start = line.find("\"path\":\"");
  const std::size_t end = line.find("\",", start + 8);
  return line.substr(0, start) + line.substr(end + 2);
}

// The value is returned as it stands in the JSON text, escapes included, up to the next quote.
// This suits the plain file names used here.
std::string PathOf(const std::string& line) {
  const std::size_t start = line.find("\"path\":\"") + 8;
  return line.substr(start, line.find('"', start) - start);
}

TEST(MeasurePictures, EveryFormatAndLayoutGivesTheBitmapsFiguresInNameOrder) {
  TempDir dir;
  // A row of 73 pixels takes 219 bytes, which a 24-bit bitmap pads to 220. The picture thus also
  // shows that padding does not leak into the figures.
  const TestPicture scene = LeafScene(73, 41, 9);
  WriteBitmap(dir.File("a.bmp"), scene);
  WriteTiff(dir.File("b.tif"), scene);
  WriteTiff(dir.File("c.TIFF"), scene, {.compression = COMPRESSION_LZW});
  WriteTiff(dir.File("d.tiff"), scene, {.samples = Samples::kRgb16, .compression = COMPRESSION_ADOBE_DEFLATE, .tiled = true});
  WritePng(dir.File("e.png"), scene);
  WritePng(dir.File("f.PNG"), scene, {.samples = Samples::kRgba8, .interlaced = true});
  WritePng(dir.File("g.png"), scene, {.samples = Samples::kPalette8});
  // The folder holds eight files but gives seven lines: the text file is passed over without an
  // error and without a record.
  WriteBytes(dir.File("notes.txt"), {'x'});
  // With two jobs a later file may be finished before an earlier one, yet the lines must still
  // come out in the order of the names.
  const CommandResult result = RunMeasure({"--format", "json", "--jobs", "2", dir.Path().string()});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 7u) << result.out;
  const char* names[] = {"a.bmp", "b.tif", "c.TIFF", "d.tiff", "e.png", "f.PNG", "g.png"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(fs::path(PathOf(lines[i])).filename(), names[i]);
    // Everything after the path is compared as text, so a difference in any figure of any layout
    // fails here, down to its last printed digit.
    EXPECT_EQ(WithoutPath(lines[i]), WithoutPath(lines[0])) << names[i];
  }
  // Without this check, seven records with the same failure would pass the comparison above.
  EXPECT_NE(lines[0].find("\"ok\":true"), std::string::npos) << lines[0];

  // A JPEG gives the figures of the pixels libjpeg decodes from it.
  WriteJpeg(dir.File("scan.jpg"), scene);
  // JPEG compression changes pixels, so the figures cannot be held against the drawn scene. The
  // decoded pixels written as a bitmap are the fair comparison.
  WriteBitmap(dir.File("decoded.bmp"), DecodeJpeg(dir.File("scan.jpg")));
  const CommandResult jpeg = RunMeasure({"--format", "json", dir.File("scan.jpg"), dir.File("decoded.bmp")});
  ASSERT_EQ(jpeg.status, 0) << jpeg.err;
  // Lines are taken with at(), which throws when one is missing, so a short output fails the test
  // instead of being read past its end.
  EXPECT_EQ(WithoutPath(Lines(jpeg.out).at(0)), WithoutPath(Lines(jpeg.out).at(1)));
}

// The pieces of a split leaf sum their colours from pixels that come from
// the file again for a bitmap and from what the labeller kept for the
// others; both give every figure the same.
TEST(MeasurePictures, SplitPiecesHaveTheSameFiguresInEveryFormat) {
  // Two discs of radius 28 are centred on columns 32 and 98. On row 35 the left one ends at column
  // 60 and the right one starts at 70.
  TestPicture scene(130, 70, {236, 240, 232});
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 130; ++x) {
      const bool left = (x - 32) * (x - 32) + (y - 35) * (y - 35) <= 28 * 28;
      const bool right = (x - 98) * (x - 98) + (y - 35) * (y - 35) <= 28 * 28;
      // A strip three rows high closes the gap from 61 to 69, so both discs form one connected
      // leaf until --split-touching parts them. The greens below vary from pixel to pixel, so that
      // pixels credited to the wrong piece would tend to shift its colour sums.
      const bool bridge = y >= 34 && y <= 36 && x > 55 && x < 75;
      // Leaves of many greens, with a brown spot on the right one.
      if (left || right || bridge)
        scene.At(x, y) = {static_cast<uint8_t>(30 + (x * 7 + y) % 40), static_cast<uint8_t>(100 + (x + 3 * y) % 50),
                          static_cast<uint8_t>(20 + (x * y) % 30)};
      // The spot is drawn after the greens and so replaces them. Its radius of 4 around column
      // 104, row 30 keeps it wholly inside the right disc, away from the edge.
      if ((x - 104) * (x - 104) + (y - 30) * (y - 30) <= 16) scene.At(x, y) = {140, 80, 30};
    }
  TempDir dir;
  WriteBitmap(dir.File("a.bmp"), scene);
  WriteBitmap(dir.File("b.bmp"), scene, {.bitCount = 32});
  WritePng(dir.File("c.png"), scene);
  WriteTiff(dir.File("d.tif"), scene);
  // The second round adds the painting of label marks, which must not change any figure of the
  // first.
  for (const bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "with label marks" : "without marks");
    std::vector<std::string> args = {"--format", "json", "--leaves", "--lesions", "--split-touching", "--jobs", "1"};
    // The folder for the marks is used by one run only, since existing marks are not replaced. The
    // four names differ without their endings, so the PNGs made for c.png and d.tif do not clash.
    if (marked) args.insert(args.end(), {"--mark", "label", "--out", dir.File("marks")});
    for (const char* name : {"a.bmp", "b.bmp", "c.png", "d.tif"}) args.push_back(dir.File(name));
    const CommandResult result = RunMeasure(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 4u);
    // Equal records alone would also come from four files left unsplit. The count of two leaves
    // proves that the split took place, and the one lesion that the brown spot was found.
    EXPECT_NE(lines[0].find("\"leaf_count\":2"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"lesions\":1"), std::string::npos) << lines[0];
    for (const std::string& line : lines) EXPECT_EQ(WithoutPath(line), WithoutPath(lines[0]));
  }
}

TEST(MeasurePictures, TheContentDecidesTheFormatNotTheName) {
  TempDir dir;
  const TestPicture scene = LeafScene(40, 30, 4);
  // Each name claims the other file's format. A reader chosen by the ending would meet the wrong
  // content in both files, so success and equal figures together show that the content was looked
  // at.
  WritePng(dir.File("really_png.bmp"), scene);
  WriteBitmap(dir.File("really_bmp.png"), scene);
  const CommandResult result = RunMeasure({"--format", "json", dir.File("really_png.bmp"), dir.File("really_bmp.png")});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(WithoutPath(Lines(result.out).at(0)), WithoutPath(Lines(result.out).at(1)));
}

TEST(MeasurePictures, DpiFileReadsEachFormatsResolutionOrSaysWhatItFound) {
  TempDir dir;
  const TestPicture scene = LeafScene(40, 30, 4);
  struct Case {
    std::string name;
    std::function<void(const std::string&)> write;
    std::string outcome;  // "dpi N", or the error
  };
  // The third number of a Resolution is the format's own unit code: TIFF and EXIF use 2 for the
  // inch and TIFF 3 for the centimetre, PNG uses 1 for the metre, and JFIF 1 for the inch; 0 in
  // PNG and JFIF states no unit. 118.11 per cm and 11811 per metre are both 299.9994 dpi and come
  // out as 300. In exif.jpg the JFIF density has no unit, and the EXIF value gives the scale.
  const std::vector<Case> cases = {
      {"inch.tif", [&](const std::string& f) { WriteTiff(f, scene, {.resolution = Resolution{600, 600, 2}}); }, "dpi 600"},
      {"cm.tif", [&](const std::string& f) { WriteTiff(f, scene, {.resolution = Resolution{118.11, 118.11, 3}}); }, "dpi 300"},
      {"metre.png", [&](const std::string& f) { WritePng(f, scene, {.resolution = Resolution{11811, 11811, 1}}); }, "dpi 300"},
      {"jfif.jpg", [&](const std::string& f) { WriteJpeg(f, scene, {.jfifDensity = Resolution{400, 400, 1}}); }, "dpi 400"},
      {"exif.jpg",
       [&](const std::string& f) { WriteJpeg(f, scene, {.jfifDensity = Resolution{1, 1, 0}, .exif = Resolution{1200, 1200, 2}}); },
       "dpi 1200"},
      {"none.tif", [&](const std::string& f) { WriteTiff(f, scene); },
       "no resolution in the file (no XResolution and YResolution tags); give the scan's resolution with --dpi N"},
      {"aspect.png", [&](const std::string& f) { WritePng(f, scene, {.resolution = Resolution{1, 1, 0}}); },
       "no resolution in the file (pHYs 1 x 1 without a unit (an aspect ratio)); give the scan's resolution with --dpi N"},
      {"uneven.tif", [&](const std::string& f) { WriteTiff(f, scene, {.resolution = Resolution{300, 600, 2}}); },
       "different x and y resolutions in the file (XResolution 300, YResolution 600 per inch); give the scan's "
       "resolution with --dpi N"},
  };
  std::vector<std::string> args = {"--format", "json", "--dpi", "file"};
  for (const Case& c : cases) {
    // Files are written and passed in the order of the table, so output line i belongs to case i
    // below.
    c.write(dir.File(c.name));
    args.push_back(dir.File(c.name));
  }
  const CommandResult result = RunMeasure(args);
  // Three of the files give no scale, which makes the exit status 1. The run still goes on to the
  // end and prints a record for each file, failed ones included.
  EXPECT_EQ(result.status, 1);
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // outcome begins with "dpi ".
    if (cases[i].outcome.rfind("dpi ", 0) == 0) {
      // The number after "dpi " is looked for with the comma that follows it, so 300 does not
      // match a record that says 300.5 or 3000.
      EXPECT_NE(lines[i].find("\"dpi\":" + cases[i].outcome.substr(4) + ","), std::string::npos) << lines[i];
    } else {
      // The line break is part of the search, so the message must end where the expected text
      // ends.
      EXPECT_NE(result.err.find(dir.File(cases[i].name) + ": " + cases[i].outcome + "\n"), std::string::npos)
          << result.err;
    }
  }
}

TEST(MeasurePictures, AWholeNumberOfDotsPerCentimetreIsKeptAsReadAndNotedOnce) {
  TempDir dir;
  const TestPicture scene = LeafScene(40, 30, 4);
  const std::string tiff = dir.File("cm.tif"), jpeg = dir.File("cm.jpg"), png = dir.File("cm.png");
  const std::string inch = dir.File("inch.tif");
  // The same 39 dots per centimetre in three notations: unit 3 in TIFF, unit 2 in JFIF, and 3900
  // per metre in PNG. 39 x 2.54 is 99.06 dpi, which is not rounded to 99.
  WriteTiff(tiff, scene, {.resolution = Resolution{39, 39, 3}});
  WriteJpeg(jpeg, scene, {.jfifDensity = Resolution{39, 39, 2}});
  WritePng(png, scene, {.resolution = Resolution{3900, 3900, 1}});
  WriteTiff(inch, scene, {.resolution = Resolution{300, 300, 2}});
  // The file in dots per inch stands third, so the records of the other three are 0, 1 and 3.
  const CommandResult result = RunMeasure({"--format", "json", "--dpi", "file", tiff, jpeg, inch, png});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 4u);
  // The value is compared within a small tolerance, because 99.06 has no exact binary form and may
  // differ in its last digits according to how it was computed.
  for (const std::size_t i : {0, 1, 3})
    EXPECT_NEAR(nlohmann::json::parse(lines[i]).at("dpi").get<double>(), 99.06, 1e-9) << lines[i];
  EXPECT_EQ(nlohmann::json::parse(lines[2]).at("dpi"), 300);
  // The whole error output is compared: one note covers the three files in the order given, and
  // the file at 300 dpi is not in it.
  EXPECT_EQ(result.err,
            "vrn-measure: note: the resolution of 3 files is a whole number of dots per centimetre, kept as read: " +
                tiff + " 39 per cm, 99.06 dpi (--dpi 99 gives the nearest whole dpi); " + jpeg +
                " 39 per cm, 99.06 dpi (--dpi 99 gives the nearest whole dpi); " + png +
                " 39 per cm, 99.06 dpi (--dpi 99 gives the nearest whole dpi)\n");
}

// The pixels of a marked PNG, through the batch command's own PNG reader.
TestPicture ReadPng(const std::string& path) {
  const std::unique_ptr<PictureRows> rows = MakePictureRows(PictureFormat::kPng);
  // ASSERT_TRUE can only be used in a function that returns nothing, so a failed open is recorded
  // with EXPECT_TRUE and the function continues.
  EXPECT_TRUE(rows->Open(path)) << rows->Failure().Text();
  TestPicture picture(rows->Width(), rows->Height());
  for (int y = 0; y < rows->Height(); ++y) {
    const uint8_t* row = rows->Row(y);
    // A null row means that reading failed. The rows from there on keep the colour the picture was
    // made with, for the caller's comparison to meet.
    if (row == nullptr) break;
    // The reader hands out rows as blue, green, red, three bytes a pixel, while Rgb takes red
    // first; hence the reversed indices.
    for (int x = 0; x < rows->Width(); ++x) picture.At(x, y) = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  }
  return picture;
}

TEST(MeasurePictures, MarkedPicturesOfOtherFormatsArePngsWithTheBitmapsMarks) {
  TempDir dir;
  const TestPicture scene = LeafScene(50, 37, 6);
  WriteBitmap(dir.File("leaf.bmp"), scene);
  WritePng(dir.File("leaf_png.png"), scene);
  WriteTiff(dir.File("leaf_tif.tif"), scene, {.compression = COMPRESSION_LZW, .resolution = Resolution{300, 300, 2}});
  for (const char* mode : {"fill", "edge"}) {
    SCOPED_TRACE(mode);
    // Each mode gets a folder of its own. In a shared one, the second run would be refused because
    // the marks of the first are there.
    const std::string out = dir.File(std::string("marks-") + mode);
    // The region leaves a border of the picture outside the measurement, and the comparison below
    // covers that border too. The different base names keep the two PNGs made from leaf_png.png
    // and leaf_tif.tif apart.
    const CommandResult result = RunMeasure({"--mark", mode, "--out", out, "--region", "3,2,40,30", dir.File("leaf.bmp"),
                                             dir.File("leaf_png.png"), dir.File("leaf_tif.tif")});
    ASSERT_EQ(result.status, 0) << result.err;
    // The bitmap's marks, from the 24-bit bottom-up bitmap written for it.
    const std::vector<uint8_t> bitmap = ReadBytes(out + "/leaf.bmp");
    const TestPicture fromPng = ReadPng(out + "/leaf_png.png");
    const TestPicture fromTiff = ReadPng(out + "/leaf_tif.png");
    ASSERT_EQ(fromPng.Width(), 50);
    ASSERT_EQ(fromPng.Height(), 37);
    TestPicture expected(50, 37);
    // A row is 150 bytes of pixels rounded up to a multiple of 4: (150 + 3) / 4 is 38 in whole
    // numbers, times 4 gives 152.
    const std::size_t rowBytes = (50 * 3 + 3) / 4 * 4;
    for (int y = 0; y < 37; ++y)
      for (int x = 0; x < 50; ++x) {
        // The pixels begin after 54 bytes of headers, and the bottom row is stored first. The top
        // left pixel is therefore at 54 + 36 x 152 = 5526, with blue, green and red in that order.
        const uint8_t* p = bitmap.data() + 54 + (36 - y) * rowBytes + 3 * x;
        expected.At(x, y) = {p[2], p[1], p[0]};
      }
    for (int y = 0; y < 37; ++y)
      for (int x = 0; x < 50; ++x) {
        // An ASSERT ends the test at the first pixel that differs, with its position, instead of
        // reporting up to 1850 of them.
        ASSERT_EQ(fromPng.At(x, y), expected.At(x, y)) << x << "," << y;
        ASSERT_EQ(fromTiff.At(x, y), expected.At(x, y)) << x << "," << y;
      }
  }
}

TEST(MeasurePictures, AMarkedPngNameTakenOrAnInputIsRefused) {
  TempDir dir;
  const TestPicture scene = LeafScene(30, 20, 3);
  WriteTiff(dir.File("leaf.tif"), scene);
  WritePng(dir.File("leaf.png"), scene);
  const std::string out = dir.File("marks");
  // Both inputs would write leaf.png in the new folder. The name goes to the file given first, and
  // the refusal is reported for the second.
  const CommandResult taken = RunMeasure({"--mark", "fill", "--out", out, dir.File("leaf.png"), dir.File("leaf.tif")});
  EXPECT_EQ(taken.status, 1);
  EXPECT_EQ(taken.err, "vrn-measure: " + dir.File("leaf.tif") + ": the marked picture's name is already taken by " +
                           dir.File("leaf.png") + "\n");
  // Here the marks go to the folder of the scans, and the TIFF comes before the PNG it would
  // overwrite. The clash must be seen against the whole list of inputs, not only against those
  // already measured.
  const CommandResult input = RunMeasure({"--mark", "fill", "--out", dir.Path().string(), dir.File("leaf.tif"), dir.File("leaf.png")});
  EXPECT_EQ(input.status, 1);
  EXPECT_NE(input.err.find(dir.File("leaf.tif") + ": the marked picture " + dir.File("leaf.png") +
                           " would overwrite an input file"),
            std::string::npos)
      << input.err;
}

// A marked picture never replaces a file the run did not write: another scan
// of the name the mark takes, or the marks of an earlier run.
TEST(MeasurePictures, AMarkedPictureReplacesNoFileThatIsThere) {
  TempDir dir;
  const TestPicture scene = LeafScene(30, 20, 3);
  WriteTiff(dir.File("leaf.tif"), scene);
  // This file is never passed to the command, so the check against the inputs cannot protect it;
  // only the check for an existing file can.
  WritePng(dir.File("leaf.png"), TestPicture(5, 5));  // another scan, not measured
  WriteBitmap(dir.File("scan.bmp"), scene, BitmapOptions{});
  // The bytes are kept from before the run, so the comparison afterwards catches even a rewrite
  // that leaves a valid picture.
  const std::vector<uint8_t> other = ReadBytes(dir.File("leaf.png"));
  const CommandResult beside = RunMeasure({"--mark", "fill", "--out", dir.Path().string(), dir.File("leaf.tif")});
  EXPECT_EQ(beside.status, 1);
  EXPECT_EQ(beside.err, "vrn-measure: " + dir.File("leaf.tif") + ": " + run::ExistingMarkText(dir.File("leaf.png")) + "\n");
  EXPECT_EQ(ReadBytes(dir.File("leaf.png")), other);

  const std::string out = dir.File("marks");
  const std::vector<std::string> args = {"--mark", "fill", "--out", out, dir.File("leaf.tif"), dir.File("scan.bmp")};
  // The first run finds an empty place and must succeed, so that the second, with the same
  // arguments, meets marks that are already there.
  ASSERT_EQ(RunMeasure(args).status, 0);
  const std::vector<uint8_t> marked = ReadBytes(out + "/scan.bmp");
  // One mark is replaced with three foreign bytes while the other stays as the run wrote it. The
  // second run thus meets both kinds of existing file and must refuse both.
  WriteBytes(out + "/leaf.png", {1, 2, 3});
  const CommandResult again = RunMeasure(args);
  EXPECT_EQ(again.status, 1);
  for (const char* name : {"leaf.png", "scan.bmp"})
    EXPECT_NE(again.err.find(run::ExistingMarkText(out + "/" + name)), std::string::npos) << again.err;
  EXPECT_EQ(ReadBytes(out + "/leaf.png"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadBytes(out + "/scan.bmp"), marked);
}

TEST(MeasurePictures, HelpNamesTheFormatsAndTheFirstPage) {
  // The expected text includes the line break of the help, so wrapping that paragraph differently
  // means changing this test with it.
  const CommandResult help = RunMeasure({"--help"});
  EXPECT_NE(help.out.find("TIFF (its first\npage only), PNG and JPEG"), std::string::npos) << help.out;
}

// Rows beyond the reach of 16-bit corners are measured and selected like the others.
TEST(MeasurePictures, TallPicturesAreMeasuredToTheirLastRow) {
  TempDir dir;
  constexpr int kRows = 40000;
  // Three columns are enough: the test is about row numbers above 32767, the largest a signed
  // 16-bit corner can hold.
  TestPicture tall(3, kRows, {240, 242, 238});
  // Fill includes both corners, so this leaf is 3 x 10 = 30 pixels and the next one 2 x 10 = 20,
  // which gives the 50 expected below.
  tall.Fill(0, 10, 2, 19, {40, 110, 35});          // a leaf near the top
  tall.Fill(1, 39980, 2, 39989, {40, 110, 35});    // and one far below row 32767
  WriteBitmap(dir.File("tall.bmp"), tall);
  WritePng(dir.File("tall.png"), tall);
  // The last row of a region is included, so it is one less than the number of rows. The region
  // starts below the first leaf and leaves only the 20 pixels of the second.
  const std::string region = "0,35000,2," + std::to_string(kRows - 1);
  const CommandResult result =
      RunMeasure({"--format", "json", "--method", "discriminant", "--leaves", dir.File("tall.bmp"), dir.File("tall.png")});
  ASSERT_EQ(result.status, 0) << result.err;
  const CommandResult lower =
      RunMeasure({"--format", "json", "--method", "discriminant", "--region", region, dir.File("tall.png")});
  ASSERT_EQ(lower.status, 0) << lower.err;
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(WithoutPath(lines[1]), WithoutPath(lines[0]));
  // The texts checked include the comma or closing bracket after the number, so a longer number
  // with the same start does not match.
  for (const char* expected : {"\"leaf_pixels\":50,", "\"region\":[0,0,2,39999]", "\"leaf_count\":2,"})
    EXPECT_NE(lines[0].find(expected), std::string::npos) << expected << " in " << lines[0];
  const std::string below = Lines(lower.out).at(0);
  for (const char* expected : {"\"leaf_pixels\":20,", "\"region\":[0,35000,2,39999]"})
    EXPECT_NE(below.find(expected), std::string::npos) << expected << " in " << below;
}

// libpng stops at a million rows unless told otherwise.
TEST(MeasurePictures, APngOfMoreThanAMillionRowsIsMeasured) {
  TempDir dir;
  constexpr int kRows = 1000001;
  TestPicture strip(1, kRows, {240, 242, 238});
  // The leaf covers rows 999971 to 999990, 20 pixels in a single column. Its own rows are still
  // below the million; it is the paper under it that takes the picture past the limit.
  strip.Fill(0, kRows - 30, 0, kRows - 11, {40, 110, 35});
  WritePng(dir.File("strip.png"), strip);
  // Painting the marks makes the same run write a PNG of this height too, so the limit on rows
  // matters for writing as well as for reading.
  const CommandResult result = RunMeasure({"--format", "json", "--method", "discriminant", "--mark", "fill", "--out",
                                           dir.File("marks"), dir.File("strip.png")});
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* expected : {"\"leaf_pixels\":20,", "\"region\":[0,0,0,1000000]"})
    EXPECT_NE(result.out.find(expected), std::string::npos) << expected << " in " << result.out;
  // The marked PNG reads back with every row.
  const CommandResult marked = RunMeasure({"--method", "discriminant", "--format", "json", dir.File("marks/strip.png")});
  ASSERT_EQ(marked.status, 0) << marked.err;
  // The region's last row is the number of rows less one, so 1000000 proves that none was lost on
  // the way out or back in.
  EXPECT_NE(marked.out.find("\"region\":[0,0,0,1000000]"), std::string::npos) << marked.out;
}

}  // namespace
}  // namespace vrn::test

namespace vrn::test {
namespace {

// A leaf of one green and a darker square as the reference: the file's leaf
// class is the leaf's pixels only, in every format's way of reading rows.
TEST(MeasurePictures, TheReferencesPixelsAreNoLeafPixelsInTheFilesFigures) {
  TempDir dir;
  TestPicture scene(40, 20, Rgb{240, 240, 240});
  // The ends of the loops are excluded: 10 rows of 15 columns.
  for (int y = 2; y < 12; ++y)
    for (int x = 2; x < 17; ++x) scene.At(x, y) = Rgb{60, 120, 30};  // the leaf: 150 pixels
  // In red the square is at 20 and the leaf at 60, both far below the paper's 240. Left in the
  // leaf class, its pixels would pull the mean red from 60 down to about 52.3.
  for (int y = 4; y < 10; ++y)
    for (int x = 25; x < 31; ++x) scene.At(x, y) = Rgb{20, 20, 90};  // the reference: 36 pixels
  WriteBitmap(dir.File("a.bmp"), scene);
  WritePng(dir.File("b.png"), scene);
  WriteTiff(dir.File("c.tif"), scene, {.compression = COMPRESSION_LZW});
  // The files are measured once as they are and once with label marks, and both runs must give the
  // same numbers.
  for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"--mark", "label", "--out", dir.File("marks")}}) {
    std::vector<std::string> args = {"--format", "json", "--channel", "red", "--method", "discriminant",
                                     "--reference-at", "27,6", "--reference-area", "36"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {dir.File("a.bmp"), dir.File("b.png"), dir.File("c.tif")});
    const CommandResult result = RunMeasure(args);
    ASSERT_EQ(result.status, 0) << result.err;
    // Each record ends with a line break. The loop takes the text up to the next one, then starts
    // just after it, and stops when there is no further break.
    for (std::size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
      const nlohmann::json record = nlohmann::json::parse(result.out.substr(start, end - start));
      SCOPED_TRACE(record.at("path").get<std::string>());
      EXPECT_EQ(record.at("reference_px"), 36);
      EXPECT_EQ(record.at("leaf_pixels"), 150);
      // All 800 pixels are accounted for: 614 of paper, 150 of leaf and 36 in the reference, which
      // belongs to neither class.
      EXPECT_EQ(record.at("nonleaf_pixels"), 40 * 20 - 150 - 36);
      // The leaf has a single colour, so its means are whole numbers and its deviations zero, and
      // both can be compared exactly. One foreign pixel in the sum would show.
      EXPECT_EQ(record.at("leaf_mean"), nlohmann::json::array({60.0, 120.0, 30.0}));
      EXPECT_EQ(record.at("leaf_sd"), nlohmann::json::array({0.0, 0.0, 0.0}));
      EXPECT_EQ(record.at("nonleaf_mean"), nlohmann::json::array({240.0, 240.0, 240.0}));
      // The 36 pixels of the reference stand for 36 square millimetres, so the area in mm2 equals
      // the number of leaf pixels.
      EXPECT_DOUBLE_EQ(record.at("leaf_area_mm2").get<double>(), 150.0);  // a pixel is 1 mm2
    }
  }
}

// The leaves' colours and lesions come from every format's pixels alike: a
// 24-bit bitmap's, a 32-bit one's, a PNG's and a TIFF's kept from their one
// read, those read again where --max-memory keeps no pixels, and those of the
// pass that paints the label marks.
TEST(MeasurePictures, LeafColoursAndLesionsAreTheSameFromEveryFormatAndPass) {
  TempDir dir;
  const TestPicture spotted = spotted::Drawn();
  WriteBitmap(dir.File("a.bmp"), spotted);
  BitmapOptions rgb32;
  rgb32.bitCount = 32;
  WriteBitmap(dir.File("b.bmp"), spotted, rgb32);
  WritePng(dir.File("c.png"), spotted);
  WriteTiff(dir.File("d.tif"), spotted, {.compression = COMPRESSION_LZW});
  const std::vector<std::string> files = {dir.File("a.bmp"), dir.File("b.bmp"), dir.File("c.png"), dir.File("d.tif")};
  // The arguments that set the three runs apart: none, so little memory that pixels have to be
  // read again, and label marks. Only the last writes files, so no run meets the marks of another.
  const std::vector<std::vector<std::string>> runs = {
      {}, {"--max-memory", "16K"}, {"--mark", "label", "--out", dir.File("marks")}};
  std::vector<nlohmann::json> records;
  for (const std::vector<std::string>& more : runs) {
    // The common arguments come first, then those of the run, then the files, so the records are
    // gathered run by run in the order of the files.
    std::vector<std::string> args = {"--format", "json", "--method", "discriminant", "--leaves", "--lesions",
                                     "--lesion-below", "-0.01"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), files.begin(), files.end());
    const CommandResult result = RunMeasure(args);
    ASSERT_EQ(result.status, 0) << result.err;
    for (const std::string& line : Lines(result.out)) records.push_back(nlohmann::json::parse(line));
  }
  ASSERT_EQ(records.size(), runs.size() * files.size());
  // The reference is taken after the last push_back. Taken earlier, it would be left dangling when
  // the vector grows and moves its elements.
  const nlohmann::json& first = records[0];
  // The expected lesion area is 11 cells of the drawing, each kScale pixels wide and high.
  EXPECT_EQ(first.at("leaves_lesion_px"), 11 * spotted::kScale * spotted::kScale);  // the yellow too
  EXPECT_EQ(first.at("leaves")[1].at("lesions"), 3);
  for (const nlohmann::json& record : records) {
    SCOPED_TRACE(record.at("path").get<std::string>());
    // The whole list of leaves is compared, so every figure given for a leaf must agree in all
    // twelve records, not only the lesions.
    EXPECT_EQ(record.at("leaves"), first.at("leaves"));
    EXPECT_EQ(record.at("leaves_lesion_px"), first.at("leaves_lesion_px"));
    EXPECT_EQ(record.at("leaves_lesion_mm2"), first.at("leaves_lesion_mm2"));
  }
}

}  // namespace
}  // namespace vrn::test
