// The analysis commands end to end: Get Area, Find Edge, the method items and
// TotalArea, each through the menu, with the report in the information dialog.
#include <QPixmap>
#include <filesystem>

#include "engine/report/report_text.h"
#include "tests/gui/program_fixture.h"

namespace vrn::test {
namespace {

const Rgb kPaper{200, 210, 220};
const Rgb kLeaf{40, 120, 30};
const Rgb kWhitePixel{255, 255, 255};
const Rgb kEdge{0, 255, 255};

class Analysis : public ProgramTest {
 protected:
  // Leaf and paper colours, 2 above or below their mean in a checkerboard,
  // so that every class has a spread (mean as kLeaf / kPaper, SD 2).
  static Rgb Pixel(int x, int y, bool leaf) {
    const int d = (x + y) % 2 ? 2 : -2;
    const Rgb base = leaf ? kLeaf : kPaper;
    return {static_cast<uint8_t>(base.r + d), static_cast<uint8_t>(base.g + d), static_cast<uint8_t>(base.b + d)};
  }
  static bool IsLeaf(int x, int y) { return x >= 4 && x <= 11 && y >= 2 && y <= 10; }
  // 20 x 16 paper with a leaf block over columns 4..11 and rows 2..10.
  static TestPicture Scene() {
    TestPicture p(20, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 20; ++x) p.At(x, y) = Pixel(x, y, IsLeaf(x, y));
    return p;
  }
  void OpenScene() {
    scene = Scene();
    path = Bitmap("scene.bmp", scene);
    Open(path);
  }
  TestPicture scene{1, 1};
  QImage Plot(QLabel* image) const { return image->pixmap().toImage(); }
  Rgb PlotPixel(QLabel* image, int x, int y) const {
    const QRgb p = Plot(image).pixel(x, y);
    return {static_cast<uint8_t>(qRed(p)), static_cast<uint8_t>(qGreen(p)), static_cast<uint8_t>(qBlue(p))};
  }
  // The rows of column x painted in `colour`, as "first..last" ("" when none).
  std::string Rows(QLabel* image, int x, Rgb colour) const {
    int first = -1, last = -1;
    for (int y = 0; y < 150; ++y)
      if (PlotPixel(image, x, y) == colour) {
        if (first < 0) first = y;
        last = y;
      }
    return first < 0 ? "" : std::to_string(first) + ".." + std::to_string(last);
  }
  std::string path;
};

const Rgb kPlotGreen{0, 128, 0};
const Rgb kPlotBlack{0, 0, 0};

TEST_F(Analysis, GetAreaOnTheWholePicture) {
  OpenScene();
  bool minimisedDuringMessage = false;
  platform.onShown = [&](const ScriptedPlatform::Shown&) { minimisedDuringMessage = form3->isMinimized(); };
  form1->smGetArea->trigger();

  // The marks: non-leaf pixels white, leaf pixels as they were.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(Shown(x, y), IsLeaf(x, y) ? scene.At(x, y) : kWhitePixel) << x << "," << y;

  // The message, then the dialog restored.
  ASSERT_EQ(platform.shown.size(), 1u);
  EXPECT_EQ(platform.shown[0].kind, ScriptedPlatform::Shown::kMessage);
  EXPECT_EQ(platform.shown[0].text, "Segmentation finished !");
  EXPECT_EQ(platform.shown[0].caption, "gui_tests");
  EXPECT_TRUE(minimisedDuringMessage);
  EXPECT_FALSE(form3->isMinimized());

  // The Results page.
  EXPECT_EQ(form3->Edit1->text(), " 100");
  EXPECT_EQ(form3->Label9->text(), "4.65  mm^2");  // 72 pixels of 0.064516 mm^2
  EXPECT_EQ(form3->Label2->text(), "72 pixels");
  EXPECT_EQ(form3->Label4->text(), "248 pixels");
  EXPECT_EQ(form3->Label17->text(), QString::number(picture->Threshold));
  EXPECT_GE(picture->Threshold, 30);
  EXPECT_LT(picture->Threshold, 220);
  const char* statistics[4][5] = {{"", "Average", "SD", "Average", "SD"},
                                  {"Red", " 40.00", "  2.00", "200.00", "  2.00"},
                                  {"Green", "120.00", "  2.00", "210.00", "  2.00"},
                                  {"Blue", " 30.00", "  2.00", "220.00", "  2.00"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) EXPECT_EQ(form3->StringGrid1->Cell(c, r), statistics[r][c]) << c << "," << r;

  // The history row.
  const std::vector<QString> row{"1:SCENE.BMP", " 100",   "4.65 ",  "Blue",   " 40.00",
                                 "200.00",      "120.00", "210.00", " 30.00", "220.00"};
  EXPECT_EQ(HistoryRowCells(1), row);
  EXPECT_EQ(form3->HistoryRow, 2);

  // The plots: red has 36 leaf pixels at each of 38 and 42, 124 paper pixels
  // at each of 198 and 202; M = 134.
  EXPECT_EQ(form3->Image1->size(), QSize(256, 150));
  EXPECT_EQ(Plot(form3->Image1).size(), QSize(256, 150));
  EXPECT_EQ(Rows(form3->Image1, 38, kPlotGreen), "111..149");  // 36 * 150 / 134 = 40.30
  EXPECT_EQ(Rows(form3->Image1, 42, kPlotGreen), "111..149");
  EXPECT_EQ(Rows(form3->Image1, 38, kPlotBlack), "");
  EXPECT_EQ(Rows(form3->Image1, 198, kPlotBlack), "13..149");  // 124 * 150 / 134 = 138.81
  EXPECT_EQ(Rows(form3->Image1, 198, kPlotGreen), "");
  EXPECT_EQ(Rows(form3->Image1, 40, kWhitePixel), "0..149");
  EXPECT_EQ(Rows(form3->Image2, 118, kPlotGreen), "111..149");
  EXPECT_EQ(Rows(form3->Image3, 222, kPlotBlack), "13..149");
  EXPECT_EQ(PlotPixel(form3->Image3, 0, 0), kWhitePixel);
  EXPECT_EQ(Rows(form3->Image3, 100, kWhitePixel), "0..149");
}

TEST_F(Analysis, GetAreaInADraggedRectangleLeavesTheInsetFrame) {
  OpenScene();
  Drag(2, 2, 17, 13);  // band over 2..16 x 2..12, region 2..17 x 2..13
  form1->smGetArea->trigger();
  ASSERT_EQ(platform.Messages().size(), 1u);
  EXPECT_EQ(picture->LeafCount, 72);
  EXPECT_EQ(picture->NonLeafCount, 16 * 12 - 72);
  EXPECT_FALSE(picture->HasSelection);
  auto expected = [&](int x, int y) -> Rgb {
    const bool inRegion = x >= 2 && x <= 17 && y >= 2 && y <= 13;
    if (!inRegion) return scene.At(x, y);
    const bool inBand = x <= 16 && y <= 12;
    const bool inInset = x >= 3 && x <= 15 && y >= 3 && y <= 11;
    if (IsLeaf(x, y)) return inBand && !inInset ? Inverse(scene.At(x, y)) : scene.At(x, y);
    return inInset ? Inverse(kWhitePixel) : kWhitePixel;  // the inset inverts what the pass painted
  };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(Shown(x, y), expected(x, y)) << x << "," << y;

  // The next drag erases nothing: the frame stays.
  Press(0, 0);
  Release(0, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(Shown(x, y), expected(x, y)) << x << "," << y;
}

TEST_F(Analysis, FindEdgeMarksTheOutline) {
  OpenScene();
  form1->smFindEdge->trigger();
  EXPECT_FALSE(picture->FillMode);
  ASSERT_EQ(platform.Messages().size(), 1u);
  EXPECT_FALSE(form3->isMinimized());
  EXPECT_EQ(form3->Label2->text(), "72 pixels");
  for (int y = 2; y <= 10; ++y) {
    EXPECT_EQ(Shown(3, y), kEdge) << y;
    EXPECT_EQ(Shown(12, y), kEdge) << y;
  }
  for (int x = 4; x <= 11; ++x) {
    EXPECT_EQ(Shown(x, 1), kEdge) << x;
    EXPECT_EQ(Shown(x, 11), kEdge) << x;
  }
  for (int y = 2; y <= 10; ++y)
    for (int x = 4; x <= 11; ++x) ASSERT_EQ(Shown(x, y), scene.At(x, y));
  EXPECT_EQ(Shown(0, 0), scene.At(0, 0));
  EXPECT_EQ(Shown(19, 15), scene.At(19, 15));
  EXPECT_EQ(Shown(14, 5), scene.At(14, 5));
}

TEST_F(Analysis, MethodItemRerunsWithTheLastFillModeAndTheKeptHistogram) {
  OpenScene();
  form1->smFindEdge->trigger();
  ASSERT_TRUE(picture->HistValid);
  const ChannelHistogram before = picture->RegionHist;
  // A different file under the same name: only a new histogram pass would see it.
  TestPicture other = Scene();
  for (int y = 12; y < 16; ++y)
    for (int x = 0; x < 20; ++x) other.At(x, y) = Pixel(x, y, true);
  Bitmap("scene.bmp", other);
  form1->smViewOriginal->trigger();  // shows the new picture, marks the histogram stale...
  picture->HistValid = true;         // ...which a method change alone would not do
  picture->RegionHist = before;
  form3->showMinimized();

  form1->smDiscriminant->trigger();
  EXPECT_EQ(picture->Method, 0);
  EXPECT_TRUE(form1->smDiscriminant->isChecked());
  EXPECT_FALSE(form1->smIntermean->isChecked());
  EXPECT_EQ(platform.Messages().size(), 2u);
  EXPECT_EQ(form3->HistoryRow, 3);
  EXPECT_TRUE(form3->isMinimized());  // the window state is not changed
  for (int c = 1; c <= 3; ++c)
    for (int v = 0; v <= 255; ++v) ASSERT_EQ(picture->RegionHist[c][v], before[c][v]);
  EXPECT_EQ(picture->LeafCount, 72 + 80);  // the segmentation read the new file
  EXPECT_EQ(Shown(3, 5), kEdge);           // Find Edge again, not Get Area
  EXPECT_EQ(Shown(0, 0), scene.At(0, 0));

  form1->smIntermean->trigger();
  EXPECT_EQ(picture->Method, 1);
  EXPECT_EQ(form3->HistoryRow, 4);
  EXPECT_TRUE(form3->isMinimized());
}

TEST_F(Analysis, CheckedMethodItemDoesNotRun) {
  OpenScene();
  picture->Method = 2;  // not what the check mark says
  form1->smIntermean->trigger();
  EXPECT_EQ(picture->Method, 1);
  EXPECT_TRUE(form1->smIntermean->isChecked());
  EXPECT_EQ(form3->HistoryRow, 1);
  EXPECT_TRUE(platform.shown.empty());
}

TEST_F(Analysis, MethodWithoutAFileFailsSilently) {
  form1->smMinimumErr->trigger();
  EXPECT_EQ(picture->Method, 2);
  EXPECT_TRUE(form1->smMinimumErr->isChecked());
  EXPECT_FALSE(form1->smIntermean->isChecked());
  EXPECT_TRUE(platform.shown.empty());
  EXPECT_EQ(form3->HistoryRow, 1);
}

TEST_F(Analysis, TotalAreaReportsTheWholeRegionAsLeaf) {
  Open(Bitmap("plain.bmp", TestPicture(10, 10, {50, 90, 40})));
  form1->TotalArea->trigger();
  EXPECT_TRUE(platform.shown.empty());
  EXPECT_TRUE(form3->isMinimized());
  EXPECT_EQ(form3->Label2->text(), "100 pixels");
  EXPECT_EQ(form3->Label4->text(), "0 pixels");
  EXPECT_EQ(form3->Label17->text(), "0");
  EXPECT_EQ(form3->Label9->text(), "6.45  mm^2");
  EXPECT_EQ(form3->StringGrid1->Cell(3, 1), "  0.00");
  EXPECT_EQ(form3->StringGrid1->Cell(4, 3), "  0.00");
  EXPECT_EQ(HistoryRowCells(1), (std::vector<QString>{"1:PLAIN.BMP", " 100", "6.45 ", "Blue", " 50.00", "  0.00",
                                                     " 90.00", "  0.00", " 40.00", "  0.00"}));
  // LeafHist is empty: the bars are black only (100 pixels, M = 110: 136 rows).
  EXPECT_EQ(Rows(form3->Image1, 50, kPlotBlack), "15..149");
  EXPECT_EQ(Rows(form3->Image1, 50, kPlotGreen), "");
  EXPECT_EQ(Rows(form3->Image2, 90, kPlotBlack), "15..149");
  form1->smRed->trigger();
  form1->TotalArea->trigger();
  EXPECT_EQ(History(3, 2), "Red");
}

TEST_F(Analysis, TotalAreaWithoutAFileShowsNothing) {
  form1->TotalArea->trigger();
  EXPECT_TRUE(platform.shown.empty());
  EXPECT_EQ(form3->HistoryRow, 1);
}

TEST_F(Analysis, OnePixelRegionEndsInTheErrorBox) {
  OpenScene();
  Press(5, 5);
  Release(5, 5);
  form1->smGetArea->trigger();
  ASSERT_EQ(platform.Errors().size(), 1u);
  EXPECT_FALSE(platform.Errors()[0].isEmpty());
  EXPECT_TRUE(platform.Messages().empty());
  EXPECT_EQ(form3->HistoryRow, 1);
  EXPECT_EQ(form3->Label9->text(), "");
  EXPECT_EQ(History(0, 1), "");
  EXPECT_TRUE(form3->isMinimized());  // the command was abandoned before the restore
  // The program goes on: the next command works.
  form1->smViewOriginal->trigger();
  form1->smGetArea->trigger();
  EXPECT_EQ(form3->HistoryRow, 2);
  EXPECT_EQ(platform.Errors().size(), 1u);
}

TEST_F(Analysis, FailedAnalysisReportsNothing) {
  OpenScene();
  std::filesystem::resize_file(path, 54 + 60 * 8);  // 8 of 16 rows left
  form1->smGetArea->trigger();
  EXPECT_TRUE(platform.shown.empty());
  EXPECT_EQ(form3->HistoryRow, 1);
  EXPECT_EQ(form3->Label2->text(), "");
  EXPECT_FALSE(form3->isMinimized());  // restored all the same
}

TEST_F(Analysis, FileChangedToFewerBitsShowsTheEngineMessage) {
  OpenScene();
  BitmapOptions eightBit;
  eightBit.bitCount = 8;
  Bitmap("scene.bmp", Scene(), eightBit);
  form1->smFindEdge->trigger();
  ASSERT_EQ(platform.shown.size(), 1u);
  EXPECT_EQ(platform.shown[0].text, "Tis file is not 24-bit Bitmap file");
  EXPECT_EQ(platform.shown[0].caption, "gui_tests");
  EXPECT_EQ(form3->HistoryRow, 1);
}

TEST_F(Analysis, LeafAreaTextsOfTheReport) {
  // 0.50 mm^2 and below keep their leading zero; 300 dpi gives " 300".
  Open(Bitmap("tiny.bmp", TestPicture(3, 3, {50, 90, 40})));
  form1->TotalArea->trigger();  // 9 pixels at 100 dpi: 0.580644
  EXPECT_EQ(form3->Label9->text(), "0.58  mm^2");
  form3->Edit1->setText("300");
  form1->TotalArea->trigger();
  EXPECT_EQ(History(1, 2), " 300");
  EXPECT_EQ(History(2, 2), "0.06 ");
}

// The chart examples, drawn into the dialog's picture controls.
class Plots : public ProgramTest {
 protected:
  void Draw(double region, double leaf, double small = 0) {
    for (int c = 1; c <= 3; ++c) {
      picture->RegionHist[c].Fill(0);
      picture->LeafHist[c].Fill(0);
    }
    picture->RegionHist[1][100] = region;
    picture->LeafHist[1][100] = leaf;
    picture->RegionHist[1][7] = small;
    form1->DrawHistogram(form3->Image1, 1);
    image = form3->Image1->pixmap().toImage();
  }
  // Column x: the colour of every row as a run-length text, e.g. "W3G147".
  std::string Column(int x) const {
    std::string out;
    char last = 0;
    int run = 0;
    for (int y = 0; y < 150; ++y) {
      const QRgb p = image.pixel(x, y);
      const char c = p == qRgb(255, 255, 255) ? 'W' : p == qRgb(0, 128, 0) ? 'G' : p == qRgb(0, 0, 0) ? 'B' : '?';
      if (c != last && run > 0) {
        out += last + std::to_string(run);
        run = 0;
      }
      last = c;
      ++run;
    }
    return out + last + std::to_string(run);
  }
  void ExpectOthersWhite(std::initializer_list<int> except) {
    for (int x = 0; x < 256; ++x)
      if (std::find(except.begin(), except.end(), x) == except.end()) {
        ASSERT_EQ(Column(x), "W150") << x;
      }
  }
  QImage image;
};

TEST_F(Plots, Examples) {
  Draw(1400, 1400);
  EXPECT_EQ(image.size(), QSize(256, 150));
  EXPECT_EQ(Column(100), "W3G147");
  ExpectOthersWhite({100});

  Draw(1400, 0);
  EXPECT_EQ(Column(100), "W3B147");
  ExpectOthersWhite({100});

  Draw(1400, 700, 5);
  EXPECT_EQ(Column(100), "W3B74G73");
  EXPECT_EQ(Column(7), "W150");  // a count of 5 is no row at this scale
  ExpectOthersWhite({100});

  Draw(0, 0);
  ExpectOthersWhite({});
  EXPECT_EQ(form3->Image1->size(), QSize(256, 150));
}

}  // namespace
}  // namespace vrn::test
