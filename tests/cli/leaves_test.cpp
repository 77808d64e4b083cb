// vrn-measure's per-leaf measurement, filters, table and label marks, run as
// a whole process on a small drawn picture.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/leaves/leaf_mask.h"
#include "engine/leaves/leaf_numbers.h"
#include "engine/report/report_text.h"
#include "tests/cli/leaf_records.h"
#include "tests/cli/run_command.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {
namespace {

using json = nlohmann::ordered_json;  // keeps the order of the keys

// The blue values differ by 203, more than the red ones (200) or the green ones (132), and the
// table test expects "blue" as the channel. Both colours are flat, so a leaf mean is exactly 40
// for red and its standard deviation 0.
constexpr Rgb kLeaf{40, 110, 35};
constexpr Rgb kPaper{240, 242, 238};

// Leaves, numbered by their first pixel: 1 a ring with a hole of two pixels,
// 2 a bar, 3 a block on the right edge, 4 a speck, 5 a ring with a hole of
// one pixel and a pixel hanging at its corner.
const std::vector<std::string> kDrawing = {
    "................",  //
    ".####.......#...",  //
    ".#..#.......#...",  //
    ".####.........##",  //
    "..............##",  //
    "...#....###.....",  //
    "........#.#.....",  //
    "........###.....",  //
    "...........#....",  //
    "................",
};

// The drawing, each of its pixels `scale` x `scale` pixels.
TestPicture Drawn(int scale = 1) {
  // The picture starts as paper all over, so only the '#' cells need painting.
  TestPicture picture(16 * scale, 10 * scale, kPaper);
  // Integer division maps each block of `scale` x `scale` pixels to one character: at scale 3, x
  // 42 to 47 and y 9 to 14 fall in columns 14 and 15 of rows 3 and 4, the block of 36 pixels.
  for (int y = 0; y < 10 * scale; ++y)
    for (int x = 0; x < 16 * scale; ++x)
      if (kDrawing[y / scale][x / scale] == '#') picture.At(x, y) = kLeaf;
  return picture;
}

// The areas come in the order of the list, so a comparison with them checks the numbering of the
// leaves as well as their sizes. A record without "leaves" throws.
std::vector<int64_t> Areas(const json& record) {
  std::vector<int64_t> areas;
  for (const json& leaf : record.at("leaves")) areas.push_back(leaf.at("area_px").get<int64_t>());
  return areas;
}

TEST(MeasureLeaves, JsonListsEveryLeafWithItsFigures) {
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("drawn.bmp"), Drawn(), BitmapOptions{}).string();
  const json record = JsonOf(RunMeasure(Args({"--leaves", "--format", "json"}, path)));
  EXPECT_EQ(record.at("leaf_count"), 5);
  EXPECT_EQ(record.at("leaves_area_mm2").get<double>(), ReportLeafArea(254, 26));
  EXPECT_EQ(record.at("leaves_area_mm2").get<double>(), record.at("leaf_area_mm2").get<double>());
  ASSERT_EQ(Areas(record), (std::vector<int64_t>{10, 2, 4, 1, 9}));

