// What the frame adds for a desktop user: the shortcuts, the Window menu, the
// information dialog brought to the front, the status bar and the file named
// on the command line.
#include <QMdiArea>
#include <QStatusBar>
#include <filesystem>

#include "tests/gui/program_fixture.h"

namespace vrn::test {
namespace {

// Drives the program's main window through key clicks, menu actions and synthetic mouse events,
// then reads back labels, window state and the record kept by the scripted platform. A test
// usually writes a bitmap into its temporary directory, opens it, triggers a command and compares
// status texts or stacking order. Answers for the scripted dialogs have to be queued before the
// action that asks for them. One test goes below the menu and calls the segmentation directly, to
// reach results that the normal thresholds would not give.
class Frame : public ProgramTest {
 protected:
  // 20 x 10: columns 0..9 leaf, 10..19 paper, with a spread in each.
  static TestPicture Scene(int width = 20, int height = 10) {
    TestPicture p(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // d is 0 or 4 in a checkerboard, so red in the leaf half is 30 or 34 and in the paper half
        // 230 or 234. The largest sum is 234, so the cast to a byte loses nothing.
        const auto d = static_cast<uint8_t>((x + y) % 2 * 4);
        p.At(x, y) = x < width / 2 ? Rgb{uint8_t(30 + d), uint8_t(90 + d), uint8_t(20 + d)}
                                   : Rgb{uint8_t(230 + d), uint8_t(230 + d), uint8_t(225 + d)};
      }
    return p;
  }
  // Sends the key with Ctrl held to the main window. The window is activated first because Qt
  // matches a window shortcut only while its window is active.
  void Key(int key) {
    form1->activateWindow();
    QTest::keyClick(form1.get(), static_cast<Qt::Key>(key), Qt::ControlModifier);
  }
  // The field is the object name of a label below the main window. It has to exist, since the
  // search result is dereferenced directly.
  QString Status(const char* field) const { return form1->findChild<QLabel*>(field)->text(); }
};

TEST_F(Frame, ShortcutsOfTheCommands) {
  // Both sides are compared as key sequences, so the check does not depend on how a shortcut is
  // spelled as text.
  const std::pair<QAction*, const char*> shortcuts[] = {
      {form1->smOpen, "Ctrl+O"},     {form1->smEnd, "Ctrl+Q"},        {form1->smGetArea, "Ctrl+G"},
      {form1->smFindEdge, "Ctrl+E"}, {form1->TotalArea, "Ctrl+T"},    {form1->smViewOriginal, "Ctrl+R"},
      {form1->smSaveHistory, "Ctrl+S"},
  };
  for (const auto& [action, keys] : shortcuts) EXPECT_EQ(action->shortcut(), QKeySequence(keys)) << keys;
}

TEST_F(Frame, KeysRunTheCommands) {
  // The window has to be shown and its pending events handled before the first key, or the
  // shortcuts would have no active window to act on.
  form1->show();
  QCoreApplication::processEvents();
  const std::string path = Bitmap("scene.bmp", Scene());
  platform.openAnswers.push_back(QString::fromStdString(path));
  Key(Qt::Key_O);
  EXPECT_EQ(form1->FileName, QString::fromStdString(path));
  Key(Qt::Key_G);
  EXPECT_EQ(platform.Messages(), std::vector<QString>{"Segmentation finished !"});
  EXPECT_EQ(form3->HistoryRow, 2);
  // Ctrl+S saves the history although the Results page is shown.
  ASSERT_EQ(form3->TabbedNotebook1->currentIndex(), 0);
  const std::string saved = dir.File("history.txt");
  platform.saveAnswers.push_back(QString::fromStdString(saved));
  Key(Qt::Key_S);
  const std::vector<uint8_t> bytes = ReadBytes(saved);
  const std::string text(bytes.begin(), bytes.end());
  // One line feed is the one found in front of row 1 by the next check, which leaves exactly one
  // more in the file.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_NE(text.find("\r\n1:SCENE.BMP, 100,"), std::string::npos) << text;
  Key(Qt::Key_T);
  EXPECT_EQ(form3->HistoryRow, 3);
  // Answers the quit question with no, which is why the window must still be visible afterwards.
  platform.questionAnswers.push_back(false);
  Key(Qt::Key_Q);
  EXPECT_EQ(platform.shown.back().text, "Quit VRN ?");
  EXPECT_TRUE(form1->isVisible());
}

TEST_F(Frame, GetAreaBringsTheDialogToTheFront) {
  Open(Bitmap("scene.bmp", Scene()));
  for (QAction* command : {form1->smGetArea, form1->smFindEdge})
    for (const bool minimised : {true, false})
      for (const bool maximised : {true, false}) {
        SCOPED_TRACE(command->text().toStdString() + (minimised ? ", dialog minimised" : ", dialog behind") +
                     (maximised ? ", picture maximised" : ", picture overlapping"));
        if (minimised)
          form3->showMinimized();
        else
          form3->showNormal();
        if (maximised)
          picture->showMaximized();
        else
          picture->showNormal();
        // The picture is put over the dialog, activated and raised, so the dialog starts out
        // covered. The assertion on the stacking order, whose last entry is the topmost window,
        // makes sure that a pass comes from the command and not from the starting position.
        picture->move(form3->pos());
        form1->MdiArea->setActiveSubWindow(picture);
        picture->raise();
        ASSERT_EQ(form1->MdiArea->subWindowList(QMdiArea::StackingOrder).last(), picture);
        command->trigger();
        EXPECT_FALSE(form3->isMinimized());
        EXPECT_EQ(form1->MdiArea->activeSubWindow(), form3);
        EXPECT_EQ(form1->MdiArea->subWindowList(QMdiArea::StackingOrder).last(), form3);
      }
}

TEST_F(Frame, WindowMenu) {
  const QList<QAction*> fixed = form1->mmWindow->actions();
  ASSERT_GE(fixed.size(), 2);
  EXPECT_EQ(fixed[0], form1->smCascade);
  EXPECT_EQ(fixed[1], form1->smTile);
  EXPECT_EQ(form1->smCascade->text(), "&Cascade");
  EXPECT_EQ(form1->smTile->text(), "&Tile");

  Open(Bitmap("scene.bmp", Scene()));
  for (int round = 0; round < 2; ++round) {  // the list is rebuilt, not added to
    // Emitting the signal stands in for the user opening the menu. Five items are two fixed ones,
    // a separator and two windows; a list that was appended to would be longer in the second
    // round.
    emit form1->mmWindow->aboutToShow();
    const QList<QAction*> items = form1->mmWindow->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), "&1 Information Dialog");
    EXPECT_EQ(items[4]->text(), "&2 SCENE.BMP");
  }
  ASSERT_TRUE(form3->isMinimized());
  form1->mmWindow->actions()[3]->trigger();
  EXPECT_FALSE(form3->isMinimized());
  EXPECT_EQ(form1->MdiArea->activeSubWindow(), form3);
  // The check marks are read after another rebuild, because the active window changed since the
  // last one.
  emit form1->mmWindow->aboutToShow();
  EXPECT_TRUE(form1->mmWindow->actions()[3]->isChecked());
  EXPECT_FALSE(form1->mmWindow->actions()[4]->isChecked());

