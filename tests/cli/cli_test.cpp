// Whole-process runs of vrn-measure on small generated bitmaps.

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/measure_options.h"
#include "engine/base/canvas.h"
#include "engine/base/errors.h"
#include "engine/passes/leaf_analysis.h"
#include "engine/report/report_text.h"
#include "tests/cli/run_command.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {
namespace {

namespace fs = std::filesystem;

// The exact values of both colours reappear as text in the history rows below (40.00, 110.00,
// 35.00 and 240.00, 242.00, 238.00), so changing a colour here means changing those strings as
// well.
constexpr Rgb kLeaf{40, 110, 35};
constexpr Rgb kPaper{240, 242, 238};

// The raw text of `key`'s value in a one-line JSON object (a number, a
// literal, a string or an array of numbers).
std::string JsonValue(const std::string& line, const std::string& key) {
  // The opening quote is part of the marker, so a search for leaf_mean cannot stop inside
  // "nonleaf_mean". The first match in the line wins, and the value must follow the colon without
  // a space.
  const std::string marker = "\"" + key + "\":";
  const std::size_t at = line.find(marker);
  // The placeholder is not a number, so JsonNumber and JsonTriple report a missing key as a test
  // failure that names it instead of returning a plausible figure.
  if (at == std::string::npos) return "<missing " + key + ">";
  std::size_t begin = at + marker.size();
  std::size_t end = begin;
  if (line[begin] == '[') {
    // The array ends at the first closing bracket, which is enough for flat arrays of numbers but
    // not for nested ones.
    end = line.find(']', begin) + 1;
  } else if (line[begin] == '"') {
    // A backslash skips two characters, so an escaped quote does not end the string. The quotes at
    // both ends stay in the result, which is why the expected strings in the tests are written
    // with their own quotes.
    end = begin + 1;
    while (line[end] != '"') end += line[end] == '\\' ? 2 : 1;
    ++end;
  } else {
    while (line[end] != ',' && line[end] != '}') ++end;
  }
  return line.substr(begin, end - begin);
}

// The whole value must be a number: the parse has to stop exactly at the end of the text, so a
// literal such as null or trailing characters fail the test. These are EXPECT checks because a
// fatal assertion cannot be used in a function that returns a value; after a failure the caller
// usually gets -1.
double JsonNumber(const std::string& line, const std::string& key) {
  const std::string text = JsonValue(line, key);
  double value = -1;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << key << ": " << text;
  return value;
}

// Reads three numbers from an array such as [45,105,40], starting after the bracket. An element
// that cannot be parsed keeps its -1, because from_chars leaves its target alone on failure.
std::array<double, 3> JsonTriple(const std::string& line, const std::string& key) {
  const std::string text = JsonValue(line, key);
  std::array<double, 3> values{-1, -1, -1};
  const char* p = text.data() + 1;
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    const auto result = std::from_chars(p, end, values[i]);
    EXPECT_EQ(result.ec, std::errc()) << key << ": " << text;
    // Steps over exactly one separator. from_chars skips no white space, so a blank after a comma
    // would fail the next element.
    p = result.ptr + 1;
  }
  return values;
}

// The default of 3937 pixels per metre is 3937 x 0.0254 = 99.9998, that is 100 dpi after rounding.
BitmapOptions Stored(uint16_t bitCount, bool topDown = false, int32_t pixelsPerMetre = 3937) {
  BitmapOptions options;
  options.bitCount = bitCount;
  options.topDown = topDown;
  options.pixelsPerMetre = pixelsPerMetre;
  return options;
}
BitmapOptions Resolution(int32_t pixelsPerMetre) { return Stored(24, false, pixelsPerMetre); }

// A picture of `fill` with a block of `block`.
TestPicture BlockPicture(int width, int height, int left, int top, int right, int bottom, Rgb block = kLeaf,
                         Rgb fill = kPaper) {
  // Right and bottom belong to the block: 2,3 to 5,7 is 4 columns by 5 rows, 20 pixels.
  TestPicture picture(width, height, fill);
  picture.Fill(left, top, right, bottom, block);
  return picture;
}

// 80 leaf pixels of one colour around 20 of paper. (Intermean needs less than
// half of the pixels at the highest level, so leaf is the larger class here.)
TestPicture LeafAroundPaper() { return BlockPicture(10, 10, 2, 3, 5, 7, kPaper, kLeaf); }

// ---- The history export ----

