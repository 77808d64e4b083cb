// Number texts, report texts, export lines and file names.

#include <gtest/gtest.h>

#include <charconv>
#include <string>

#include "engine/base/canvas.h"
#include "engine/base/file_names.h"
#include "engine/report/history_export.h"
#include "engine/report/number_text.h"
#include "engine/passes/leaf_analysis.h"
#include "engine/report/report_text.h"

namespace vrn {
namespace {

// The width is a minimum: shorter texts are filled with blanks on the left, and longer ones are
// kept whole, so 12345 in a width of 4 stays "12345".
TEST(FormatFixed, RightAlignsRoundsAndNeverCuts) {
  struct Case {
    double value;
    int width, decimals;
    const char* text;
  };
  // Exact ties go away from zero, on either side of it: 0.125 gives "0.13" and -0.125 gives
  // "-0.13", where rounding to even would give 0.12. What counts is the stored double: 1.005 lies
  // just below the tie and gives "1.00", while 99.995 lies just above it and gives "100.00".
  const std::vector<Case> cases = {
      {87.25, 6, 2, " 87.25"},  {5.5, 6, 2, "  5.50"},    {0, 6, 2, "  0.00"},
      {100, 4, 0, " 100"},       {300, 4, 0, " 300"},       {12345, 4, 0, "12345"},
      {1234.5, 0, 2, "1234.50"}, {0.5, 0, 2, "0.50"},       {123456.789, 6, 2, "123456.79"},
      {87.125, 6, 2, " 87.13"},  {0.125, 0, 2, "0.13"},     {2.5, 4, 0, "   3"},
      {0.375, 0, 2, "0.38"},     {1.005, 0, 2, "1.00"},     {645.16, 0, 2, "645.16"},
      {-0.125, 0, 2, "-0.13"},   {99.994999, 6, 2, " 99.99"}, {99.995, 6, 2, "100.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFixed(c.value, c.width, c.decimals), c.text) << c.value << " " << c.width << " " << c.decimals;
}

TEST(WholeNumber, TruncatesWithoutBlanks) {
  EXPECT_EQ(WholeNumber(10000), "10000");
  EXPECT_EQ(WholeNumber(2.9), "2");
  EXPECT_EQ(WholeNumber(0), "0");
  // This is 2 to the 53rd power, which must print in full digits without an exponent.
  EXPECT_EQ(WholeNumber(9007199254740992.0), "9007199254740992");
}

struct ReportRecord {
  ReportRecord() : record(canvas, notifier) {}
  // The canvas and the notifier must stay declared ahead of the record: members are built in the
  // order of declaration, and the record's constructor is given both.
  NullCanvas canvas;
  SilentNotifier notifier;
  LeafAnalysis record;
};

TEST(ReportTexts, WorkedExampleAtOneHundredDpi) {
  ReportRecord r;
  // At 100 dpi a pixel is 0.254 mm square, or 0.064516 square mm, so 10,000 leaf pixels make the
  // 645.16 expected below.
  r.record.LeafCount = 10000;
  r.record.NonLeafCount = 2500;
  r.record.Threshold = 117;
  r.record.Channel = 3;
  // The record counts channels from 1 for red to 3 for blue, but the texts count from 0, so
  // LeafSD[2] comes out as leafSD[1]. Figures that are not set here print as 0.00.
  r.record.LeafMean[1] = 87.25;
  r.record.NonLeafMean[1] = 201.4;
  r.record.LeafSD[2] = 5.125;
  r.record.LeafMean[3] = 6;
  const ReportTexts t = MakeReportTexts(r.record.CurrentMeasurement("/scans/leaf01.bmp"), 3);
  EXPECT_EQ(PixelAreaMm2(100), 0.064516);
  EXPECT_EQ(t.files, "3:LEAF01.BMP");
  EXPECT_EQ(t.dpi, " 100");
  EXPECT_EQ(t.leafAreaCell, "645.16 ");
  EXPECT_EQ(t.leafAreaLabel, "645.16  mm^2");
  EXPECT_EQ(t.leafPixels, "10000 pixels");
  EXPECT_EQ(t.nonLeafPixels, "2500 pixels");
  EXPECT_EQ(t.threshold, "117");
  EXPECT_EQ(t.color, "Blue");
  EXPECT_EQ(t.leafSD[1], "  5.13");
  // After the file, dpi, area and colour come the means in pairs, leaf then non-leaf, for red,
  // green and blue. The deviations are not among the cells.
  EXPECT_EQ(t.HistoryCells(), (std::vector<std::string>{"3:LEAF01.BMP", " 100", "645.16 ", "Blue", " 87.25", "201.40",
                                                        "  0.00", "  0.00", "  6.00", "  0.00"}));
}

TEST(ReportTexts, ResolutionsAndSmallAreas) {
  EXPECT_NEAR(PixelAreaMm2(300), 0.0071684, 1e-7);
  Measurement m;
  m.path = "a.bmp";
  m.dpi = 300;
  m.channel = kChannelBlue;
  // 70 pixels at 300 dpi are 0.50179 square mm, which the cell shows as "0.50 " with its trailing
  // blank.
  m.leafPixels = 70;
  const ReportTexts t = MakeReportTexts(m, 1);
  EXPECT_EQ(t.dpi, " 300");
  EXPECT_EQ(t.leafAreaCell, "0.50 ");
  // One pixel at 200 dpi is 0.016129 square mm, times 10,000 pixels.
  EXPECT_EQ(LeafAreaText(ResolutionLeafArea(200, 10000)), "161.29");
  EXPECT_EQ(ChannelTitle(1), "Red");
  EXPECT_EQ(ChannelTitle(2), "Green");
}

// The tables' figures are the exact products rounded once, so an exact
// decimal prints as itself; the report's own arithmetic gives the noise.
TEST(TableFigures, AreasAndLengthsAreRoundedOnce) {
  // Given no precision, std::to_chars writes the shortest text that reads back as the same double,
  // so equal texts mean equal doubles. It adds no terminating null, which is why the string is
  // built from the two pointers.
  const auto shortest = [](double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
  };
  struct Case {
    double pixels, dpi;
    const char* area;    // AreaMm2 as the tables print it
    const char* length;  // LengthMm of the same number of pixels
  };
  // The shortest texts of the doubles nearest the exact products (Python's
  // fractions give them).
  const Case cases[] = {
      {25240, 100, "1628.38384", "6410.96"},
      {1, 100, "0.064516", "0.254"},
      {12.5, 300, "0.08960555555555555", nullptr},  // half a pixel: a convex area
      {70, 300, "0.5017911111111111", "5.926666666666667"},
      // A dpi that is not whole (39 per cm): the product with the double 99.06.
      {3, 99.06, "0.1972386587771203", "0.7692307692307692"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixels);
    EXPECT_EQ(shortest(AreaMm2(c.pixels, c.dpi)), c.area);
    // A null length marks a row where only the area is checked.
    if (c.length != nullptr) EXPECT_EQ(shortest(LengthMm(c.pixels, c.dpi)), c.length);
  }
  // Takes the dpi first and the pixels second, the reverse of AreaMm2. The last digit differs from
  // the 1628.38384 above for the same input, and a change that made the two agree would alter the
  // report's figures.
  EXPECT_EQ(shortest(ReportLeafArea(100, 25240)), "1628.3838400000002");  // the report's, kept as it is
}

// A line always ends in CR LF. Blanks around a value stay and need no quotes, a quote inside a
// quoted field is doubled, and an empty cell leaves nothing between its commas, so the ten columns
// keep their places.
TEST(ExportLine, JoinsTenFieldsAndQuotesOnlyWhatWouldShiftColumns) {
  std::vector<std::string> titles(kHistoryTitles.begin(), kHistoryTitles.end());
  EXPECT_EQ(ExportLine(titles), "Files,dpi,LA,Color,R (avg),R (non),G (avg),G (non),B (avg),B (non)\r\n");
  EXPECT_EQ(ExportLine({"1:A,B.BMP", " 100", "645.16 ", "say \"hi\"", "", "", "", "", "", "x\ny"}),
            "\"1:A,B.BMP\", 100,645.16 ,\"say \"\"hi\"\"\",,,,,,\"x\ny\"\r\n");
}

TEST(ExportField, QuotesEachCharacterThatWouldSplitAFieldOrALine) {
  // Comma, quote, CR and LF each call for quotes by themselves; blanks and tabs do not. A line
  // break stays in the field as it is, inside the quotes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},           {" 100", " 100"},           {"a,b", "\"a,b\""},
      {"a\"b", "\"a\"\"b\""},       {"a\rb", "\"a\rb\""},       {"a\nb", "\"a\nb\""},
      {"\r\n", "\"\r\n\""},         {"", ""},                   {"tab\there", "tab\there"},
  };
  for (const auto& [cell, field] : cases) EXPECT_EQ(ExportField(cell), field) << cell;
}

TEST(FileNames, ExtensionTestAndNamePart) {
  struct Case {
    const char* path;
    bool bmp;
  };
  // Case does not matter, and "x.BmPx" passes, so letters after "bmp" are allowed, while "x.bm" is
  // too short. The dot must be in the name itself: "/a.bmp/noext" has it only in a folder.
  for (const Case& c : {Case{"/a/leaf.bmp", true}, Case{"LEAF.BMP", true}, Case{"x.BmPx", true},
                        Case{"x.txt", false}, Case{"/a.bmp/noext", false}, Case{"", false}, Case{"x.bm", false}})
    EXPECT_EQ(PassesBmpExtensionTest(c.path), c.bmp) << c.path;
  EXPECT_EQ(FileNamePart("/home/u/Scans/leaf 01.bmp"), "leaf 01.bmp");
  EXPECT_EQ(FileNamePart("plain.bmp"), "plain.bmp");
  // Only the letters a to z change. The bytes of é are left as they are, so a UTF-8 name stays
  // valid.
  EXPECT_EQ(ToUpperAscii("leaf-é.bmp"), "LEAF-é.BMP");
}

}  // namespace
}  // namespace vrn
