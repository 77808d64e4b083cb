// The History page: Clear, Clear Line, growth of the table and the export
// file written by Save.
#include <filesystem>

#include "tests/gui/program_fixture.h"

namespace vrn::test {
namespace {

// The title line ends in CR LF like the rows. The export is compared byte for byte, so these ten
// names and their order belong to the file format.
const char kTitleLine[] = "Files,dpi,LA,Color,R (avg),R (non),G (avg),G (non),B (avg),B (non)\r\n";

std::string FileText(const std::string& path) {
  // Bytes are read unconverted, so a CR before a line end stays visible to the comparison.
  const auto bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class HistoryPage : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    Open(Bitmap("scan01.bmp", TestPicture(10, 10, {50, 90, 40})));
  }
  // One report of the whole 10 x 10 picture.
  void Measure() { form1->TotalArea->trigger(); }
  std::string Save(const std::string& name) {
    const std::string path = dir.File(name);
    // The answer must be waiting before the click, since saving asks for the path during it.
    platform.saveAnswers.push_back(QString::fromStdString(path));
    form3->SaveButton->click();
    return path;
  }
  // 100 dpi makes a pixel 0.254 mm wide, so 100 pixels cover 100 x 0.064516 = 6.4516 mm^2, written
  // as 6.45. A flat picture gives its own colour as the averages and 0.00 beside them.
  const std::string row1 = "1:SCAN01.BMP, 100,6.45 ,Blue, 50.00,  0.00, 90.00,  0.00, 40.00,  0.00\r\n";
};

TEST_F(HistoryPage, SaveEmptyHistoryWritesTheTitles) {
  const std::string path = Save("empty.txt");
  EXPECT_EQ(FileText(path), kTitleLine);
  ASSERT_EQ(platform.saveRequests.size(), 1u);
  EXPECT_EQ(platform.saveRequests[0].description, "Test");
  EXPECT_EQ(platform.saveRequests[0].pattern, "*.TXT");
}

TEST_F(HistoryPage, SaveAfterThreeMeasurementsAndAfterClearLine) {
  for (int i = 0; i < 3; ++i) Measure();
  const std::string three = FileText(Save("three.txt"));
  // The rows differ in their leading number alone, so that one character is replaced.
  const std::string row2 = "2" + row1.substr(1), row3 = "3" + row1.substr(1);
  EXPECT_EQ(three, kTitleLine + row1 + row2 + row3);
  form3->ClrNowButton->click();
  EXPECT_EQ(FileText(Save("two.txt")), kTitleLine + row1 + row2);
  EXPECT_EQ(form3->StringGrid2->RowCount(), 21);
}

TEST_F(HistoryPage, SaveReplacesAFileAndUsesTheNameAsTyped) {
  // 500 bytes are more than the titles and one row take, so text left over from the old file would
  // show.
  WriteBytes(dir.File("old.txt"), std::vector<uint8_t>(500, 'x'));
  Measure();
  EXPECT_EQ(FileText(Save("old.txt")), kTitleLine + row1);
  const std::string bare = Save("history");
  EXPECT_TRUE(std::filesystem::exists(bare));
  EXPECT_FALSE(std::filesystem::exists(bare + ".TXT"));
  EXPECT_FALSE(std::filesystem::exists(bare + ".txt"));
  EXPECT_TRUE(platform.shown.empty());
}

TEST_F(HistoryPage, SaveCancelledWritesNothing) {
  platform.saveAnswers.push_back(std::nullopt);
  form3->SaveButton->click();
  // The folder holds the measured scan and nothing else.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  EXPECT_TRUE(platform.shown.empty());
}

TEST_F(HistoryPage, SaveToAnUnwritablePathShowsTheIoError) {
  Measure();
  platform.saveAnswers.push_back(QString::fromStdString(dir.File("no-such-folder/h.txt")));
  form3->SaveButton->click();
  ASSERT_EQ(platform.Errors().size(), 1u);
  EXPECT_EQ(platform.shown[0].caption, "VRN");
  EXPECT_EQ(platform.Errors()[0], "I/O error: No such file or directory");
  // A failed save leaves the history as it was: one report, next free row 2.
  EXPECT_EQ(form3->HistoryRow, 2);

  platform.saveAnswers.push_back(QString::fromStdString(dir.Path().string()));  // a folder
  form3->SaveButton->click();
  EXPECT_EQ(platform.Errors().size(), 2u);
}

TEST_F(HistoryPage, ExportQuotesAFileNameWithAComma) {
  Open(Bitmap("a,b.bmp", TestPicture(10, 10, {50, 90, 40})));
  Measure();
  // The quotes enclose the row number together with the name; from the first comma on, the line
  // equals row1.
  EXPECT_EQ(FileText(Save("quoted.txt")),
            kTitleLine + std::string("\"1:A,B.BMP\"") + row1.substr(row1.find(',')));
}

TEST_F(HistoryPage, ClearLine) {
  form3->ClrNowButton->click();  // nothing to clear
  EXPECT_EQ(form3->HistoryRow, 1);
  Measure();
  Measure();
  form3->ClrNowButton->click();
  EXPECT_EQ(form3->HistoryRow, 2);
  for (const QString& cell : HistoryRowCells(2)) EXPECT_EQ(cell, "");
  EXPECT_EQ(History(0, 1), "1:SCAN01.BMP");
  form3->ClrNowButton->click();
  // Once the last report is gone a further click changes nothing: the row stays at 1 and the
  // titles stay in row 0.
  form3->ClrNowButton->click();
  EXPECT_EQ(form3->HistoryRow, 1);
  EXPECT_EQ(History(0, 0), "Files");
  EXPECT_EQ(History(9, 0), "B (non)");
  Measure();
  EXPECT_EQ(History(0, 1), "1:SCAN01.BMP");
}

TEST_F(HistoryPage, GrowsBeyondTwentyAndClearShrinksIt) {
  for (int i = 0; i < 20; ++i) Measure();
  // 21 rows are the titles and 20 reports. From there the grid gains a row per report, and Clear
  // goes back to 21 rather than to the titles alone.
  EXPECT_EQ(form3->StringGrid2->RowCount(), 21);
  Measure();
  EXPECT_EQ(form3->StringGrid2->RowCount(), 22);
  EXPECT_EQ(History(0, 21), "21:SCAN01.BMP");
  for (int i = 0; i < 4; ++i) Measure();
  EXPECT_EQ(form3->StringGrid2->RowCount(), 26);
  form3->ClrButton->click();
  EXPECT_EQ(form3->StringGrid2->RowCount(), 21);
  EXPECT_EQ(form3->HistoryRow, 1);
  for (int r = 1; r < 21; ++r)
    for (int c = 0; c < 10; ++c) ASSERT_EQ(History(c, r), "") << c << "," << r;
  EXPECT_EQ(History(3, 0), "Color");
  Measure();
  EXPECT_EQ(History(0, 1), "1:SCAN01.BMP");
  EXPECT_EQ(form3->HistoryRow, 2);
}

TEST_F(HistoryPage, HistoryRowOverflowStopsTheReport) {
  // 32767 is the largest signed 16-bit number, so counting on to the next row overflows. The error
  // has to come before the grid grows or the area label is written.
  form3->HistoryRow = 32767;
  Measure();
  ASSERT_EQ(platform.Errors().size(), 1u);
  EXPECT_EQ(platform.Errors()[0], "Integer overflow");
  EXPECT_EQ(form3->HistoryRow, 32767);
  EXPECT_EQ(form3->StringGrid2->RowCount(), 21);
  EXPECT_EQ(form3->Label9->text(), "");
}

TEST_F(HistoryPage, GridsAreReadOnly) {
  EXPECT_EQ(form3->StringGrid2->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(form3->StringGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
}

}  // namespace
}  // namespace vrn::test