TEST(MeasureHistory, TwoFilesGiveTheHistoryExportByteForByteAndAFailedFileTakesNoNumber) {
  TempDir dir;
  const std::string first = WriteBitmap(dir.File("leaf01.bmp"), LeafAroundPaper()).string();
  // An 8-bit file between the two: refused, so the next file is row 2.
  const std::string broken = WriteBitmap(dir.File("broken.bmp"), TestPicture(4, 4), Stored(8)).string();
  // 40 leaf pixels of two shades (20 each) and 20 of another paper; the comma
  // in the name makes the export quote the field.
  TestPicture second(12, 5, {200, 210, 220});
  // Fills in row order: 40 pixels in a 12-wide picture are rows 0 to 2 and the first four pixels
  // of row 3. Even and odd positions take different shades, so the leaf means become (40+50)/2 =
  // 45, (110+100)/2 = 105 and (35+45)/2 = 40.
  for (int i = 0; i < 40; ++i) second.At(i % 12, i / 12) = i % 2 ? Rgb{50, 100, 45} : kLeaf;
  const std::string secondPath = WriteBitmap(dir.File("Leaf,2.bmp"), second).string();

  const CommandResult result = RunMeasure({"--format", "history", first, broken, secondPath});
  // One refused file is enough for status 1, although the other two are still measured and
  // printed.
  EXPECT_EQ(result.status, 1);
  // The comparison covers the CRLF line ends, the padding blanks and the upper-cased names. At 100
  // dpi a pixel is 0.254 mm wide, so 80 leaf pixels give 80 x 0.064516 = 5.16 and 40 give 2.58.
  // Blue appears without a --channel option, which also fixes the default channel.
  EXPECT_EQ(result.out,
            "Files,dpi,LA,Color,R (avg),R (non),G (avg),G (non),B (avg),B (non)\r\n"
            "1:LEAF01.BMP, 100,5.16 ,Blue, 40.00,240.00,110.00,242.00, 35.00,238.00\r\n"
            "\"2:LEAF,2.BMP\", 100,2.58 ,Blue, 45.00,200.00,105.00,210.00, 40.00,220.00\r\n");
  EXPECT_EQ(result.err, "vrn-measure: " + broken + ": not a 24- or 32-bit bitmap (8 bits per pixel)\n");

  // The resolution and the channel reach the cells as the report writes them.
  const CommandResult at300 = RunMeasure({"--format", "history", "--dpi", "$12C", "--channel", "red", first});
  EXPECT_EQ(at300.status, 0);
  // $12C is hexadecimal: 256 + 2 x 16 + 12 = 300. The area falls to a ninth of that at 100 dpi,
  // from 5.16 to 0.57. Lines splits at the line feed only, so the carriage return is still there.
  EXPECT_EQ(Lines(at300.out).at(1), "1:LEAF01.BMP, 300,0.57 ,Red, 40.00,240.00,110.00,242.00, 35.00,238.00\r");
}

// ---- JSON against the engine ----

struct EngineCase {
  const char* name;
  // Options only; the test appends the format and the path.
  std::vector<std::string> args;
  // Counted from 1: red, green, blue. The engine's mean and deviation arrays use the same numbers
  // as indexes.
  uint8_t channel;
  int method;  // -1: whole-region statistics
  // Left, top, right and bottom as given to --region; without a value the engine measures the
  // whole picture.
  std::optional<std::array<int16_t, 4>> region;
  BitmapOptions bitmap;
  // A width of 1600 also tells the test that the case runs at 300 dpi, so a new case of that width
  // must pass --dpi 300 too.
  int width = 61, height = 43;
};

