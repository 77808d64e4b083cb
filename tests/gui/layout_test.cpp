// The information dialog as a desktop shows it: after a measurement with the
// longest texts the report writes, every label, the resolution box and every
// grid cell holds its whole text, at its laid-out place.
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

#include "tests/gui/program_fixture.h"

namespace vrn::test {
namespace {

class Layout : public ProgramTest {
 protected:
  // 1400 x 1500 at 50 dpi, dark leaf above and light paper below: 1050000 leaf and 1050000 paper pixels, 270967.20 mm^2.
  void MeasureLargeScan() {
    TestPicture scan(1400, 1500);
    for (int y = 0; y < 1500; ++y)
      for (int x = 0; x < 1400; ++x) {
        const auto v = static_cast<uint8_t>((y < 750 ? 30 : 230) + (x + y) % 2 * 4);
        scan.At(x, y) = {v, v, v};
      }
    Open(Bitmap("leaves.bmp", scan));
    picture->ScanDpi = 50;
    form1->smGetArea->trigger();
    ASSERT_EQ(form3->Label2->text(), "1050000 pixels");
    ASSERT_EQ(form3->Label4->text(), "1050000 pixels");
    ASSERT_EQ(form3->Label9->text(), "270967.20  mm^2");
    ASSERT_EQ(History(2, 1), "270967.20 ");
  }
};

TEST_F(Layout, EveryTextFitsItsBox) {
  MeasureLargeScan();
  form3->ShowNormalCentred();
  form3->grab();  // lays out and paints the dialog as the screen would

  // The fonts fit the laid-out boxes: no label had to grow.
  const std::pair<QLabel*, QRect> laidOut[] = {
      {form3->Label7, {16, 16, 50, 17}},  {form3->Label8, {72, 16, 137, 17}}, {form3->Label9, {72, 32, 137, 17}},
      {form3->Label16, {216, 16, 57, 17}}, {form3->Label17, {216, 32, 57, 17}}, {form3->Label3, {72, 64, 97, 13}},
      {form3->Label1, {176, 64, 97, 13}},  {form3->Label2, {72, 80, 97, 13}},  {form3->Label4, {176, 80, 97, 13}},
  };
  for (const auto& [label, box] : laidOut) EXPECT_EQ(label->geometry(), box) << label->objectName().toStdString();

  for (QLabel* label : form3->findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
    const QSize text = label->fontMetrics().size(Qt::TextSingleLine, label->text());
    EXPECT_LE(text.width(), label->contentsRect().width());
    EXPECT_LE(text.height(), label->contentsRect().height());
  }

  QStyleOptionFrame frame;
  frame.initFrom(form3->Edit1);
  frame.rect = form3->Edit1->rect();
  frame.lineWidth = form3->Edit1->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, form3->Edit1);
  const QRect editRoom = form3->Edit1->style()->subElementRect(QStyle::SE_LineEditContents, &frame, form3->Edit1);
  const QFontMetrics editFont = form3->Edit1->fontMetrics();
  EXPECT_LE(editFont.horizontalAdvance(form3->Edit1->text()) + 4, editRoom.width());
  EXPECT_LE(editFont.height(), editRoom.height());

  for (StringGrid* grid : {form3->StringGrid1, form3->StringGrid2}) {
    const int itemMargin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    for (int r = 0; r < grid->RowCount(); ++r)
      for (int c = 0; c < grid->ColCount(); ++c) {
        const QString text = grid->Cell(c, r);
        if (text.isEmpty()) continue;
        SCOPED_TRACE(grid->objectName().toStdString() + " " + std::to_string(c) + "," + std::to_string(r) + ": " +
                     text.toStdString());
        if (r == 0 || c == 0) {
          const QHeaderView* header = r == 0 ? grid->horizontalHeader() : grid->verticalHeader();
          const int margin = grid->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
          const int width = c == 0 ? header->width() : header->sectionSize(c - 1);
          const int height = r == 0 ? header->height() : header->sectionSize(r - 1);
          EXPECT_LE(header->fontMetrics().horizontalAdvance(text) + 2 * margin, width);
          EXPECT_LE(header->fontMetrics().height(), height);
        } else {
          const QRect cell = grid->visualRect(grid->model()->index(r - 1, c - 1));
          EXPECT_LE(grid->fontMetrics().horizontalAdvance(text) + 2 * itemMargin, cell.width());
          EXPECT_LE(grid->fontMetrics().height(), cell.height());
        }
      }
  }
}

TEST_F(Layout, ALabelGrowsFromItsPlaceWhereNoFontFits) {
  Open(Bitmap("scan.bmp", TestPicture(10, 10, {50, 90, 40})));
  form1->TotalArea->trigger();
  ASSERT_EQ(form3->Label9->geometry(), QRect(72, 32, 137, 17));
  picture->LeafCount = 1e15;  // no scan has that many pixels: the text outgrows any font that fits the box
  Type("1");
  const QString text = form3->Label9->text();
  ASSERT_EQ(text, "645160000000000000.00  mm^2");
  const QSize needed = form3->Label9->fontMetrics().size(Qt::TextSingleLine, text);
  EXPECT_EQ(form3->Label9->pos(), QPoint(72, 32));
  EXPECT_EQ(form3->Label9->width(), std::max(137, needed.width()));
  EXPECT_GT(form3->Label9->width(), 137);
  EXPECT_EQ(form3->Label9->height(), 17);
  // A shorter text gives the box back its laid-out size.
  picture->LeafCount = 100;
  Type("100");
  EXPECT_EQ(form3->Label9->geometry(), QRect(72, 32, 137, 17));
}

}  // namespace
}  // namespace vrn::test