  picture->showMinimized();
  form1->mmWindow->actions()[4]->trigger();
  EXPECT_FALSE(picture->isMinimized());
  EXPECT_EQ(form1->MdiArea->activeSubWindow(), picture);
  form1->smTile->trigger();
  form1->smCascade->trigger();
  EXPECT_TRUE(platform.shown.empty());
}

TEST_F(Frame, StatusBarShowsThePointerAndTheSelection) {
  EXPECT_EQ(form1->statusBar(), form1->StatusBar1);
  EXPECT_EQ(Status("SelectionStatus"), "region 0,0,209,172");
  // Region corners are inclusive, so a 12 x 10 picture gives 11,9 as its far corner.
  Open(Bitmap("scene.bmp", Scene(12, 10)));
  EXPECT_EQ(Status("SelectionStatus"), "region 0,0,11,9");
  MoveTo(3, 4);
  EXPECT_EQ(Status("PointerStatus"), "pointer 3,4");
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(picture->Image1, &leave);
  EXPECT_EQ(Status("PointerStatus"), "");

  const char* none = "the selection covers no pixel: drag from its top-left corner";
  struct Case {
    int x0, y0, x1, y1;
    const char* status;
  };
  // A drag counts only when it runs right and down and meets the picture. Ends beyond the picture
  // are clipped: 300 becomes 11, the last column, and a start at -3,-4 becomes 0,0. A click, a
  // drag going left or up, and one wholly outside share the same text.
  const Case cases[] = {
      {2, 3, 6, 8, "region 2,3,6,8"},  {8, 7, 3, 2, none},   {5, 5, 5, 5, none}, {6, 2, 2, 8, none},
      {5, 5, -5, 40, none},            {1, 1, 300, 2, "region 1,1,11,2"}, {-3, -4, 4, 3, "region 0,0,4,3"},
      {20, 20, 30, 30, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0) + " to " + std::to_string(c.x1) + "," +
                 std::to_string(c.y1));
    Press(c.x0, c.y0);
    // A plain click sends no move event between press and release.
    if (c.x1 != c.x0 || c.y1 != c.y0) MoveTo(c.x1, c.y1);
    Release(c.x1, c.y1);
    EXPECT_EQ(Status("SelectionStatus"), c.status);
  }
  // A drag outside the picture shows no pointer coordinates.
  Press(2, 2);
  MoveTo(-1, 5);
  EXPECT_EQ(Status("PointerStatus"), "");
  Release(-1, 5);
  form1->smViewOriginal->trigger();
  EXPECT_EQ(Status("SelectionStatus"), "region 0,0,11,9");
}