  const json& ring = record.at("leaves")[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : ring.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"leaf", "area_px", "area_mm2", "bbox", "centroid", "perimeter_px",
                                            "perimeter_mm", "major_axis_px", "major_axis_mm", "minor_axis_px",
                                            "minor_axis_mm", "holes", "hole_px", "hole_mm2", "touches_edge",
                                            "feret_px", "feret_mm", "min_feret_px", "min_feret_mm", "convex_area_px",
                                            "convex_area_mm2", "solidity", "circularity", "aspect_ratio",
                                            "outer_perimeter_px", "outer_perimeter_mm", "hole_pct",
                                            "mean_red", "mean_green", "mean_blue", "sd_red", "sd_green", "sd_blue", "gli", "ngrdi", "exg", "vari"}));
  EXPECT_EQ(ring.at("leaf"), 1);
  EXPECT_EQ(ring.at("area_mm2").get<double>(), ReportLeafArea(254, 10));
  EXPECT_EQ(ring.at("bbox"), json::parse("[1,1,4,3]"));
  EXPECT_EQ(ring.at("centroid"), json::parse("[2.5,2]"));
  // Every pixel of the ring is a border pixel: corners code 5, the others 15 or 25.
  EXPECT_DOUBLE_EQ(ring.at("perimeter_px").get<double>(), 10);
  EXPECT_DOUBLE_EQ(ring.at("perimeter_mm").get<double>(), 10 * (25.4 / 254));
  EXPECT_DOUBLE_EQ(ring.at("major_axis_mm").get<double>(), ring.at("major_axis_px").get<double>() * 0.1);
  EXPECT_DOUBLE_EQ(ring.at("minor_axis_mm").get<double>(), ring.at("minor_axis_px").get<double>() * 0.1);
  EXPECT_EQ(ring.at("holes"), 1);
  EXPECT_EQ(ring.at("hole_px"), 2);
  EXPECT_EQ(ring.at("hole_mm2").get<double>(), ReportLeafArea(254, 2));
  EXPECT_EQ(ring.at("touches_edge"), false);
  // Its corner hull is the rectangle of 4 x 3 pixels.
  EXPECT_DOUBLE_EQ(ring.at("feret_px").get<double>(), 5);
  EXPECT_DOUBLE_EQ(ring.at("feret_mm").get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(ring.at("min_feret_px").get<double>(), 3);
  EXPECT_DOUBLE_EQ(ring.at("min_feret_mm").get<double>(), 0.3);
  EXPECT_EQ(ring.at("convex_area_px").get<double>(), 12);
  EXPECT_EQ(ring.at("convex_area_mm2").get<double>(), ReportLeafArea(254, 12));
  EXPECT_DOUBLE_EQ(ring.at("solidity").get<double>(), 10.0 / 12);
  // Filled, the ring is a rectangle of 4 x 3 with the same 10 border pixels,
  // so 4 pi 10 / 10^2 is above 1: circularity is 1, as ImageJ gives it.
  EXPECT_DOUBLE_EQ(ring.at("outer_perimeter_px").get<double>(), 10);
  EXPECT_DOUBLE_EQ(ring.at("outer_perimeter_mm").get<double>(), 1);
  EXPECT_EQ(ring.at("circularity").get<double>(), 1);
  EXPECT_DOUBLE_EQ(ring.at("aspect_ratio").get<double>(),
                   ring.at("major_axis_px").get<double>() / ring.at("minor_axis_px").get<double>());
  // The bar is one pixel wide: no minor axis, no aspect ratio.
  EXPECT_TRUE(record.at("leaves")[1].at("aspect_ratio").is_null());

  const json& block = record.at("leaves")[2];
  EXPECT_EQ(block.at("bbox"), json::parse("[14,3,15,4]"));
  EXPECT_EQ(block.at("touches_edge"), true);
  const json& cornered = record.at("leaves")[4];
  EXPECT_EQ(cornered.at("bbox"), json::parse("[8,5,11,8]"));
  EXPECT_EQ(cornered.at("holes"), 1);
  EXPECT_EQ(cornered.at("hole_px"), 1);
  const json& speck = record.at("leaves")[3];
  EXPECT_EQ(speck.at("perimeter_px").get<double>(), 0);  // a lone pixel
  EXPECT_TRUE(speck.at("circularity").is_null());
  EXPECT_DOUBLE_EQ(speck.at("feret_px").get<double>(), std::sqrt(2.0));
  EXPECT_EQ(speck.at("min_feret_px").get<double>(), 1);
  EXPECT_EQ(speck.at("solidity").get<double>(), 1);
}

// Each case is run twice, with and without --leaves, and both runs must agree on the count and the
// area of what the filters keep.
TEST(MeasureLeaves, FiltersKeepLeavesByAreaAndEdgeAndNumberWhatIsKept) {
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("drawn.bmp"), Drawn(), BitmapOptions{}).string();
  struct FilterCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<int64_t> areas;
  };
  // The limits lie halfway between whole pixel counts, so rounding cannot tip a leaf over: at 0.01
  // mm2 a pixel, 0.015 and 0.025 are 1.5 and 2.5 pixels and leave just the bar of 2. The case with
  // all three also covers the --name=value form and an exponent.
  const std::vector<FilterCase> cases = {
      // 0.025 mm2 is 2.5 pixels: the bar (2) and the speck go.
      {"minimum area", {"--min-area", "0.025"}, {10, 4, 9}},
      {"maximum area", {"--max-area", "0.045"}, {2, 4, 1}},
      {"limits around one leaf's area", {"--min-area", "0.015", "--max-area", "0.025"}, {2}},
      {"edge leaves dropped", {"--exclude-edge"}, {10, 2, 1, 9}},
      {"all three", {"--min-area=0.025", "--exclude-edge", "--max-area", "1e3"}, {10, 9}},
      // The region's last column cuts through the bar, which then touches its
      // edge; the block is outside.
      {"a region that cuts", {"--region", "0,0,12,9", "--exclude-edge"}, {10, 1, 9}},
      {"nothing kept", {"--min-area", "5"}, {}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--leaves", "--format", "json"});
    const json record = JsonOf(RunMeasure(Args(args, path)));
    EXPECT_EQ(Areas(record), c.areas);
    int64_t kept = 0;
    for (std::size_t i = 0; i < c.areas.size(); ++i) {
      // Numbers run from 1 without gaps over the kept leaves. With the edge leaf dropped the speck
      // is leaf 3, although it is the fourth in the drawing.
      EXPECT_EQ(record.at("leaves")[i].at("leaf"), i + 1);
      kept += c.areas[i];
    }
    EXPECT_EQ(record.at("leaf_count"), c.areas.size());
    // The area follows the kept leaves, not all leaf pixels. With nothing kept it is the area of 0
    // pixels.
    EXPECT_EQ(record.at("leaves_area_mm2").get<double>(), ReportLeafArea(254, static_cast<double>(kept)));

    // Without --leaves: the count and the area, no list.
    std::vector<std::string> summary = c.args;
    summary.insert(summary.end(), {"--format", "json"});
    const json brief = JsonOf(RunMeasure(Args(summary, path)));
    EXPECT_EQ(brief.at("leaf_count"), c.areas.size());
    EXPECT_EQ(brief.at("leaves_area_mm2"), record.at("leaves_area_mm2"));
    EXPECT_FALSE(brief.contains("leaves"));
  }
  // No leaf option: today's record, without the leaf keys.
  const json plain = JsonOf(RunMeasure(Args({"--format", "json"}, path)));
  EXPECT_FALSE(plain.contains("leaf_count"));
  EXPECT_FALSE(plain.contains("leaves"));
}