// Measures the same file twice, once through the program and once through LeafAnalysis in this
// process, and compares the JSON with the record's fields. The expected figures are therefore
// never written out here; what the test holds fixed is that options, defaults and output carry the
// engine's results unchanged.
TEST(MeasureJson, FiguresEqualTheEnginesForEveryMethodAndChannel) {
  // The row with no options at all pins the defaults, intermean on blue. The two option spellings,
  // with a blank and with an equals sign, both occur. In the 61-pixel-wide picture the region
  // -4,2,70,30 sticks out on the left and on the right.
  const std::vector<EngineCase> cases = {
      {"discriminant red", {"--method", "discriminant", "--channel", "red"}, 1, 0, {}, {}},
      {"discriminant green", {"--method", "discriminant", "--channel", "green"}, 2, 0, {}, {}},
      {"discriminant blue", {"--method", "discriminant"}, 3, 0, {}, {}},
      {"intermean red", {"--channel", "red"}, 1, 1, {}, {}},
      {"intermean green", {"--channel", "green", "--method", "intermean"}, 2, 1, {}, {}},
      {"intermean blue", {}, 3, 1, {}, {}},
      {"minimumerr red", {"--method", "minimumerr", "--channel", "red"}, 1, 2, {}, {}},
      {"minimumerr green", {"--method=minimumerr", "--channel=green"}, 2, 2, {}, {}},
      {"minimumerr blue", {"--method", "minimumerr"}, 3, 2, {}, {}},
      {"total", {"--total", "--channel", "green"}, 2, -1, {}, {}},
      {"region reaching outside the picture", {"--region", "-4,2,70,30"}, 3, 1,
       std::array<int16_t, 4>{-4, 2, 70, 30}, {}},
      {"total of a region", {"--total", "--region", "3,4,20,40"}, 3, -1, std::array<int16_t, 4>{3, 4, 20, 40}, {}},
      {"32-bit top-down", {"--method", "discriminant"}, 3, 0, {}, Stored(32, true)},
      {"wider than the program's row", {"--dpi", "300"}, 3, 1, {}, {}, 1600, 6},
  };
  TempDir dir;
  for (const EngineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one file name, so the picture is replaced on every turn and the engine has
    // to read it before the next one.
    const std::string path = WriteBitmap(dir.File("scene.bmp"), LeafScene(c.width, c.height, 7), c.bitmap).string();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "json", path});
    const CommandResult result = RunMeasure(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];

    NullCanvas canvas;
    SilentNotifier notifier;
    LeafAnalysis record(canvas, notifier, kMaxRowBytes);
    record.Channel = c.channel;
    // The -1 of the whole-region cases would turn into 255 in a uint8_t. It becomes 0 instead,
    // which has no effect on the choice below, since those cases call TotalStatistics and not
    // Segment.
    record.Method = static_cast<uint8_t>(std::max(c.method, 0));
    record.ScanDpi = c.width == 1600 ? 300 : 100;
    // The whole picture is selected first, and a region then replaces it through the same three
    // calls as a mouse drag: start corner, opposite corner, end.
    record.SelectWholePicture(c.width, c.height);
    if (c.region) {
      record.SetStartPos((*c.region)[0], (*c.region)[1]);
      record.ViewArea((*c.region)[2], (*c.region)[3]);
      record.SetEndPos();
    }
    // Must succeed before the comparisons below, which read the counts, means and threshold that
    // this call leaves in the record.
    ASSERT_TRUE(c.method < 0 ? record.TotalStatistics(path) : record.Segment(path));

    EXPECT_EQ(JsonValue(line, "ok"), "true");
    EXPECT_EQ(JsonValue(line, "error"), "null");
    const char* channelKeys[] = {"\"red\"", "\"green\"", "\"blue\""};
    const char* methodKeys[] = {"\"discriminant\"", "\"intermean\"", "\"minimumerr\""};
    // Channels count from 1 and this table from 0, hence the subtraction; the method numbers
    // already start at 0.
    EXPECT_EQ(JsonValue(line, "channel"), channelKeys[c.channel - 1]);
    EXPECT_EQ(JsonValue(line, "method"), c.method < 0 ? "\"total\"" : methodKeys[c.method]);
    // The whole-region statistics choose no threshold.
    if (c.method < 0)
      EXPECT_EQ(JsonValue(line, "threshold"), "null");
    else
      EXPECT_EQ(JsonNumber(line, "threshold"), record.Threshold);
    // These comparisons of numbers are exact, without a tolerance, so the JSON has to print enough
    // digits for a value to read back as the same double.
    EXPECT_EQ(JsonNumber(line, "leaf_pixels"), record.LeafCount);
    EXPECT_EQ(JsonNumber(line, "nonleaf_pixels"), record.NonLeafCount);
    EXPECT_EQ(JsonNumber(line, "leaf_area_mm2"), AreaMm2(record.LeafCount, record.ScanDpi));
    EXPECT_EQ(JsonNumber(line, "dpi"), record.ScanDpi);
    for (int ch = 1; ch <= 3; ++ch) {
      // The JSON arrays start at 0 with red, while the record's arrays are read from index 1.
      EXPECT_EQ(JsonTriple(line, "leaf_mean")[ch - 1], record.LeafMean[ch]);
      EXPECT_EQ(JsonTriple(line, "leaf_sd")[ch - 1], record.LeafSD[ch]);
      EXPECT_EQ(JsonTriple(line, "nonleaf_mean")[ch - 1], record.NonLeafMean[ch]);
      EXPECT_EQ(JsonTriple(line, "nonleaf_sd")[ch - 1], record.NonLeafSD[ch]);
    }
    // The JSON reports the region after it was cut to the picture, not the numbers typed for
    // --region.
    const PassRegion clipped = record.ClippedRegion();
    EXPECT_EQ(JsonValue(line, "region"), "[" + std::to_string(clipped.left) + "," + std::to_string(clipped.top) +
                                             "," + std::to_string(clipped.right) + "," +
                                             std::to_string(clipped.bottom) + "]");
  }
}

