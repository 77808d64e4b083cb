// The picture window: its size after a picture is loaded, and the rubber band
// drawn with the mouse by inverting the picture's own pixels.
#include <QScrollBar>

#include "tests/gui/program_fixture.h"

namespace vrn::test {
namespace {

// Fixture that tells two things apart: the selection keeps the drag's raw end points, even swapped
// or outside the picture, while the band drawn for it is put in order, clipped to the picture and
// leaves out the far column and row. The copy in scene serves as the reference for the pixels on
// show.
class PictureWindow : public ProgramTest {
 protected:
  // A picture whose pixels all differ, so a band shows exactly where it is.
  TestPicture Gradient(int w, int h) {
    TestPicture p(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        p.At(x, y) = {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(10 * y), static_cast<uint8_t>(7 + x + y)};
    return p;
  }
  void OpenGradient() {
    scene = Gradient(12, 10);
    Open(Bitmap("grad.bmp", scene));
  }
  // Every pixel shows inverted exactly inside [left..right] x [top..bottom].
  void ExpectBand(int left, int top, int right, int bottom) {
    for (int y = 0; y < scene.Height(); ++y)
      for (int x = 0; x < scene.Width(); ++x) {
        const bool inside = x >= left && x <= right && y >= top && y <= bottom;
        ASSERT_EQ(Shown(x, y), inside ? Inverse(scene.At(x, y)) : scene.At(x, y)) << x << "," << y;
      }
  }
  void ExpectNoBand() { ExpectBand(0, 0, -1, -1); }
  void ExpectSelection(int l, int t, int r, int b) {
    EXPECT_EQ(picture->SelLeft, l);
    EXPECT_EQ(picture->SelTop, t);
    EXPECT_EQ(picture->SelRight, r);
    EXPECT_EQ(picture->SelBottom, b);
  }
  TestPicture scene{1, 1};
};

TEST_F(PictureWindow, SizedToThePicture) {
  struct Case {
    int w, h;
    QSize window;
  };
  // Width and height are decided apart. A small picture gets 10 more across and 30 more down (300
  // x 200 gives 310 x 230), while 700 wide is held to 640 and 480 high to 480. The picture is
  // tested and not the sum: 470 high gives 500, which is above 480.
  const Case cases[] = {{700, 300, {640, 330}}, {470, 470, {480, 500}}, {640, 480, {640, 480}}, {300, 200, {310, 230}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Open(Bitmap("p.bmp", TestPicture(c.w, c.h)));
    EXPECT_EQ(picture->size(), c.window);
    ExpectSelection(0, 0, c.w - 1, c.h - 1);
    EXPECT_FALSE(picture->Dragging);
    EXPECT_FALSE(picture->HasSelection);
    EXPECT_FALSE(picture->HistValid);
  }
}

TEST_F(PictureWindow, NewPictureOpensAtItsTopLeftCorner) {
  Open(Bitmap("first.bmp", TestPicture(1000, 800)));
  // The scroll ranges follow from the layout; without handling its events setValue could be
  // clamped to an old, smaller range.
  QCoreApplication::processEvents();
  QScrollBar* across = picture->PictureScroller->horizontalScrollBar();
  QScrollBar* down = picture->PictureScroller->verticalScrollBar();
  across->setValue(300);
  down->setValue(200);
  ASSERT_EQ(across->value(), 300);
  ASSERT_EQ(down->value(), 200);
  // This picture is also larger than the window, so 0 is not simply the one position left.
  Open(Bitmap("second.bmp", TestPicture(900, 700)));
  QCoreApplication::processEvents();
  EXPECT_EQ(across->value(), 0);
  EXPECT_EQ(down->value(), 0);
}

TEST_F(PictureWindow, DragRightDown) {
  OpenGradient();
  Press(2, 3);
  EXPECT_TRUE(picture->Dragging);
  ExpectSelection(2, 3, 2, 3);
  MoveTo(4, 4);
  // The band ends one short of the pointer: from 2,3 to 4,4 it covers columns 2 to 3 and row 3.
  ExpectBand(2, 3, 3, 3);
  MoveTo(6, 8);
  ExpectBand(2, 3, 5, 7);
  Release(9, 9);  // the release point is not used
  ExpectSelection(2, 3, 6, 8);
  EXPECT_FALSE(picture->Dragging);
  EXPECT_TRUE(picture->HasSelection);
  EXPECT_FALSE(picture->HistValid);
  ExpectBand(2, 3, 5, 7);
}

TEST_F(PictureWindow, DragLeftUp) {
  OpenGradient();
  Drag(8, 7, 3, 2);
  // The corners stay in drag order, so the left value is larger than the right; the band is drawn
  // from 3 to 7 and from 2 to 6.
  ExpectSelection(8, 7, 3, 2);
  ExpectBand(3, 2, 7, 6);
}

TEST_F(PictureWindow, DragLeavingThePicture) {
  OpenGradient();
  Drag(5, 5, -5, 40);
  ExpectSelection(5, 5, -5, 40);
  // Across, -5 to 5 without the far column is -5 to 4, cut to 0 to 4; down, 5 to 39 is cut to 9.
  ExpectBand(0, 5, 4, 9);
  Drag(1, 1, 300, 2);
  ExpectSelection(1, 1, 300, 2);
  ExpectBand(1, 1, 11, 1);
}

TEST_F(PictureWindow, ClickWithoutMove) {
  OpenGradient();
  picture->HistValid = true;
  Press(4, 4);
  Release(4, 4);
  ExpectSelection(4, 4, 4, 4);
  EXPECT_TRUE(picture->HasSelection);
  EXPECT_FALSE(picture->HistValid);
  ExpectNoBand();
}

TEST_F(PictureWindow, NextDragErasesTheBand) {
  OpenGradient();
  Drag(1, 1, 6, 6);
  ExpectBand(1, 1, 5, 5);
  // Inverting the same pixels a second time restores them, so the press alone wipes the old band
  // before a new one begins.
  Press(3, 3);
  ExpectNoBand();
  MoveTo(9, 8);
  ExpectBand(3, 3, 8, 7);
  Release(9, 8);
  EXPECT_TRUE(picture->HasSelection);
}

TEST_F(PictureWindow, MovesWithoutButtonChangeNothing) {
  OpenGradient();
  MoveTo(5, 5);
  ExpectSelection(0, 0, 11, 9);
  ExpectNoBand();
}

TEST_F(PictureWindow, DragBeforeAnyPictureDrawsOnBlankImage) {
  Drag(0, 0, 3, 2);
  ExpectSelection(0, 0, 3, 2);
  // White inverted is black, and column 3 stays white as the far column of the drag.
  EXPECT_EQ(Shown(2, 1), (Rgb{0, 0, 0}));
  EXPECT_EQ(Shown(3, 1), (Rgb{255, 255, 255}));
  EXPECT_EQ(picture->Image1->Picture().size(), QSize(210, 173));
}

TEST_F(PictureWindow, CanvasPaintsThePicture) {
  OpenGradient();
  picture->SetPixel(1, 1, MakeColor(1, 2, 3));
  picture->SetPixel(-1, 0, kWhite);  // outside: ignored
  picture->SetPixel(12, 0, kWhite);
  // The row comes first, then the first and last column, both filled. The next call runs from -4
  // to 100 and is cut to columns 0 to 11.
  picture->FillSpan(2, 3, 5, kEdgeColour);
  picture->FillSpan(3, -4, 100, kWhite);
  EXPECT_EQ(Shown(1, 1), (Rgb{1, 2, 3}));
  EXPECT_EQ(Shown(2, 2), scene.At(2, 2));
  for (int x = 3; x <= 5; ++x) EXPECT_EQ(Shown(x, 2), (Rgb{0, 255, 255}));
  EXPECT_EQ(Shown(6, 2), scene.At(6, 2));
  for (int x = 0; x < 12; ++x) EXPECT_EQ(Shown(x, 3), (Rgb{255, 255, 255}));
}

// ---- View: zoom and a drag that scrolls on ----

class PictureWindowView : public PictureWindow {
 protected:
  // A mouse event at a point of the image control (not of the picture).
  void MouseAtControl(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // A move carries no button of its own; the held one is in buttons, which is how a drag differs
    // from a plain move.
    QMouseEvent event(type, at, picture->Image1->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(picture->Image1, &event);
  }
  // The control's point at the middle of picture pixel (x, y) at the zoom.
  QPointF At(int x, int y) const {
    // The half keeps the point off the border between two pixels: at zoom 0.5 pixel 8 maps to
    // 4.25, and 4.25 / 0.5 = 8.5 falls back to 8.
    const double zoom = picture->Image1->Zoom();
    return {(x + 0.5) * zoom, (y + 0.5) * zoom};
  }
  void OpenLarge(int w, int h) {
    scene = Gradient(w, h);
    Open(Bitmap("large.bmp", scene));
  }
};

TEST_F(PictureWindowView, MenuItemsAndTheirKeys) {
  const struct {
    QAction* item;
    const char* text;
    const char* keys;
  } items[] = {{form1->smFitToWindow, "&Fit to Window", "Ctrl+0"},
               {form1->smActualSize, "&100 %", "Ctrl+1"},
               {form1->smZoomIn, "Zoom &In", "Ctrl++"},
               {form1->smZoomOut, "Zoom &Out", "Ctrl+-"}};
  for (const auto& i : items) {
    EXPECT_EQ(i.item->text(), i.text);
    EXPECT_EQ(i.item->shortcut(), QKeySequence(QString::fromLatin1(i.keys)));
  }
  EXPECT_EQ(form1->mmView->actions(),
            (QList<QAction*>{form1->smFitToWindow, form1->smActualSize, form1->smZoomIn, form1->smZoomOut}));
}

TEST_F(PictureWindowView, ZoomChangesTheViewNotThePicture) {
  OpenLarge(800, 600);
  EXPECT_EQ(picture->Image1->Zoom(), 1);  // a picture opens at 100 %
  EXPECT_EQ(picture->size(), QSize(640, 480));
  form1->smZoomIn->trigger();
  // One step multiplies by 1.25, so 800 x 600 shows as 1000 x 750, and the step out divides by it
  // again.
  EXPECT_DOUBLE_EQ(picture->Image1->Zoom(), 1.25);
  EXPECT_EQ(picture->Image1->size(), QSize(1000, 750));
  form1->smZoomOut->trigger();
  EXPECT_DOUBLE_EQ(picture->Image1->Zoom(), 1);
  form1->smFitToWindow->trigger();
  // This is the room without scroll bars. The smaller of the two ratios is the zoom at which both
  // sides fit.
  const QSize view = picture->PictureScroller->maximumViewportSize();
  EXPECT_DOUBLE_EQ(picture->Image1->Zoom(), std::min(view.width() / 800.0, view.height() / 600.0));
  EXPECT_LE(picture->Image1->width(), view.width());
  EXPECT_LE(picture->Image1->height(), view.height());
  EXPECT_EQ(picture->Image1->Picture().size(), QSize(800, 600));
  form1->smActualSize->trigger();
  EXPECT_EQ(picture->Image1->size(), QSize(800, 600));
  // A new picture opens at 100 % again, sized as before.
  picture->SetZoom(0.5);
  OpenGradient();
  EXPECT_EQ(picture->Image1->Zoom(), 1);
  EXPECT_EQ(picture->Image1->size(), QSize(12, 10));
}

// At any zoom the selection, the band and the status bar's pointer are in
// picture coordinates.
TEST_F(PictureWindowView, DragAtAZoomSelectsPicturePixels) {
  for (const double zoom : {0.5, 0.8, 2.0, 3.0}) {
    SCOPED_TRACE(zoom);
    OpenGradient();
    // The zoom is set after opening, since opening puts it back to 1.
    picture->SetZoom(zoom);
    MouseAtControl(QEvent::MouseButtonPress, At(2, 3), Qt::LeftButton, Qt::LeftButton);
    MouseAtControl(QEvent::MouseMove, At(5, 5), Qt::NoButton, Qt::LeftButton);
    MouseAtControl(QEvent::MouseMove, At(8, 7), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(form1->PointerStatus->text(), "pointer 8,7");
    MouseAtControl(QEvent::MouseButtonRelease, At(8, 7), Qt::LeftButton, Qt::NoButton);
    ExpectSelection(2, 3, 8, 7);
    ExpectBand(2, 3, 7, 6);
    EXPECT_EQ(form1->SelectionStatus->text(), "region 2,3,8,7");
  }
}

TEST_F(PictureWindowView, DragBeyondTheEdgeScrollsOnToThePicturesCorner) {
  OpenLarge(1200, 900);
  QWidget* view = picture->PictureScroller->viewport();
  MouseAtControl(QEvent::MouseButtonPress, At(10, 10), Qt::LeftButton, Qt::LeftButton);
  const QPointF beyond = picture->Image1->mapFrom(view, QPoint(view->width() + 30, view->height() + 30));
  MouseAtControl(QEvent::MouseMove, beyond, Qt::NoButton, Qt::LeftButton);
  const int right = picture->SelRight, bottom = picture->SelBottom;
  EXPECT_LT(right, 1199);
  // The pointer rests 31 pixels past the view's last column and row: each
  // step scrolls on by that much and extends the band.
  picture->ScrollDragOn();
  EXPECT_EQ(picture->PictureScroller->horizontalScrollBar()->value(), 31);
  EXPECT_EQ(picture->SelRight, right + 31);
  EXPECT_EQ(picture->SelBottom, bottom + 31);
  // 100 steps of 31 pixels are more than the 1200 x 900 picture needs, so the bars end at their
  // limit.
  for (int step = 0; step < 100; ++step) picture->ScrollDragOn();
  EXPECT_EQ(picture->PictureScroller->horizontalScrollBar()->value(),
            picture->PictureScroller->horizontalScrollBar()->maximum());
  // The point is mapped again, since scrolling moved the image under the view; the old position
  // would now be another pixel.
  MouseAtControl(QEvent::MouseButtonRelease, picture->Image1->mapFrom(view, QPoint(view->width() + 30, view->height() + 30)),
                 Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(form1->SelectionStatus->text(), "region 10,10,1199,899");
  // After the drag the view stays where it is.
  const int scrolled = picture->PictureScroller->verticalScrollBar()->value();
  // With no drag under way the step does nothing.
  picture->ScrollDragOn();
  EXPECT_EQ(picture->PictureScroller->verticalScrollBar()->value(), scrolled);
}

}  // namespace
}  // namespace vrn::test