// Standard base64 with padding, as path_bytes holds a name's bytes.
std::string Base64Of(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to uint8_t matters where char is signed: byte E9 would otherwise be negative, set
    // the high bits of the group and index far outside the alphabet.
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    // The group has 24 bits at most, so its top six need no mask.
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 63];
    // A missing second or third byte counts as zero bits and its digit becomes '='. The single
    // byte E9 gives indices 58 and 16, so "6Q==".
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// The fields of a table line, RFC 4180.
std::vector<std::string> Fields(const std::string& line) {
  // There is one field before any comma, so n separating commas give n + 1 fields and an empty
  // line gives one empty field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // The doubled quote has to be tested before the single one; otherwise the pair would switch
    // quoting off and on again and the quote itself would be lost. The line "a ""b"", c",d reads
    // as the two fields a "b", c and d.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      // Opening and closing quotes only switch the state and are not part of the field.
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<std::string> TableLines(const std::string& text) {
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> lines;
  // Each step moves just past a newline, so the text must not be empty and must end in one. The
  // lines are returned without it.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(MeasureTable, OneHeaderOfTheJsonKeysAndOneRowPerFileOrPerLeaf) {
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("a \"drawn\", leaf.bmp"), Drawn(), BitmapOptions{}).string();
  const std::string broken = dir.File("broken.bmp");
  WriteBytes(broken, {'B', 'M'});
  const std::string fileKeys =
      "path,path_bytes,ok,error,channel,method,threshold,leaf_pixels,nonleaf_pixels,leaf_area_mm2,dpi,"
      "leaf_mean_red,leaf_mean_green,leaf_mean_blue,leaf_sd_red,leaf_sd_green,leaf_sd_blue,"
      "nonleaf_mean_red,nonleaf_mean_green,nonleaf_mean_blue,nonleaf_sd_red,nonleaf_sd_green,nonleaf_sd_blue,"
      "region_left,region_top,region_right,region_bottom";
  const std::string leafKeys =
      "leaf,area_px,area_mm2,bbox_left,bbox_top,bbox_right,bbox_bottom,centroid_x,centroid_y,perimeter_px,"
      "perimeter_mm,major_axis_px,major_axis_mm,minor_axis_px,minor_axis_mm,holes,hole_px,hole_mm2,touches_edge,"
      "feret_px,feret_mm,min_feret_px,min_feret_mm,convex_area_px,convex_area_mm2,solidity,circularity,aspect_ratio,"
      "outer_perimeter_px,outer_perimeter_mm,hole_pct,mean_red,mean_green,mean_blue,sd_red,sd_green,sd_blue,gli,ngrdi,exg,vari";

  // One row per file, the failed one too; the default format.
  const std::vector<std::string> plain =
      TableLines(RunMeasure({"--method", "discriminant", "--dpi", "254", path, broken}).out);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0], fileKeys);
  const std::vector<std::string> measured = Fields(plain[1]);
  ASSERT_EQ(measured.size(), 27u);
  EXPECT_EQ(measured[0], path);  // the full path, quoted in the line
  EXPECT_EQ(plain[1].substr(0, 1), "\"");
  EXPECT_EQ(measured[2], "TRUE");
  EXPECT_EQ(measured[3], "");
  EXPECT_EQ(measured[4], "blue");
  EXPECT_EQ(measured[7], "26");
  EXPECT_EQ(measured[10], "254");
  EXPECT_EQ(measured[11], "40");  // unpadded
  EXPECT_EQ(measured[14], "0");
  EXPECT_EQ(std::vector<std::string>(measured.end() - 4, measured.end()),
            (std::vector<std::string>{"0", "0", "15", "9"}));
  const json record = JsonOf(RunMeasure(Args({"--format", "json"}, path)));
  EXPECT_EQ(std::stod(measured[9]), record.at("leaf_area_mm2").get<double>());
  EXPECT_EQ(std::stod(measured[18]), record.at("nonleaf_mean").at(1).get<double>());
  const std::vector<std::string> failed = Fields(plain[2]);
  ASSERT_EQ(failed.size(), 27u);
  EXPECT_EQ(failed[2], "FALSE");
  EXPECT_EQ(failed[3], "not a bitmap: shorter than its 54-byte header");
  EXPECT_EQ(failed[6], "");

  // With --leaves: one row per kept leaf, the file's fields first; a file
  // with no leaf kept keeps one row.
  const std::vector<std::string> lines =
      TableLines(RunMeasure(Args({"--leaves", "--exclude-edge", "--format", "csv"}, path)).out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], fileKeys + ",leaf_count,leaves_area_mm2," + leafKeys);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = Fields(lines[i]);
    ASSERT_EQ(fields.size(), 70u);
    EXPECT_EQ(fields[0], path);
    EXPECT_EQ(fields[27], "4");
    EXPECT_EQ(fields[29], std::to_string(i));
  }
  // The ring: leaf, area_px, bbox, centroid, perimeter_px; holes, hole_px; touches_edge.
  const std::vector<std::string> ring = Fields(lines[1]);
  EXPECT_EQ(ring[30], "10");
  EXPECT_EQ(std::stod(ring[31]), ReportLeafArea(254, 10));
  EXPECT_EQ(std::vector<std::string>(ring.begin() + 32, ring.begin() + 39),
            (std::vector<std::string>{"1", "1", "4", "3", "2.5", "2", "10"}));
  EXPECT_EQ(std::vector<std::string>(ring.begin() + 44, ring.begin() + 46), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(std::stod(ring[46]), ReportLeafArea(254, 2));
  EXPECT_EQ(ring[47], "FALSE");
  EXPECT_EQ(ring[48], "5");
  EXPECT_EQ(ring[52], "12");
  const std::vector<std::string> none =
      TableLines(RunMeasure(Args({"--leaves", "--min-area", "5"}, path)).out);
  ASSERT_EQ(none.size(), 2u);
  const std::vector<std::string> empty = Fields(none[1]);
  ASSERT_EQ(empty.size(), 70u);
  EXPECT_EQ(empty[27], "0");
  EXPECT_EQ(empty[28], "0");
  EXPECT_EQ(empty[29], "");
}