// Paths are JSON strings whatever bytes they hold: control characters and DEL
// escaped, UTF-8 kept, and every byte that is not part of a valid UTF-8
// sequence (encoded surrogates, code points above U+10FFFF, overlong forms)
// written as U+FFFD; such a record also carries the path's bytes.
TEST(MeasureJson, PathsAreEscapedByteForByte) {
  TempDir dir;
  struct Case {
    // The raw bytes of the file name; the field after it is the text expected between the JSON
    // quotes.
    std::string name;
    std::string json;
  };
  // Replacement goes byte by byte, not once per sequence: the three bytes of the surrogate U+D800
  // become three U+FFFD, the four bytes of U+110000 become four, and the overlong slash becomes
  // two. U+10FFFF, the last valid code point, is kept. In a new name, a hex escape must not be
  // followed directly by a hex digit, since the compiler would read that digit as part of the
  // escape.
  const std::vector<Case> cases = {
      {"tab\t.bmp", "tab\\t.bmp"},
      {"del\x7f.bmp", "del\\u007f.bmp"},
      {"unit\x1f.bmp", "unit\\u001f.bmp"},
      {"quote\"back\\.bmp", "quote\\\"back\\\\.bmp"},
      {"leaf-\xc3\xa9.bmp", "leaf-\xc3\xa9.bmp"},
      {"surrogate\xed\xa0\x80.bmp", "surrogate\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.bmp"},
      {"last\xf4\x8f\xbf\xbf.bmp", "last\xf4\x8f\xbf\xbf.bmp"},
      {"beyond\xf4\x90\x80\x80.bmp", "beyond\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.bmp"},
      {"overlong\xc0\xaf.bmp", "overlong\xef\xbf\xbd\xef\xbf\xbd.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string path = WriteBitmap(dir.File(c.name), LeafAroundPaper()).string();
    const CommandResult result = RunMeasure({"--format", "json", path});
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u);
    // The folder's own path is put in unescaped, so this holds as long as the temporary folder's
    // name needs no escaping.
    EXPECT_EQ(JsonValue(lines[0], "path"), "\"" + dir.File("") + c.json + "\"");
    // Derived from the expected text: a U+FFFD (EF BF BD) in it means that some byte was replaced,
    // and exactly then the record must have path_bytes.
    const bool validUtf8 = c.json.find("\xef\xbf\xbd") == std::string::npos;
    EXPECT_EQ(lines[0].find("\"path_bytes\":") == std::string::npos, validUtf8);
  }
}

TEST(MeasureJson, DpiFileTakesTheHeadersResolutionRoundedAndAFileWithoutOneFails) {
  TempDir dir;
  const TestPicture picture = LeafAroundPaper();
  // Pixels per metre times 0.0254 gives dots per inch; both files have to be rounded to a whole
  // number, one upwards and one downwards.
  const std::string at300 = WriteBitmap(dir.File("a.bmp"), picture, Resolution(11811)).string();  // 299.9994
  const std::string at150 = WriteBitmap(dir.File("b.bmp"), picture, Resolution(5906)).string();   // 150.01
  const std::string none = WriteBitmap(dir.File("c.bmp"), picture, Resolution(0)).string();
  BitmapOptions noVertical = Resolution(11811);
  noVertical.yPixelsPerMetreField = 0;  // left out by the writer: the horizontal one holds
  const std::string horizontal = WriteBitmap(dir.File("d.bmp"), picture, noVertical).string();
  // The JSON lines follow this order, so index 2 is the file without a resolution and index 3 the
  // one with only a horizontal value.
  const CommandResult result = RunMeasure({"--dpi", "file", "--format", "json", at300, at150, none, horizontal});
  EXPECT_EQ(result.status, 1);
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(JsonValue(lines[3], "dpi"), "300");
  EXPECT_EQ(JsonValue(lines[0], "dpi"), "300");
  // The area is worked out from the rounded 300 and not from 299.9994, for the picture's 80 leaf
  // pixels.
  EXPECT_EQ(JsonNumber(lines[0], "leaf_area_mm2"), ReportLeafArea(300, 80));
  EXPECT_EQ(JsonValue(lines[1], "dpi"), "150");
  EXPECT_EQ(JsonNumber(lines[1], "leaf_area_mm2"), ReportLeafArea(150, 80));
  EXPECT_EQ(JsonValue(lines[2], "ok"), "false");
  EXPECT_EQ(JsonValue(lines[2], "error"), "\"no resolution in the header\"");
  // With --dpi file a failed file has no resolution to report. When the option gives a number, a
  // failed file's object still shows it, as the marks test checks.
  EXPECT_EQ(JsonValue(lines[2], "dpi"), "null");
  EXPECT_EQ(result.err, "vrn-measure: " + none + ": no resolution in the header\n");
}

// ---- Errors ----