TEST_F(Frame, StatusBarSaysWhyAnAnalysisGaveNoResult) {
  const std::string wide = Bitmap("wide.bmp", Scene(1920, 4));
  const std::string truncated = Bitmap("short.bmp", Scene());
  // A row is 20 pixels of 3 bytes, 60 in all and already a multiple of 4. After the 54 header
  // bytes, 5 of the 10 rows remain.
  std::filesystem::resize_file(truncated, 54 + 60 * 5);
  const std::string good = Bitmap("good.bmp", Scene());
  const std::pair<std::string, const char*> cases[] = {
      {wide, "rows longer than the row buffer (width 1920, more than the 1502 pixels a row holds)"},
      {truncated, "the file ends before its last row"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    for (QAction* command : {form1->smGetArea, form1->smFindEdge}) {
      // A successful run comes first, so the refusal is tested with earlier results present: 10
      // leaf columns by 10 rows give the 100 pixels. Its message is cleared before the refused
      // run, or the check for silence would see it.
      Open(good);
      command->trigger();
      ASSERT_EQ(form3->Label2->text(), "100 pixels");
      Open(path);
      platform.shown.clear();
      command->trigger();
      EXPECT_TRUE(platform.shown.empty());  // the refusal stays silent
      EXPECT_EQ(Status("ReasonStatus"), reason);
      Open(good);
      command->trigger();
      EXPECT_EQ(Status("ReasonStatus"), "");
    }
  }
  Open(truncated);
  form1->TotalArea->trigger();
  EXPECT_EQ(Status("ReasonStatus"), "the file ends before its last row");
  Open(good);
  EXPECT_EQ(Status("ReasonStatus"), "");  // a new picture clears it
  // The drag starts and ends beyond the 20 x 10 picture, leaving a selection without pixels.
  Press(30, 30);
  MoveTo(40, 40);
  Release(40, 40);
  form1->TotalArea->trigger();
  EXPECT_EQ(Status("ReasonStatus"), "the selection covers no pixel of the picture");
}

TEST_F(Frame, TheRefusalsWordsComeFromThePassThatGaveNoResult) {
  const std::string good = Bitmap("good.bmp", Scene());
  // With a method number outside the three, the threshold stays where it is
  // set, so each class can be left empty.
  struct Case {
    uint8_t threshold;
    PassRegion region;
    const char* reason;
  };
  // Channel values in the scene run from 20 to 234, so threshold 255 takes every pixel as leaf and
  // 0 takes none. The third region has its right edge 4 left of its left edge 5 and so holds no
  // pixel, whatever the threshold.
  const Case cases[] = {{255, {0, 0, 19, 9}, "every pixel of the selection is leaf"},
                        {0, {0, 0, 19, 9}, "no pixel of the selection is leaf"},
                        {128, {5, 0, 4, 9}, "the selection covers no pixel of the picture"}};
  picture->Method = 7;
  for (const Case& c : cases) {
    picture->Threshold = c.threshold;
    picture->SelectRegion(c.region);
    ASSERT_FALSE(picture->Segment(good));
    EXPECT_EQ(picture->PassProblem().reason, Reason::kClassEmpty);
    EXPECT_EQ(picture->PassProblem().Text(), c.reason);
  }
  // Puts a real method back before the file refusals are tried.
  picture->Method = kMethodIntermean;
  // Refusals of the file in the engine's one wording of each reason, without opening it again.
  EXPECT_FALSE(picture->Segment(dir.File("missing.bmp")));
  EXPECT_EQ(picture->PassProblem().Text(), "cannot be opened: No such file or directory");
  BitmapOptions eightBit;
  eightBit.bitCount = 8;
  const std::string grey = Bitmap("grey.bmp", Scene(), eightBit);
  EXPECT_FALSE(picture->Segment(grey));
  // The file is deleted between the pass and the request for the text, so the wording can only
  // come from what the pass recorded.
  std::filesystem::remove(grey);
  EXPECT_EQ(picture->PassProblem().Text(), "not a 24- or 32-bit bitmap (8 bits per pixel)");
  BitmapOptions offsetInHeaders;
  offsetInHeaders.bitCount = 32;
  // Offset 20 would place the pixel data inside the 54 bytes of headers. The 32-bit depth is an
  // accepted one, so the refusal is about the offset.
  offsetInHeaders.dataOffsetField = 20;
  EXPECT_FALSE(picture->Segment(Bitmap("offset.bmp", Scene(), offsetInHeaders)));
  EXPECT_EQ(picture->PassProblem().Text(), "invalid bitmap header (pixel data offset 20)");
}

TEST_F(Frame, FileNamedOnTheCommandLineOpensAsOpenWould) {
  // The list is laid out like argv, with the program name first. With nothing after it, no file is
  // opened.
  form1->OpenAtStartUp({"vrn"});
  EXPECT_TRUE(form1->FileName.isEmpty());
  const std::string path = Bitmap("scan.bmp", Scene());
  form1->OpenAtStartUp({"vrn", QString::fromStdString(path)});
  EXPECT_EQ(form1->FileName, QString::fromStdString(path));
  EXPECT_EQ(picture->windowTitle(), "SCAN.BMP");
  EXPECT_EQ(picture->Image1->Picture().size(), QSize(20, 10));
  // The file was opened without asking the open dialog.
  EXPECT_TRUE(platform.openRequests.empty());

  const std::string missing = dir.File("missing.bmp");
  form1->OpenAtStartUp({"vrn", QString::fromStdString(missing)});
  ASSERT_EQ(platform.Errors().size(), 1u);
  EXPECT_TRUE(platform.Errors()[0].contains(QString::fromStdString(missing)));
  // A failed open leaves the earlier file name in place.
  EXPECT_EQ(form1->FileName, QString::fromStdString(path));
}

// The information dialog comes to the front whole inside the frame, after
// the picture window was maximised and another picture opened too.
TEST_F(Frame, InformationDialogStaysWholeInsideTheFrame) {
  form1->resize(1000, 700);
  picture->showMaximized();
  Open(Bitmap("first.bmp", LeafScene(300, 200, 1)));
  form1->smGetArea->trigger();
  Open(Bitmap("second.bmp", LeafScene(900, 600, 2)));
  form1->smGetArea->trigger();
  // A subwindow's geometry is relative to the viewport of the MDI area, so the two rectangles can
  // be compared directly. The check fails if any edge of the dialog lies outside.
  const QRect room = form1->MdiArea->viewport()->rect();
  EXPECT_TRUE(room.contains(form3->geometry())) << form3->x() << "," << form3->y();
}

}  // namespace
}  // namespace vrn::test