TEST(MeasureTable, APathThatIsNotUtf8ReadsWithReplacementCharactersAndItsBytesAreKept) {
  TempDir dir;
  // The name holds a lone E9, which is not valid UTF-8, and the valid pair C3 A9, so the test sees
  // that just the bad byte is replaced. The space after \xe9 also ends the escape, which would
  // otherwise take in any hex digit that follows.
  const std::string path = WriteBitmap(dir.File("caf\xe9 \xc3\xa9.bmp"), Drawn(), BitmapOptions{}).string();
  const std::string shown = dir.File("caf\xef\xbf\xbd \xc3\xa9.bmp");  // the lone byte E9 as U+FFFD
  const json record = JsonOf(RunMeasure(Args({"--format", "json"}, path)));
  EXPECT_EQ(record.at("path"), shown);
  EXPECT_EQ(record.at("path_bytes"), Base64Of(path));
  const std::vector<std::string> lines = TableLines(RunMeasure(Args({}, path)).out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Fields(lines[1])[0], shown);
  EXPECT_EQ(Fields(lines[1])[1], Base64Of(path));
  // The JSON record also carries the name's bytes, so --resume knows the file again.
  const std::string output = dir.File("records.jsonl");
  // The first run writes the record and the second has to recognise the file in it. If it compared
  // just the readable path, with its replacement character, it could miss the match and add a
  // second line.
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(RunMeasure(Args({"--format", "json", "--resume", "--output", output}, path)).status, 0);
  const std::vector<uint8_t> records = ReadBytes(output);
  EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 1);
  EXPECT_TRUE(json::parse(std::string(records.begin(), records.end())).contains("path_bytes"));
}