TEST(MeasureErrors, EachFileThatCannotBeMeasuredGetsItsReasonAndTheOthersAreMeasured) {
  TempDir dir;
  const TestPicture picture = LeafAroundPaper();
  const std::string good = WriteBitmap(dir.File("good.bmp"), picture).string();

  // The engine's own message for a one-pixel region.
  std::string thresholdMessage;
  {
    // The wording of this failure belongs to the engine, so it is taken from the exception here
    // and compared later with what the program prints for --region 4,4,4,4.
    NullCanvas canvas;
    SilentNotifier notifier;
    LeafAnalysis record(canvas, notifier, kMaxRowBytes);
    record.SetStartPos(4, 4);
    record.SetEndPos();
    try {
      record.Segment(good);
    } catch (const RunTimeError& error) {
      thresholdMessage = error.what();
    }
    // Stops the test if Segment did not throw; otherwise the threshold case would compare against
    // a reason with nothing after its prefix.
    ASSERT_FALSE(thresholdMessage.empty());
  }
  std::vector<uint8_t> cut = EncodeBitmap(picture);
  // The full file is 54 header bytes plus 10 rows of 32 (30 bytes of pixels padded to a multiple
  // of four), 374 in all, and 333 remain. Rows are stored from the bottom up, so the 41 lost bytes
  // are the whole top row and the last 9 bytes of the row below it.
  cut.resize(cut.size() - 41);  // the top row and a bit of the one below are missing
  WriteBytes(dir.File("cut.bmp"), cut);
  WriteBytes(dir.File("tiny.bmp"), {'B', 'M', 0, 0});
  BitmapOptions wide;
  // Only the width in the header changes; the stored pixels are still those of the 10-pixel-wide
  // picture.
  wide.widthField = 40000;
  WriteBitmap(dir.File("wide.bmp"), picture, wide);
  WriteBitmap(dir.File("eight.bmp"), picture, Stored(8));
  fs::create_directories(dir.File("folder.bmp"));

  struct ErrorCase {
    const char* name;
    std::vector<std::string> options;
    std::string file;
    std::string reason;
  };
  // Building the table also writes nodpi.bmp and xy.bmp. In the marked case, rows 5 to 9 are
  // stored first and are complete in cut.bmp, so the region alone could be measured; the error
  // arises because a marked picture needs every row, and its wording says picture instead of
  // region.
  const std::vector<ErrorCase> cases = {
      {"missing", {}, dir.File("missing.bmp"), "cannot be opened: No such file or directory"},
      {"not a bitmap", {}, dir.File("eight.bmp"), "not a 24- or 32-bit bitmap (8 bits per pixel)"},
      {"short header", {}, dir.File("tiny.bmp"), "not a bitmap: shorter than its 54-byte header"},
      {"too wide", {}, dir.File("wide.bmp"), "wider than the row limit of 32768 pixels (width 40000)"},
      {"region outside", {"--region", "10,0,20,9"}, good, "region empty or outside the picture"},
      {"region reversed", {"--region", "5,5,4,9"}, good, "region empty or outside the picture"},
      {"file cut short", {}, dir.File("cut.bmp"), "file ends before the region's last row (333 of 374 bytes)"},
      {"marked picture cut short", {"--mark", "fill", "--out", dir.File("marks"), "--region", "0,5,9,9"},
       dir.File("cut.bmp"), "file ends before the picture's last row (333 of 374 bytes)"},
      {"threshold", {"--region", "4,4,4,4"}, good, "threshold method failed: " + thresholdMessage},
      {"no resolution", {"--dpi", "file"}, WriteBitmap(dir.File("nodpi.bmp"), picture, Resolution(0)),
       "no resolution in the header"},
      {"two resolutions", {"--dpi", "file"}, WriteBitmap(dir.File("xy.bmp"), picture, [] {
         BitmapOptions options = Resolution(11811);
         options.yPixelsPerMetreField = 5906;
         return options;
       }()),
       "different x and y resolutions in the header (11811 and 5906 pixels per metre)"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    // The good file comes second, so its line shows that the run goes on after a failure.
    args.insert(args.end(), {"--format", "json", c.file, good});
    const CommandResult result = RunMeasure(args);
    EXPECT_EQ(result.status, 1);
    // The region applies to the good file too, and may fail there as well.
    const bool regionCase = !c.options.empty() && c.options[0] == "--region";
    const std::string line = "vrn-measure: " + c.file + ": " + c.reason + "\n";
    if (regionCase) {
      EXPECT_EQ(result.err.substr(0, line.size()), line);
    } else {
      EXPECT_EQ(result.err, line);
    }
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(JsonValue(lines[0], "path"), "\"" + c.file + "\"");
    EXPECT_EQ(JsonValue(lines[0], "ok"), "false");
    EXPECT_EQ(JsonValue(lines[0], "error"), "\"" + c.reason + "\"");
    // Figures of a failed file are null rather than 0, so they cannot be taken for a measured
    // result.
    EXPECT_EQ(JsonValue(lines[0], "leaf_pixels"), "null");
    if (!regionCase) {
      EXPECT_EQ(JsonValue(lines[1], "ok"), "true");
    }
  }
  // The history export leaves the failed file's row out and numbers the next one 1.
  const CommandResult csv = RunMeasure({"--format", "history", dir.File("cut.bmp"), good});
  EXPECT_EQ(csv.status, 1);
  // The header and one row.
  EXPECT_EQ(Lines(csv.out).size(), 2u);
  EXPECT_EQ(Lines(csv.out)[1].rfind("1:GOOD.BMP,", 0), 0u);
}

// A 24-bit file's pixels are read where its file header says, after longer
// information headers (as image programs write them) and colour tables; an
// offset inside the headers or past the end of the file is refused.
TEST(MeasureErrors, PixelDataOffsetsOfLongerHeadersAndColourTables) {
  TempDir dir;
  const TestPicture picture = LeafAroundPaper();
  // An empty dataOffset leaves the offset to the writer; a value overrides the field in the file
  // header.
  const auto options = [](int32_t infoHeaderBytes, uint32_t paletteEntries, std::optional<uint32_t> dataOffset) {
    BitmapOptions o;
    o.infoHeaderBytes = infoHeaderBytes;
    o.paletteEntries = paletteEntries;
    o.dataOffsetField = dataOffset;
    return o;
  };
  struct Case {
    const char* name;
    BitmapOptions bitmap;
    std::string error;  // empty: measured as the plain file is
  };
  // The sizes in the messages are the 14-byte file header plus the rest: 14 + 124 = 138, and 14 +
  // 40 + 4 entries of 4 bytes = 70. Offset 54 fits a 40-byte information header but lies inside a
  // 124-byte one, 66 is where the last palette entry starts, and 375 is one more than the file's
  // 374 bytes.
  const std::vector<Case> cases = {
      {"40-byte header", options(40, 0, {}), ""},
      {"108-byte header", options(108, 0, {}), ""},
      {"124-byte header", options(124, 0, {}), ""},
      {"colour table", options(40, 4, {}), ""},
      {"offset inside the headers", options(124, 0, 54),
       "pixel data offset inside the headers (offset 54, headers and colour table 138 bytes)"},
      {"offset inside the colour table", options(40, 4, 66),
       "pixel data offset inside the headers (offset 66, headers and colour table 70 bytes)"},
      {"offset past the end", options(40, 0, 375),
       "pixel data offset past the end of the file (offset 375, file 374 bytes)"},
  };
  // The reference for the rows without an error: the same picture written with the default
  // headers.
  const CommandResult plain = RunMeasure({"--format", "json", WriteBitmap(dir.File("plain.bmp"), picture).string()});
  ASSERT_EQ(plain.status, 0);
  const std::string plainLine = Lines(plain.out).at(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteBitmap(dir.File("offset.bmp"), picture, c.bitmap).string();
    const CommandResult result = RunMeasure({"--format", "json", path});
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u);
    if (c.error.empty()) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(JsonValue(lines[0], "ok"), "true");
      // Chosen keys are compared, as raw text, because the complete lines differ in their path.
      for (const char* key : {"leaf_pixels", "nonleaf_pixels", "leaf_mean", "nonleaf_mean", "threshold"})
        EXPECT_EQ(JsonValue(lines[0], key), JsonValue(plainLine, key)) << key;
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(JsonValue(lines[0], "error"), "\"" + c.error + "\"");
      EXPECT_EQ(result.err, "vrn-measure: " + path + ": " + c.error + "\n");
    }
  }
}

