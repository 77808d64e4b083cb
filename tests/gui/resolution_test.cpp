// The scan resolution box: what a new resolution does to the latest
// measurement (its reading of numbers is tested with the engine).
#include "tests/gui/program_fixture.h"

namespace vrn::test {
namespace {

class Resolution : public ProgramTest {
 protected:
  // One reported measurement of 10000 leaf pixels (the whole 100 x 100
  // picture, by TotalArea) at the default 100 dpi.
  void Measure() {
    Open(Bitmap("scan01.bmp", TestPicture(100, 100, {50, 90, 40})));
    form1->TotalArea->trigger();
    ASSERT_EQ(form3->HistoryRow, 2);
    ASSERT_EQ(History(2, 1), "645.16 ");
  }
};

TEST_F(Resolution, BeforeAnyMeasurementNothingHappens) {
  Type("300");
  EXPECT_EQ(picture->ScanDpi, 100.0);
  Type("40000");
  EXPECT_TRUE(platform.Errors().empty());
  Open(Bitmap("scan01.bmp", TestPicture(100, 100, {50, 90, 40})));
  form1->TotalArea->trigger();
  EXPECT_EQ(History(1, 1), " 100");
  EXPECT_EQ(form3->Edit1->text(), " 100");
}

TEST_F(Resolution, TypingReExpressesTheLatestArea) {
  Measure();
  Type("200");
  EXPECT_EQ(picture->ScanDpi, 200.0);
  EXPECT_EQ(form3->Label9->text(), "161.29  mm^2");
  EXPECT_EQ(History(2, 1), "161.29 ");
  EXPECT_EQ(History(1, 1), " 200");  // the row's area with the resolution it is expressed in
  // The next measurement uses the new resolution.
  form1->TotalArea->trigger();
  EXPECT_EQ(History(1, 2), " 200");
  EXPECT_EQ(History(2, 2), "161.29 ");
}

TEST_F(Resolution, TextsThatChangeNothing) {
  const char* texts[] = {"200 ", "2OO", "", "0", "-5", "   ", "+", "9999999999", "$"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Measure();
    form3->Edit1->setText(text);
    EXPECT_EQ(picture->ScanDpi, 100.0);
    EXPECT_EQ(History(1, 1), " 100");
    EXPECT_EQ(History(2, 1), "645.16 ");
    EXPECT_EQ(form3->Label9->text(), "645.16  mm^2");
    EXPECT_TRUE(platform.Errors().empty());
    form3->ClrButton->click();
  }
}

TEST_F(Resolution, TextsThatRead) {
  struct Case {
    const char *text, *dpi, *area;
  };
  const Case cases[] = {{" 200", " 200", "161.29 "}, {"$C8", " 200", "161.29 "}, {"+50", "  50", "2580.64 "},
                        {"300", " 300", "71.68 "}};
  for (const auto& [text, dpi, area] : cases) {
    SCOPED_TRACE(text);
    Measure();
    form3->Edit1->setText(text);
    EXPECT_EQ(History(1, 1), dpi);
    EXPECT_EQ(History(2, 1), area);
    form3->Edit1->setText(" 100");
    form3->ClrButton->click();
  }
}

TEST_F(Resolution, OutOfRangeIsARangeError) {
  Measure();
  form3->Edit1->setText("40000");
  ASSERT_EQ(platform.Errors().size(), 1u);
  EXPECT_EQ(platform.Errors()[0], "Range check error");
  EXPECT_EQ(platform.shown[0].caption, "VRN");
  EXPECT_EQ(picture->ScanDpi, 100.0);
  EXPECT_EQ(History(2, 1), "645.16 ");
}

TEST_F(Resolution, ZeroLeafCountShowsZeroArea) {
  Measure();
  picture->LeafCount = 0;
  form3->Edit1->setText("200");
  EXPECT_TRUE(platform.Errors().empty());
  EXPECT_EQ(form3->Label9->text(), "0.00  mm^2");
  EXPECT_EQ(History(2, 1), "0.00 ");
}

TEST_F(Resolution, AfterClearLineOnlyTheResolutionChanges) {
  Measure();
  form1->TotalArea->trigger();  // a second row
  form3->ClrNowButton->click();
  ASSERT_EQ(form3->HistoryRow, 2);
  form3->Edit1->setText("200");
  EXPECT_EQ(picture->ScanDpi, 200.0);
  EXPECT_EQ(History(1, 1), " 100");  // the row's area is not re-expressed, nor its resolution
  EXPECT_EQ(History(2, 1), "645.16 ");
  EXPECT_EQ(History(2, 2), "");
  // The Results page still shows the record's measurement: it follows.
  EXPECT_EQ(form3->Label9->text(), "161.29  mm^2");
}

TEST_F(Resolution, AfterAFailedAnalysisOnlyTheResolutionChanges) {
  Measure();
  // The file on disk loses its rows: the next pass ends short, after it has
  // started to change the record's counts.
  std::filesystem::resize_file(form1->FileName.toStdString(), 54 + 300 * 50);
  picture->HistValid = false;
  form1->TotalArea->trigger();
  EXPECT_EQ(form3->HistoryRow, 2);
  form3->Edit1->setText("200");
  EXPECT_EQ(picture->ScanDpi, 200.0);
  EXPECT_EQ(History(2, 1), "645.16 ");
  EXPECT_EQ(form3->Label9->text(), "645.16  mm^2");
}

TEST_F(Resolution, TheReportsOwnResolutionTextDoesNotRewriteThePreviousRow) {
  Measure();
  Type("100");  // the operator's text, without the report's leading blank
  EXPECT_EQ(History(2, 1), "645.16 ");
  Drag(0, 0, 50, 50);  // 51 x 51 pixels next
  form1->TotalArea->trigger();
  EXPECT_EQ(form3->Edit1->text(), " 100");
  EXPECT_EQ(History(2, 1), "645.16 ");
  EXPECT_EQ(History(2, 2), "167.81 ");
}

}  // namespace
}  // namespace vrn::test