TEST(MeasureLeaves, MarkLabelPaintsKeptLeavesInTheirColoursAndNumbersAndDroppedOnesGrey) {
  // The drawing eight pixels a pixel, so that the numbers (14 pixels high)
  // fit on their leaves and keep off the dropped ones.
  constexpr int kScale = 8;
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("drawn.bmp"), Drawn(kScale), BitmapOptions{}).string();
  const std::string out = dir.File("marks");
  // 1.6 mm2 is 2.5 pixels of the drawing: the bar and the speck go.
  const CommandResult result = RunMeasure(Args({"--mark", "label", "--out", out, "--min-area", "1.6"}, path));
  ASSERT_EQ(result.status, 0) << result.err;
  // Kept: the ring (1), the block (2) and the second ring (3).
  TestPicture expected = Drawn(kScale);
  using Pixels = std::vector<std::array<int, 2>>;
  // The pixels of each leaf are sorted by their place in the drawing, not by a connectivity
  // search, so the expectation does not depend on the labelling under test. The conditions hold
  // for this drawing alone.
  Pixels ring, block, ring2, bar, speck;
  for (int y = 0; y < 10 * kScale; ++y)
    for (int x = 0; x < 16 * kScale; ++x) {
      const int dx = x / kScale, dy = y / kScale;
      if (kDrawing[dy][dx] != '#') continue;
      if (dx <= 4 && dy <= 3) ring.push_back({x, y});
      if (dx == 12) bar.push_back({x, y});
      if (dx >= 14) block.push_back({x, y});
      if (dx == 3 && dy == 5) speck.push_back({x, y});
      if (dx >= 8 && dx <= 11 && dy >= 5) ring2.push_back({x, y});
    }
  // Paints straight into `expected`. The numbers have to come after all calls of it, since they
  // lie over the colours.
  const auto paint = [&](Color c, const Pixels& pixels) {
    for (const auto& [x, y] : pixels) expected.At(x, y) = {RedOf(c), GreenOf(c), BlueOf(c)};
  };
  // Numbers and colours follow the leaves that are kept: the block is the third leaf of the
  // drawing but gets colour 2, because the bar before it is dropped.
  paint(KeptLeafColour(1), ring);
  paint(KeptLeafColour(2), block);
  paint(KeptLeafColour(3), ring2);
  paint(kDroppedLeafColour, bar);
  paint(kDroppedLeafColour, speck);
  // Each kept leaf's number over its colours, centred at its centroid.
  const auto centroid = [](const Pixels& pixels) {
    // The mean of the pixel coordinates. The list must not be empty, as its size is the divisor.
    double x = 0, y = 0;
    for (const auto& pixel : pixels) x += pixel[0], y += pixel[1];
    return std::array<double, 2>{x / static_cast<double>(pixels.size()), y / static_cast<double>(pixels.size())};
  };
  std::vector<PlacedNumber> numbers;
  int number = 0;
  for (const Pixels* leaf : {&ring, &block, &ring2})
    numbers.push_back(PlaceNumber(++number, centroid(*leaf)[0], centroid(*leaf)[1]));
  // The numbers are painted on a canvas, so the picture is turned into one here and copied back
  // below for EncodeBitmap.
  MemoryCanvas numbered = expected.ToCanvas();
  for (int y = 0; y < numbered.Height(); ++y)
    for (const PlacedNumber& placed : numbers) PaintNumberRow(numbered, placed, y, {0, 0, 16 * kScale - 1, 10 * kScale - 1});
  for (int y = 0; y < numbered.Height(); ++y)
    for (int x = 0; x < numbered.Width(); ++x) {
      const Color c = numbered.Pixel(x, y);
      expected.At(x, y) = {RedOf(c), GreenOf(c), BlueOf(c)};
    }
  // The whole file is compared, header included. The expectation takes its colours and digits from
  // the engine's own functions, so it shows that the program applies them in the right places; the
  // checks below look at the visible result.
  EXPECT_EQ(ReadBytes(out + "/drawn.bmp"), EncodeBitmap(expected, BitmapOptions{}));

  // The picture shows what it should: black and white at each kept leaf's
  // centroid, the dropped leaves grey all over.
  const Rgb black{0, 0, 0}, white{255, 255, 255};
  for (const Pixels* leaf : {&ring, &block, &ring2}) {
    const auto [cx, cy] = centroid(*leaf);
    std::vector<Rgb> around;
    // A window of 7 x 7 pixels about the truncated centroid. For the first ring that is x 20 to 26
    // and y 16 to 22 about (23.5, 19.5), which lies wholly in its hole, so black and white there
    // can come from the number only.
    for (int y = static_cast<int>(cy) - 3; y <= static_cast<int>(cy) + 3; ++y)
      for (int x = static_cast<int>(cx) - 3; x <= static_cast<int>(cx) + 3; ++x) around.push_back(expected.At(x, y));
    EXPECT_NE(std::find(around.begin(), around.end(), black), around.end());
    EXPECT_NE(std::find(around.begin(), around.end(), white), around.end());
  }
  const Color grey = kDroppedLeafColour;
  // Each pixel is looked at, so a number reaching onto a dropped leaf would fail here.
  for (const Pixels* leaf : {&bar, &speck})
    for (const auto& [x, y] : *leaf) EXPECT_EQ(expected.At(x, y), (Rgb{RedOf(grey), GreenOf(grey), BlueOf(grey)}));
  EXPECT_NE(KeptLeafColour(1), KeptLeafColour(2));
  EXPECT_NE(KeptLeafColour(2), KeptLeafColour(3));
}