TEST(MeasureErrors, UsageErrorsExitWithStatusTwoAndMeasureNothing) {
  TempDir dir;
  const std::string good = WriteBitmap(dir.File("good.bmp"), LeafAroundPaper()).string();
  // Some rows differ from valid input by very little: 2147483648 is one more than a signed 32-bit
  // integer holds, 2OO is written with letters, and "200 " is refused for its trailing blank
  // although a leading one is accepted below. --mark and --out are each refused without the other,
  // the empty row names no file, and the lone --dpi lacks its value.
  const std::vector<std::vector<std::string>> usageErrors = {
      {"--colour", "red", good},        {"--channel", "cyan", good},   {"--method", "otsu", good},
      {"--region", "1,2,3", good},      {"--region", "1,2,3,2147483648", good}, {"--region", "1,2,3,x", good},
      {"--region", "1, 2,3,4", good},   {"--dpi", "0", good},          {"--dpi", "-5", good},
      {"--dpi", "200 ", good},          {"--dpi", "2OO", good},        {"--dpi", "", good},
      {"--dpi", "40000", good},         {"--dpi", "9999999999", good}, {"--format", "xml", good},
      {"--mark", "fill", good},         {"--out", dir.File("o"), good}, {"--jobs", "0", good},
      {"--total", "--mark", "fill", "--out", dir.File("o"), good},    {},
      {"--dpi"},                        {"--format", "samples", good}, {"--sample-sep", "", good},
      {"--sample-sep", "-", "--format", "samples", "--total", good},
      {"--sample-sep", "-", "--format", "history", good},
  };
  for (const auto& args : usageErrors) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CommandResult result = RunMeasure(args);
    EXPECT_EQ(result.status, 2);
    // Nothing may reach stdout, not even a header line, although most rows also name a file that
    // can be measured.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("vrn-measure: ", 0), 0u) << result.err;
  }
  // Rows above pass this folder to --out, so its absence shows that the options are checked before
  // any output folder is created.
  EXPECT_FALSE(fs::exists(dir.File("o")));

  // The resolution box's readings that are accepted.
  for (const char* dpi : {" 200", "$C8", "+200", "$c8"}) {
    const CommandResult result = RunMeasure({"--dpi", dpi, "--format", "json", good});
    EXPECT_EQ(result.status, 0) << dpi;
    // $C8 is hexadecimal, 12 x 16 + 8 = 200, and the digit may be in either case.
    EXPECT_EQ(JsonValue(result.out, "dpi"), "200") << dpi;
  }
  const CommandResult help = RunMeasure({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: vrn-measure"), std::string::npos);
  const CommandResult version = RunMeasure({"--version"});
  EXPECT_EQ(version.status, 0);
  // Compared as a whole, so a new version number has to be entered here too.
  EXPECT_EQ(version.out, "vrn-measure 1.0.0\n");
}

// ---- Marks ----

TEST(MeasureMark, WritesTheMarksOfGetAreaAndFindEdgeAndNeverAnInput) {
  TempDir dir;
  // A two-shade leaf so that the threshold lies between leaf and paper.
  TestPicture picture = BlockPicture(9, 7, 2, 1, 5, 4);
  // This pixel lies inside the leaf, which covers columns 2 to 5 and rows 1 to 4.
  picture.At(3, 2) = {60, 120, 50};
  const std::string input = dir.File("leaf.bmp");
  // 32-bit top-down input: the written picture is still a 24-bit bottom-up file.
  WriteBitmap(input, picture, Stored(32, true, 11811));
  // Kept for comparison after both mark runs and again after the refused one.
  const std::vector<uint8_t> inputBytes = ReadBytes(input);

  for (const bool fill : {true, false}) {
    SCOPED_TRACE(fill ? "fill" : "edge");
    const std::string out = dir.File(fill ? "fill" : "edge");
    const CommandResult result =
        RunMeasure({"--mark", fill ? "fill" : "edge", "--method", "discriminant", "--out", out, "--region", "1,0,8,5", input});
    ASSERT_EQ(result.status, 0) << result.err;

    // What the engine paints on the picture itself.
    MemoryCanvas expected = picture.ToCanvas();
    SilentNotifier notifier;
    // The record draws on the canvas that holds the picture, so after Segment that canvas is the
    // expected marked picture. The fill mode, method and selection have to be set before that
    // call.
    LeafAnalysis record(expected, notifier, kMaxRowBytes);
    record.FillMode = fill;
    record.Method = kMethodDiscriminant;
    record.SelectWholePicture(9, 7);
    // These fields narrow the whole-picture selection to the region 1,0,8,5 used above. The top is
    // not set, because it is 0 in both.
    record.SelLeft = 1;
    record.SelRight = 8;
    record.SelBottom = 5;
    ASSERT_TRUE(record.Segment(input));
    TestPicture marked(9, 7);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        const Color c = expected.Pixel(x, y);
        marked.At(x, y) = {RedOf(c), GreenOf(c), BlueOf(c)};
      }
    // Compares complete files, headers included: 24 bits, bottom-up, and the input's 11811 pixels
    // per metre carried over.
    EXPECT_EQ(ReadBytes(out + "/leaf.bmp"), EncodeBitmap(marked, Resolution(11811)));

    // A few pixels by hand: leaf kept, paper of the region white or edged,
    // paper outside the region untouched.
    const Rgb edge{0, 255, 255}, white{255, 255, 255};
    EXPECT_EQ(marked.At(3, 2), (Rgb{60, 120, 50}));
    EXPECT_EQ(marked.At(2, 1), kLeaf);
    EXPECT_EQ(marked.At(0, 3), kPaper);  // left of the region
    EXPECT_EQ(marked.At(4, 6), kPaper);  // below the region's last row: not painted by fill
    if (fill) {
      EXPECT_EQ(marked.At(1, 3), white);
      EXPECT_EQ(marked.At(7, 0), white);
    } else {
      EXPECT_EQ(marked.At(1, 3), edge);   // left neighbour of the leaf
      EXPECT_EQ(marked.At(6, 3), edge);   // right neighbour
      EXPECT_EQ(marked.At(3, 0), edge);   // above
      EXPECT_EQ(marked.At(3, 5), edge);   // below
      // Paper inside the region but two columns from the leaf's last column, 5, so edge mode
      // leaves it as it was.
      EXPECT_EQ(marked.At(7, 3), kPaper);
      // Left of the leaf's top left pixel (2,1).
      EXPECT_EQ(marked.At(1, 1), edge);
    }
  }
  EXPECT_EQ(ReadBytes(input), inputBytes);

  // The input's own folder as DIR: refused, the input left as it was.
  const CommandResult same = RunMeasure({"--mark", "fill", "--out", dir.Path().string(), input});
  // Status 1 and not 2: the options are valid, and it is this file that fails, because DIR plus
  // its name is the input's own path.
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find(input + ": the marked picture " + input + " would overwrite an input file"),
            std::string::npos)
      << same.err;
  EXPECT_EQ(ReadBytes(input), inputBytes);
  // Its JSON object says what the options alone say, as for any failed file.
  const CommandResult sameJson =
      RunMeasure({"--format", "json", "--dpi", "300", "--mark", "fill", "--out", dir.Path().string(), input});
  EXPECT_NE(sameJson.out.find("\"ok\":false"), std::string::npos) << sameJson.out;
  EXPECT_NE(sameJson.out.find("\"dpi\":300"), std::string::npos) << sameJson.out;
}

