// The picture window: its size after a picture is loaded, and the rubber band
// drawn with the mouse by inverting the picture's own pixels.
#include <QScrollBar>

#include "tests/gui/program_fixture.h"

namespace vrn::test {
namespace {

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
  QCoreApplication::processEvents();
  QScrollBar* across = picture->PictureScroller->horizontalScrollBar();
  QScrollBar* down = picture->PictureScroller->verticalScrollBar();
  across->setValue(300);
  down->setValue(200);
  ASSERT_EQ(across->value(), 300);
  ASSERT_EQ(down->value(), 200);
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
  ExpectSelection(8, 7, 3, 2);
  ExpectBand(3, 2, 7, 6);
}

TEST_F(PictureWindow, DragLeavingThePicture) {
  OpenGradient();
  Drag(5, 5, -5, 40);
  ExpectSelection(5, 5, -5, 40);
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
  EXPECT_EQ(Shown(2, 1), (Rgb{0, 0, 0}));
  EXPECT_EQ(Shown(3, 1), (Rgb{255, 255, 255}));
  EXPECT_EQ(picture->Image1->Picture().size(), QSize(210, 173));
}

TEST_F(PictureWindow, CanvasPaintsThePicture) {
  OpenGradient();
  picture->SetPixel(1, 1, MakeColor(1, 2, 3));
  picture->SetPixel(-1, 0, kWhite);  // outside: ignored
  picture->SetPixel(12, 0, kWhite);
  picture->FillSpan(2, 3, 5, kEdgeColour);
  picture->FillSpan(3, -4, 100, kWhite);
  EXPECT_EQ(Shown(1, 1), (Rgb{1, 2, 3}));
  EXPECT_EQ(Shown(2, 2), scene.At(2, 2));
  for (int x = 3; x <= 5; ++x) EXPECT_EQ(Shown(x, 2), (Rgb{0, 255, 255}));
  EXPECT_EQ(Shown(6, 2), scene.At(6, 2));
  for (int x = 0; x < 12; ++x) EXPECT_EQ(Shown(x, 3), (Rgb{255, 255, 255}));
}

}  // namespace
}  // namespace vrn::test