TEST(MeasureLeaves, LeavesBeyondMaxMemoryComeBackFromTheTemporaryFileTheSame) {
  TempDir dir;
  // 30,000 dots, one leaf each: some 3 MB of leaves, and as much to paint.
  TestPicture dots(400, 300, kPaper);
  // Dots at even coordinates leave a pixel of paper between them in both directions. Closer ones
  // would merge, as pixels that touch at a corner belong to one leaf. 150 rows of 200 make the
  // 30,000.
  for (int y = 0; y < 300; y += 2)
    for (int x = 0; x < 400; x += 2) dots.At(x, y) = kLeaf;
  const std::string path = WriteBitmap(dir.File("dots.bmp"), dots, BitmapOptions{}).string();
  // The JSON with the label marks, the table without.
  for (const std::string format : {"json", "csv"}) {
    SCOPED_TRACE(format);
    // Each run gets its own folder for the marks, so the pictures of both runs exist side by side
    // for the comparison at the end. The table runs write none, and `marks` is unused there.
    const auto run = [&](const std::string& marks, std::vector<std::string> more) {
      std::vector<std::string> args = {"--leaves", "--format", format};
      if (format == "json") args.insert(args.end(), {"--mark", "label", "--out", dir.File(marks)});
      args.insert(args.end(), more.begin(), more.end());
      const CommandResult result = RunMeasure(Args(args, path));
      EXPECT_EQ(result.status, 0) << result.err;
      // Going over the memory limit is not reported: standard error stays empty in both runs.
      EXPECT_EQ(result.err, "");
      return result.out;
    };
    const std::string held = run("held-" + format, {});
    const std::string spilled = run("spilled-" + format, {"--max-memory", "1M"});
    EXPECT_EQ(spilled, held);
    // Guards the test itself: with far less output, 1M might hold everything and the two runs
    // would not differ in how they work.
    EXPECT_GT(held.size(), 3000000u);
    if (format == "json") {
      EXPECT_EQ(ReadBytes(dir.File("spilled-json/dots.bmp")), ReadBytes(dir.File("held-json/dots.bmp")));
    }
  }
}

// ---- The scale from a reference object ----

// The drawing three pixels a pixel at 300 dpi: the block on the right edge
// (36 pixels from (42, 9)) is the reference, the other four are leaves.
std::vector<std::string> ReferenceArgs(std::vector<std::string> args, const std::vector<std::string>& paths) {
  // A pixel is 25.4 / 300 mm wide, so 36 of them cover 0.258064 mm2. No --dpi is passed, since the
  // program refuses it together with a reference.
  constexpr double kPixelMm = 25.4 / 300;
  args.insert(args.begin(), {"--method", "discriminant", "--format", "json", "--reference-at", "42,9",
                             "--reference-area", std::to_string(36 * kPixelMm * kPixelMm)});
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

// One JSON value per line, for runs on several files. A last line without its newline is left out,
// so a caller should check the number of records.
std::vector<json> Records(const std::string& out) {
  std::vector<json> records;
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    records.push_back(json::parse(out.substr(start, end - start)));
  return records;
}

// A block of 14 x 8 leaf pixels inside a border of paper.
TestPicture SolidBlock() {
  TestPicture block(16, 10, kPaper);
  for (int y = 1; y <= 8; ++y)
    for (int x = 1; x <= 14; ++x) block.At(x, y) = kLeaf;
  return block;
}

TEST(MeasureReference, ItsAreaGivesTheScaleOfEveryFigureAndItIsNoLeaf) {
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("drawn.bmp"), Drawn(3), BitmapOptions{}).string();
  const json record = JsonOf(RunMeasure(ReferenceArgs({"--leaves"}, {path})));
  // std::to_string keeps six decimals of the area: the scale is that close to 300 dpi.
  EXPECT_NEAR(record.at("dpi").get<double>(), 300, 1e-3);
  EXPECT_EQ(record.at("reference_px"), 36);
  const double dpi = record.at("dpi").get<double>();
  EXPECT_EQ(record.at("leaf_count"), 4);
  EXPECT_EQ(Areas(record), (std::vector<int64_t>{90, 18, 9, 81}));
  EXPECT_DOUBLE_EQ(record.at("leaves_area_mm2").get<double>(), ReportLeafArea(dpi, 198));
  EXPECT_EQ(record.at("leaf_pixels"), 198);  // the reference's pixels are no leaf pixels
  EXPECT_DOUBLE_EQ(record.at("leaf_area_mm2").get<double>(), ReportLeafArea(dpi, 198));
  const json& ring = record.at("leaves")[0];
  EXPECT_DOUBLE_EQ(ring.at("area_mm2").get<double>(), ReportLeafArea(dpi, 90));
  EXPECT_DOUBLE_EQ(ring.at("feret_mm").get<double>(), 15 * 25.4 / dpi);  // the ring's hull is 12 x 9

  // An area given in full recovers the resolution to 1e-9.
  const double pixelMm = 25.4 / 300;
  char area[64];
  std::snprintf(area, sizeof area, "%.17g", 36 * pixelMm * pixelMm);
  const json exact = JsonOf(RunMeasure({"--method", "discriminant", "--format", "json", "--reference-at", "42,9",
                                        "--reference-area", area, path}));
  EXPECT_NEAR(exact.at("dpi").get<double>(), 300, 1e-9);

  // The filters judge at the reference's scale, and never drop the
  // reference: at 300 dpi the bar (18 pixels) is 0.129 mm2, the speck 0.065.
  struct FilterCase {
    std::vector<std::string> args;
    std::vector<int64_t> areas;
  };
  const std::vector<FilterCase> cases = {
      {{"--min-area", "0.1"}, {90, 18, 81}},
      {{"--min-area", "0.2"}, {90, 81}},
      {{"--max-area", "0.2"}, {18, 9}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.push_back("--leaves");
    const json filtered = JsonOf(RunMeasure(ReferenceArgs(args, {path})));
    EXPECT_EQ(Areas(filtered), c.areas);
    EXPECT_EQ(filtered.at("leaf_count"), c.areas.size());
    EXPECT_EQ(filtered.at("reference_px"), 36);
  }
}

TEST(MeasureReference, APointOffAnyObjectRefusesItsFileAndTheOthersAreMeasured) {
  TempDir dir;
  const std::string drawn = WriteBitmap(dir.File("drawn.bmp"), Drawn(1), BitmapOptions{}).string();
  const std::string solid = WriteBitmap(dir.File("solid.bmp"), SolidBlock(), BitmapOptions{}).string();
  struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    std::string error;   // of drawn.bmp
    bool solidMeasured;  // solid.bmp
  };
  const std::vector<RefusalCase> cases = {
      {"on paper", {"--reference-at", "6,5"}, "no object at the reference point 6,5", true},
      {"in a hole", {"--reference-at", "2,2"}, "no object at the reference point 2,2", true},
      {"outside the region", {"--reference-at", "14,3", "--region", "0,0,10,9"},
       "the reference point 14,3 lies outside the region", false},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--method", "discriminant", "--format", "json", "--reference-area", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {drawn, solid});
    const CommandResult result = RunMeasure(args);
    EXPECT_EQ(result.status, 1);
    const std::vector<json> records = Records(result.out);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].at("ok"), false);
    EXPECT_EQ(records[0].at("error"), c.error);
    EXPECT_TRUE(records[0].at("dpi").is_null());
    EXPECT_TRUE(records[0].at("reference_px").is_null());
    EXPECT_NE(result.err.find(c.error), std::string::npos);
    EXPECT_EQ(records[1].at("ok"), c.solidMeasured) << records[1].at("error");
    if (c.solidMeasured) EXPECT_EQ(records[1].at("reference_px"), 14 * 8);
  }
}