// ---- Parallel runs ----

TEST(MeasureJobs, FourJobsGiveTheSameOutputAsOneInFolderNameOrder) {
  TempDir dir;
  // The expected order ignores case and compares character by character, so B.BMP comes after no
  // a-name's capital rule but first as listed below, and a10 precedes a2 because 1 sorts before 2.
  std::vector<std::string> names = {"c07.bmp", "B.BMP", "a10.bmp", "a2.Bmp", "notes.txt"};
  for (int i = 0; i < 14; ++i) names.push_back("scan" + std::to_string(i) + ".bmp");
  for (std::size_t i = 0; i < names.size(); ++i)
    WriteBitmap(dir.File(names[i]), LeafScene(40 + 13 * static_cast<int>(i), 30 + 7 * static_cast<int>(i),
                                              static_cast<unsigned>(i)));
  // Has to come after the loop, since it overwrites the valid scan5.bmp written there.
  WriteBytes(dir.File("scan5.bmp"), {1, 2, 3});  // one broken file among them
  for (const char* format : {"history", "csv", "json"}) {
    SCOPED_TRACE(format);
    const CommandResult one = RunMeasure({"--jobs", "1", "--format", format, dir.Path().string()});
    const CommandResult four = RunMeasure({"--jobs", "4", "--format", format, dir.Path().string()});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(four.out, one.out);
    // The error text is compared as well, so messages must not depend on the number of jobs.
    EXPECT_EQ(four.err, one.err);
    if (std::string(format) == "history") {
      const std::vector<std::string> lines = Lines(one.out);
      // The header plus 17 rows: 4 named bitmaps and 14 scans make 18, less the broken one, which
      // takes no number.
      ASSERT_EQ(lines.size(), 1u + 17u);
      EXPECT_EQ(lines[1].rfind("1:B.BMP,", 0), 0u);
      EXPECT_EQ(lines[2].rfind("2:A10.BMP,", 0), 0u);
      EXPECT_EQ(lines[3].rfind("3:A2.BMP,", 0), 0u);
      EXPECT_EQ(lines[4].rfind("4:C07.BMP,", 0), 0u);
      EXPECT_EQ(lines[5].rfind("5:SCAN0.BMP,", 0), 0u);
    }
  }
}

