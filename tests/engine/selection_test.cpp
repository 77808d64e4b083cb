// The record's creation defaults and the rubber-band selection.

#include <gtest/gtest.h>

#include "engine/passes/leaf_analysis.h"

namespace vrn {
namespace {

// Drives a LeafAnalysis record on a 20 by 10 canvas held in memory. The selection tests feed
// SetStartPos, ViewArea and SetEndPos in the order of a mouse drag, then read the corners and
// flags and count the pixels that no longer have the fill colour. RectangleCoverage is tested on
// its own, for the pixels a band covers.
struct Picture {
  Picture() : canvas(20, 10, MakeColor(10, 20, 30)), record(canvas, notifier) {}
  // The canvas and the notifier must stay declared before the record: members are built in this
  // order, and the record's constructor is given both.
  MemoryCanvas canvas;
  SilentNotifier notifier;
  LeafAnalysis record;
  int Inverted() const {  // pixels that differ from the fill
    int n = 0;
    for (int y = 0; y < canvas.Height(); ++y)
      for (int x = 0; x < canvas.Width(); ++x) n += canvas.Pixel(x, y) != MakeColor(10, 20, 30);
    return n;
  }
};

TEST(Record, StartsWithTheCreationDefaults) {
  Picture p;
  const LeafAnalysis& r = p.record;
  EXPECT_EQ(r.MaxRowBytes, 4510);
  EXPECT_EQ(r.RowBuffer.size(), 4510u);
  EXPECT_EQ(r.Channel, 3);
  EXPECT_EQ(r.Method, 1);
  EXPECT_FALSE(r.FillMode);
  EXPECT_EQ(r.ScanDpi, 100.0);
  EXPECT_EQ(r.SelLeft, 0);
  EXPECT_EQ(r.SelTop, 0);
  EXPECT_EQ(r.SelRight, 209);
  EXPECT_EQ(r.SelBottom, 172);
  EXPECT_FALSE(r.Dragging || r.HasSelection || r.HistValid);
  EXPECT_EQ(r.Threshold, 0);
  EXPECT_EQ(r.LeafCount, 0);
  EXPECT_FALSE(r.BmpFile.IsOpen());
}

TEST(Selection, ClickWithoutMoveSelectsOnePixelAndDrawsNothing) {
  Picture p;
  // False at creation, so it is raised here to show that selecting clears it.
  p.record.HistValid = true;
  p.record.SetStartPos(4, 3);
  p.record.ViewArea(4, 3);
  p.record.SetEndPos();
  EXPECT_EQ(p.record.SelLeft, 4);
  EXPECT_EQ(p.record.SelRight, 4);
  EXPECT_EQ(p.record.SelTop, 3);
  EXPECT_EQ(p.record.SelBottom, 3);
  EXPECT_TRUE(p.record.HasSelection);
  EXPECT_FALSE(p.record.Dragging);
  EXPECT_FALSE(p.record.HistValid);
  EXPECT_EQ(p.Inverted(), 0);
}

TEST(Selection, BandFollowsThePointerAndTheNextDragErasesIt) {
  Picture p;
  p.record.SetStartPos(2, 1);
  p.record.ViewArea(5, 5);
  p.record.ViewArea(8, 4);  // the band of the previous move is erased
  // From (2, 1) to (8, 4) the band covers columns 2..7 and rows 1..3. Remains of the band to (5,
  // 5) would change the count.
  EXPECT_EQ(p.Inverted(), 6 * 3);
  p.record.SetEndPos();
  p.record.ViewArea(15, 9);  // no button held: nothing changes
  EXPECT_EQ(p.record.SelRight, 8);
  EXPECT_EQ(p.Inverted(), 6 * 3);

  p.record.SetStartPos(12, 8);  // erases the finished band
  EXPECT_EQ(p.Inverted(), 0);
  EXPECT_TRUE(p.record.HasSelection);
  p.record.ViewArea(10, 2);  // left and up: corners stay unordered
  p.record.SetEndPos();
  EXPECT_EQ(p.record.SelLeft, 12);
  EXPECT_EQ(p.record.SelRight, 10);
  EXPECT_EQ(p.record.SelTop, 8);
  EXPECT_EQ(p.record.SelBottom, 2);
  // Columns 10..11 and rows 2..7, the same as if the corners had been given in order.
  EXPECT_EQ(p.Inverted(), 2 * 6);
  // Each component is inverted: 255 - 10, 255 - 20, 255 - 30.
  EXPECT_EQ(p.canvas.Pixel(10, 2), MakeColor(245, 235, 225));
}

TEST(Selection, CornersOutsideThePictureAreKeptAsDelivered) {
  Picture p;
  p.record.SetStartPos(3, 3);
  p.record.ViewArea(-5, 40);
  p.record.SetEndPos();
  EXPECT_EQ(p.record.SelRight, -5);
  EXPECT_EQ(p.record.SelBottom, 40);
  // Only the drawing is clipped: columns 0..2 and rows 3..9 lie on the canvas.
  EXPECT_EQ(p.Inverted(), 3 * 7);
}

TEST(Selection, SelectWholePictureResetsTheFlags) {
  Picture p;
  p.record.SetStartPos(1, 1);
  p.record.HistValid = true;
  p.record.HasSelection = true;
  p.record.SelectWholePicture(700, 300);
  EXPECT_EQ(p.record.SelLeft, 0);
  EXPECT_EQ(p.record.SelTop, 0);
  // The corners are inclusive here, so a width of 700 ends at 699.
  EXPECT_EQ(p.record.SelRight, 699);
  EXPECT_EQ(p.record.SelBottom, 299);
  EXPECT_FALSE(p.record.Dragging || p.record.HasSelection || p.record.HistValid);
}

TEST(RectangleCoverage, CoversTheLowerEdgesOnly) {
  EXPECT_EQ(RectangleCoverage(2, 1, 5, 4, 100, 100), (PixelRect{2, 1, 4, 3}));
  EXPECT_EQ(RectangleCoverage(5, 4, 2, 1, 100, 100), (PixelRect{2, 1, 4, 3}));
  EXPECT_FALSE(RectangleCoverage(3, 1, 3, 9, 100, 100));
  EXPECT_FALSE(RectangleCoverage(1, 3, 9, 3, 100, 100));
  // Clipped to the 10 by 10 picture, the right edge becomes 9, while the bottom edge 3 still ends
  // at row 2.
  EXPECT_EQ(RectangleCoverage(-5, -5, 200, 3, 10, 10), (PixelRect{0, 0, 9, 2}));
  EXPECT_FALSE(RectangleCoverage(20, 20, 30, 30, 10, 10));
}

}  // namespace
}  // namespace vrn