// An object on the picture's own edge is taken (ItsAreaGivesTheScale...):
// nothing of the picture lies beyond it.
TEST(MeasureReference, AnObjectTheRegionCutsOrAScaleOutOfRangeIsRefused) {
  TempDir dir;
  const std::string solid = WriteBitmap(dir.File("solid.bmp"), SolidBlock(), BitmapOptions{}).string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;  // empty: measured
  };
  const std::vector<Case> cases = {
      {"within the region", {"--region", "0,0,15,9", "--reference-area", "1"}, ""},
      {"cut by the region", {"--region", "0,0,10,9", "--reference-area", "1"},
       "the reference object at 3,3 touches the region's edge, so part of it may lie outside"},
      {"cut by the region's top", {"--region", "0,2,15,9", "--reference-area", "1"},
       "the reference object at 3,3 touches the region's edge, so part of it may lie outside"},
      {"a scale above 32767 dpi", {"--reference-area", "1e-300"},
       "the reference object at 3,3 (112 pixels) gives a scale outside 1 to 32767 dpi"},
      {"a scale below 1 dpi", {"--reference-area", "1e300"},
       "the reference object at 3,3 (112 pixels) gives a scale outside 1 to 32767 dpi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--method", "discriminant", "--format", "json", "--reference-at", "3,3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(solid);
    const CommandResult result = RunMeasure(args);
    const std::vector<json> records = Records(result.out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("ok"), c.error.empty()) << records[0].at("error");
    if (c.error.empty()) {
      EXPECT_EQ(records[0].at("reference_px"), 14 * 8);
      continue;
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(records[0].at("error"), c.error);
    EXPECT_TRUE(records[0].at("dpi").is_null());
    EXPECT_TRUE(records[0].at("reference_px").is_null());
  }
}

TEST(MeasureReference, MarkLabelPaintsTheReferenceInItsOwnColour) {
  TempDir dir;
  const std::string path = WriteBitmap(dir.File("drawn.bmp"), Drawn(3), BitmapOptions{}).string();
  const std::string out = dir.File("marks");
  const CommandResult result = RunMeasure(ReferenceArgs({"--mark", "label", "--out", out}, {path}));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<uint8_t> marked = ReadBytes(out + "/drawn.bmp");
  // 48 x 30 pixels, 24 bits, rows bottom-up, 144 bytes a row; blue, green, red.
  const auto at = [&](int x, int y) {
    // 48 pixels of three bytes make 144, a multiple of four, so the rows need no padding. Row y is
    // stored as row 29 - y: pixel (3, 3) starts at 54 + 26 * 144 + 9 = 3807.
    const std::size_t i = 54 + static_cast<std::size_t>(29 - y) * 144 + 3 * static_cast<std::size_t>(x);
    return MakeColor(marked[i + 2], marked[i + 1], marked[i]);
  };
  // Its pixels but the column at x = 42, where the outline of the bar's number reaches.
  for (int y = 9; y < 15; ++y)
    for (int x = 43; x < 48; ++x) EXPECT_EQ(at(x, y), kReferenceColour) << x << "," << y;
  EXPECT_EQ(at(3, 3), KeptLeafColour(1));  // the ring's first pixel
}

TEST(MeasureLeaves, BadLeafOptionsAreUsageErrors) {
  TempDir dir;
  // The picture is a good one, so a failure below comes from the options and not from the file.
  const std::string path = WriteBitmap(dir.File("drawn.bmp"), Drawn(), BitmapOptions{}).string();
  // Values that are no plain number, limits that exclude each other, options that do not go
  // together and options that lack their partner. "1 " and "" show that the whole argument must be
  // a number, not just its beginning.
  const std::vector<std::vector<std::string>> usageErrors = {
      {"--min-area", "-1", path},       {"--min-area", "x", path},      {"--max-area", "nan", path},
      {"--max-area", "inf", path},      {"--min-area", "", path},       {"--min-area", "1 ", path},
      {"--min-area", "3", "--max-area", "2", path},                      {"--leaves", "--total", path},
      {"--exclude-edge", "--total", path}, {"--leaves=yes", path},      {"--mark", "label", path},
      {"--leaves", "--format", "history", path},
      {"--reference-at", "1,1", "--reference-area", "1", "--dpi", "300", path},
      {"--reference-at", "1,1", "--reference-area", "1", "--dpi", "file", path},
      {"--reference-at", "1,1", "--reference-area", "1", "--total", path},
      {"--reference-at", "1,1", path},  {"--reference-area", "1", path},
      {"--reference-at", "1", "--reference-area", "1", path},
      {"--reference-at", "x,1", "--reference-area", "1", path},
      {"--reference-at", "1,1", "--reference-area", "0", path},
  };
  for (const auto& args : usageErrors) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CommandResult result = RunMeasure(args);
    EXPECT_EQ(result.status, 2);
    // Nothing is printed for the readable picture either, so the options are judged before any
    // record goes out.
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace vrn::test

namespace vrn::test {
namespace {

// The outline with the holes filled, and a circularity at most 1 as ImageJ
// gives it: a disc with a hole keeps its outline, a small square is 1, a
// lone pixel has none.
TEST(MeasureLeaves, OuterPerimeterAndCircularityAreThoseOfTheOutline) {
  TempDir dir;
  TestPicture picture(60, 30, kPaper);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      if ((x - 15) * (x - 15) + (y - 15) * (y - 15) <= 144) picture.At(x, y) = kLeaf;  // a disc of radius 12
  TestPicture holed = picture;
  for (int y = 12; y <= 17; ++y)
    for (int x = 12; x <= 17; ++x) holed.At(x, y) = kPaper;  // a hole of 6 x 6 inside it
  for (TestPicture* p : {&picture, &holed}) {
    p->At(40, 5) = kLeaf;  // a lone pixel
    for (const auto [x, y] : {std::array<int, 2>{45, 5}, {46, 5}, {45, 6}, {46, 6}})
      p->At(x, y) = kLeaf;  // a square of 2 x 2: perimeter 4
  }
  const std::string solid = WriteBitmap(dir.File("solid.bmp"), picture).string();
  const std::string eaten = WriteBitmap(dir.File("eaten.bmp"), holed).string();
  const json disc = JsonOf(RunMeasure(Args({"--leaves", "--format", "json"}, solid)));
  const json ring = JsonOf(RunMeasure(Args({"--leaves", "--format", "json"}, eaten)));
  ASSERT_EQ(disc.at("leaves").size(), 3u);
  ASSERT_EQ(ring.at("leaves").size(), 3u);
  const json& whole = disc.at("leaves")[0];
  const json& holedDisc = ring.at("leaves")[0];
  EXPECT_EQ(whole.at("outer_perimeter_px"), whole.at("perimeter_px"));
  EXPECT_GT(holedDisc.at("perimeter_px").get<double>(), whole.at("perimeter_px").get<double>());
  EXPECT_EQ(holedDisc.at("outer_perimeter_px"), whole.at("perimeter_px"));
  EXPECT_DOUBLE_EQ(holedDisc.at("outer_perimeter_mm").get<double>(),
                   whole.at("perimeter_px").get<double>() * 25.4 / 254);
  const double pi = 3.141592653589793;
  const double outline = whole.at("perimeter_px").get<double>();
  EXPECT_DOUBLE_EQ(whole.at("circularity").get<double>(),
                   std::min(1.0, 4 * pi * whole.at("area_px").get<double>() / (outline * outline)));
  EXPECT_DOUBLE_EQ(holedDisc.at("circularity").get<double>(),
                   4 * pi * holedDisc.at("area_px").get<double>() / (outline * outline));
  EXPECT_LE(whole.at("circularity").get<double>(), 1);
  EXPECT_TRUE(disc.at("leaves")[1].at("circularity").is_null());  // the lone pixel
  EXPECT_EQ(disc.at("leaves")[2].at("circularity"), 1);          // 4 pi 4 / 16 = pi, above 1
}

}  // namespace
}  // namespace vrn::test