// Each job renders its files' records; one too long to be held whole (a
// mebibyte) is written in pieces by the calling thread, in its place.
TEST(MeasureJobs, LeafRecordsRenderedByTheJobsComeInInputOrder) {
  TempDir dir;
  for (int i = 0; i < 9; ++i)
    WriteBitmap(dir.File("scan" + std::to_string(i) + ".bmp"),
                LeafScene(60 + 11 * i, 40 + 5 * i, static_cast<unsigned>(i)));
  // A lone dark pixel every third pixel of the paper: thousands of leaves,
  // each a row of its own.
  TestPicture specks = LeafScene(180, 180, 3);
  // Rows and columns 1, 4, ... 178 give 60 x 60 = 3600 candidate positions. Two untouched pixels
  // lie between neighbouring specks, so they do not join, and the test on red skips positions that
  // are already dark.
  for (int y = 1; y < 180; y += 3)
    for (int x = 1; x < 180; x += 3)
      if (specks.At(x, y).r > 200) specks.At(x, y) = {40, 110, 35};
  // The name sorts between scan4.bmp and scan5.bmp, so the long record has ordinary ones before
  // and after it, and a piece written out of place would change the output.
  WriteBitmap(dir.File("scan4b.bmp"), specks);
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const CommandResult one = RunMeasure({"--jobs", "1", "--leaves", "--format", format, dir.Path().string()});
    const CommandResult four = RunMeasure({"--jobs", "4", "--leaves", "--format", format, dir.Path().string()});
    ASSERT_EQ(one.status, 0) << one.err;
    // Guards the set-up: more than 1,048,576 bytes of output in total, so a smaller scene cannot
    // quietly turn this into a test of short records.
    EXPECT_GT(one.out.size(), std::size_t{1} << 20);
    EXPECT_EQ(four.status, 0);
    // A plain truth check, because EXPECT_EQ would print both outputs, more than a mebibyte each,
    // when they differ.
    EXPECT_TRUE(four.out == one.out);
  }
}

}  // namespace
}  // namespace vrn::test
