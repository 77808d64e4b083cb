// Start-up state of the three windows, the menu and its commands of the
// File and By(Color) menus.
#include <sys/stat.h>

#include <QMdiArea>
#include <filesystem>
#include <QMenuBar>

#include "tests/gui/program_fixture.h"

namespace vrn::test {
namespace {

using StartUp = ProgramTest;

// The next widget after `from` in the tab order that takes the focus by Tab.
QWidget* NextTabStop(QWidget* from) {
  // The focus chain is a ring, so the walk ends when it comes back to `from`, and nullptr then
  // means nothing else takes Tab. Descendants of `from` are passed over because a composite widget
  // such as a table has inner widgets in the same chain; stopping at one of them would not count
  // as leaving the table.
  for (QWidget* w = from->nextInFocusChain(); w != from; w = w->nextInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) && !from->isAncestorOf(w)) return w;
  return nullptr;
}

TEST_F(StartUp, WindowsCaptionsAndOrder) {
  EXPECT_EQ(QCoreApplication::applicationName(), "VRN");
  EXPECT_EQ(form1->windowTitle(), "Chlorometer for Windows");
  EXPECT_EQ(form1->objectName(), "Form1");
  EXPECT_TRUE(form1->isMaximized());
  // Creation order is fixed, while stacking or activation order would change with focus. The
  // checks by index below therefore also pin that form3 is created before picture.
  const auto children = form1->MdiArea->subWindowList(QMdiArea::CreationOrder);
  // A fatal check, since the next lines index the list and would read past its end if a window
  // were absent.
  ASSERT_EQ(children.size(), 2);
  EXPECT_EQ(children[0], form3);
  EXPECT_EQ(children[1], picture);
  EXPECT_EQ(form3->windowTitle(), "Information Dialog");
  EXPECT_TRUE(form3->isMinimized());
  // Measures the widget inside the subwindow, so the frame and title bar of the window do not
  // enter into the size.
  EXPECT_EQ(form3->widget()->size(), QSize(579, 421));
  EXPECT_EQ(picture->windowTitle(), "LeafPicture");
  EXPECT_FALSE(picture->isMinimized());
  EXPECT_TRUE(form1->FileName.isEmpty());
}

TEST_F(StartUp, MenuCaptionsAndCheckMarks) {
  struct Item {
    const char* name;
    const char* caption;
    bool checkable, checked;
  };
  // The names are Qt object names, and the captions include the ampersand that marks the shortcut
  // letter. Blue starts checked, which has to agree with the Channel value of 3 tested in
  // RecordDefaultsAndBlankPicture; changing one default means changing the other.
  const Item items[] = {
      {"smOpen", "&Open", false, false},        {"smEnd", "End", false, false},
      {"smRed", "Red", true, false},            {"smGreen", "Gr&een", true, false},
      {"smBlue", "Blue", true, true},           {"smGetArea", "&Get Area", false, false},
      {"smFindEdge", "&Find Edge", false, false}, {"smViewOriginal", "&Original Picture", false, false},
      {"smDiscriminant", "Discriminant", true, false}, {"smIntermean", "Intermean", true, true},
      {"smMinimumErr", "MinimumErr", true, false},     {"TotalArea", "TotalArea", false, false},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.name);
    auto* action = form1->findChild<QAction*>(item.name);
    // A failed ASSERT leaves the whole test, not just this pass, so a null action is not
    // dereferenced and the remaining items go unchecked.
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), item.caption);
    EXPECT_EQ(action->isCheckable(), item.checkable);
    EXPECT_EQ(action->isChecked(), item.checked);
  }
  const std::pair<const char*, const char*> menus[] = {
      {"mmFile", "&File"}, {"mmColor", "&By(Color)"}, {"mmAnalysis", "Area Detection"}, {"Threshold1", "Thresholding"}};
  for (const auto& [name, title] : menus) {
    auto* menu = form1->findChild<QMenu*>(name);
    ASSERT_NE(menu, nullptr) << name;
    EXPECT_EQ(menu->title(), title);
  }
  // Comparing menu pointers by position pins the order of the bar as well as its contents; a menu
  // inserted in the middle shifts the later indexes.
  const auto bar = form1->menuBar()->actions();
  ASSERT_EQ(bar.size(), 5);
  EXPECT_EQ(bar[0]->menu(), form1->mmFile);
  EXPECT_EQ(bar[1]->menu(), form1->mmColor);
  EXPECT_EQ(bar[2]->menu(), form1->mmAnalysis);
  EXPECT_EQ(bar[3]->menu(), form1->mmView);
  EXPECT_EQ(bar[4]->menu(), form1->mmWindow);
  // List equality covers the order and the count, so adding a threshold method to this submenu
  // needs a change here too.
  EXPECT_EQ(form1->Threshold1->actions(),
            (QList<QAction*>{form1->smDiscriminant, form1->smIntermean, form1->smMinimumErr}));
}

TEST_F(StartUp, RecordDefaultsAndBlankPicture) {
  EXPECT_EQ(picture->Image1->Picture().size(), QSize(210, 173));
  EXPECT_EQ(Shown(0, 0), (Rgb{255, 255, 255}));
  // The far corner of a 210 by 173 picture: coordinates start at 0, so the last pixel is (210 - 1,
  // 173 - 1).
  EXPECT_EQ(Shown(209, 172), (Rgb{255, 255, 255}));
  EXPECT_EQ(picture->SelLeft, 0);
  EXPECT_EQ(picture->SelTop, 0);
  // Selection bounds are inclusive. With nothing chosen yet they span the whole blank picture, 0
  // to 209 across and 0 to 172 down.
  EXPECT_EQ(picture->SelRight, 209);
  EXPECT_EQ(picture->SelBottom, 172);
  EXPECT_EQ(picture->Channel, 3);
  EXPECT_EQ(picture->Method, 1);
  EXPECT_FALSE(picture->FillMode);
  EXPECT_EQ(picture->ScanDpi, 100.0);
}

TEST_F(StartUp, DialogTablesTitled) {
  // Cell takes the column first and the row second: with 5 columns and 4 rows, Cell(4, 0) is the
  // last heading and Cell(0, 3) the last row label.
  const auto* grid1 = form3->StringGrid1;
  EXPECT_EQ(grid1->ColCount(), 5);
  EXPECT_EQ(grid1->RowCount(), 4);
  EXPECT_EQ(grid1->Cell(0, 0), "");
  EXPECT_EQ(grid1->Cell(1, 0), "Average");
  EXPECT_EQ(grid1->Cell(2, 0), "SD");
  EXPECT_EQ(grid1->Cell(3, 0), "Average");
  EXPECT_EQ(grid1->Cell(4, 0), "SD");
  EXPECT_EQ(grid1->Cell(0, 1), "Red");
  EXPECT_EQ(grid1->Cell(0, 2), "Green");
  EXPECT_EQ(grid1->Cell(0, 3), "Blue");
  EXPECT_EQ(grid1->ColWidth(1), 50);

  const auto* grid2 = form3->StringGrid2;
  EXPECT_EQ(grid2->ColCount(), 10);
  EXPECT_EQ(grid2->RowCount(), 21);
  EXPECT_EQ(grid2->ColWidth(0), 75);
  EXPECT_EQ(grid2->ColWidth(1), 50);
  const char* titles[] = {"Files", "dpi", "LA", "Color", "R (avg)", "R (non)", "G (avg)", "G (non)", "B (avg)", "B (non)"};
  for (int c = 0; c < 10; ++c) EXPECT_EQ(grid2->Cell(c, 0), titles[c]);
  // Row 0 holds the titles, so 1 is the first row below them.
  EXPECT_EQ(form3->HistoryRow, 1);
  EXPECT_EQ(form3->Edit1->text(), "0");
  EXPECT_EQ(form3->TabbedNotebook1->count(), 2);
  EXPECT_EQ(form3->TabbedNotebook1->tabText(0), "Results");
  EXPECT_EQ(form3->TabbedNotebook1->tabText(1), "History");
  EXPECT_EQ(form3->TabbedNotebook1->currentIndex(), 0);
}

TEST_F(StartUp, ControlsNamedAndPlaced) {
  struct Control {
    const char* name;
    QRect geometry;
  };
  // The rectangles are x, y, width and height, relative to the parent of the control. Coordinates
  // can be compared only between controls that share a parent, which is why SaveButton and Label8
  // may have rectangles that overlap.
  const Control controls[] = {
      {"Label7", {16, 16, 50, 17}},    {"Edit1", {16, 32, 50, 17}},      {"Label8", {72, 16, 137, 17}},
      {"Label9", {72, 32, 137, 17}},   {"Label16", {216, 16, 57, 17}},   {"Label17", {216, 32, 57, 17}},
      {"Label3", {72, 64, 97, 13}},    {"Label1", {176, 64, 97, 13}},    {"Label2", {72, 80, 97, 13}},
      {"Label4", {176, 80, 97, 13}},   {"StringGrid1", {16, 96, 265, 97}}, {"Label5", {408, 24, 50, 16}},
      {"Image1", {304, 40, 256, 150}}, {"Label14", {128, 208, 50, 16}}, {"Image2", {24, 224, 256, 150}},
      {"Label12", {416, 208, 50, 16}}, {"Image3", {304, 224, 256, 150}}, {"ClrButton", {8, 24, 113, 25}},
      {"SaveButton", {136, 24, 105, 25}}, {"ClrNowButton", {256, 24, 97, 25}},
      {"StringGrid2", {8, 56, 553, 321}},
  };
  for (const Control& control : controls) {
    auto* widget = form3->findChild<QWidget*>(control.name);
    ASSERT_NE(widget, nullptr) << control.name;
    EXPECT_EQ(widget->geometry(), control.geometry) << control.name;
  }
  EXPECT_EQ(form3->Label7->text(), "Scan dpi");
  EXPECT_EQ(form3->Label8->text(), "Leaf area");
  EXPECT_EQ(form3->Label16->text(), "Threshold");
  EXPECT_EQ(form3->Label3->text(), "Leaf");
  EXPECT_EQ(form3->Label1->text(), "Non Leaf");
  EXPECT_EQ(form3->Label5->text(), "Red");
  EXPECT_EQ(form3->Label14->text(), "Green");
  EXPECT_EQ(form3->Label12->text(), "Blue");
  EXPECT_EQ(form3->ClrButton->text(), "Clear");
  EXPECT_EQ(form3->SaveButton->text(), "Save");
  EXPECT_EQ(form3->ClrNowButton->text(), "Clear Line");
  EXPECT_EQ(NextTabStop(form3->Edit1), form3->StringGrid1);
  // Leaving a table depends on NextTabStop skipping the inner widgets of its starting point.
  EXPECT_EQ(NextTabStop(form3->StringGrid2), form3->ClrButton);
  EXPECT_EQ(NextTabStop(form3->ClrButton), form3->SaveButton);
  EXPECT_EQ(NextTabStop(form3->SaveButton), form3->ClrNowButton);
}

TEST_F(StartUp, ClosingAChildOnlyMinimisesIt) {
  picture->close();
  EXPECT_TRUE(picture->isMinimized());
  // The dialog starts minimised, so it has to be restored first; otherwise the check after close()
  // would hold even if closing did nothing.
  form3->ShowNormalCentred();
  form3->close();
  EXPECT_TRUE(form3->isMinimized());
  // Both subwindows must still belong to the area: closing hides neither of them for good, and the
  // pointers form3 and picture stay usable.
  EXPECT_EQ(form1->MdiArea->subWindowList().size(), 2);
}

TEST_F(StartUp, ColourItemsMoveTheirCheckMark) {
  form1->smRed->trigger();
  EXPECT_EQ(picture->Channel, 1);
  EXPECT_TRUE(form1->smRed->isChecked());
  EXPECT_FALSE(form1->smBlue->isChecked());
  // Triggering a lone checkable QAction normally toggles it, so a second trigger would clear the
  // mark. The items have to act as a group in which one colour stays chosen.
  form1->smRed->trigger();  // already checked: nothing changes
  EXPECT_EQ(picture->Channel, 1);
  EXPECT_TRUE(form1->smRed->isChecked());
  form1->smGreen->trigger();
  EXPECT_EQ(picture->Channel, 2);
  form1->smBlue->trigger();
  EXPECT_EQ(picture->Channel, 3);
  EXPECT_TRUE(form1->smBlue->isChecked());
  EXPECT_FALSE(form1->smRed->isChecked());
  EXPECT_FALSE(form1->smGreen->isChecked());
  EXPECT_TRUE(platform.shown.empty());
}

TEST_F(StartUp, ColourChangeKeepsHistogramValid) {
  // Set by hand, because no histogram is computed in this test; the flag must be true beforehand
  // for a reset by the colour command to be visible.
  picture->HistValid = true;
  form1->smRed->trigger();
  EXPECT_TRUE(picture->HistValid);
}

TEST_F(StartUp, EndAsksAndCancelKeepsRunning) {
  // The answer is queued before the trigger because the question is asked, and answered from this
  // queue, while the command runs. False stands for Cancel, true for going ahead.
  platform.questionAnswers.push_back(false);
  form1->smEnd->trigger();
  ASSERT_EQ(platform.shown.size(), 1u);
  EXPECT_EQ(platform.shown[0].kind, ScriptedPlatform::Shown::kQuestion);
  EXPECT_EQ(platform.shown[0].caption, "Quit");
  EXPECT_EQ(platform.shown[0].text, "Quit VRN ?");
  EXPECT_TRUE(form1->isVisible());

  platform.questionAnswers.push_back(true);
  form1->smEnd->trigger();
  EXPECT_FALSE(form1->isVisible());
}

// ---- Open and Original Picture ----

class OpenTest : public ProgramTest {
 protected:
  // The single odd pixel lets the tests tell real contents from a plain fill, and its three
  // unequal components expose swapped colour channels. The 7 by 5 size gives inclusive bounds of 6
  // and 4 after loading.
  TestPicture Small() {
    TestPicture p(7, 5, {10, 20, 30});
    p.At(1, 2) = {200, 100, 50};
    return p;
  }
};

TEST_F(OpenTest, AcceptedExtensionsLoadAndCaptionInCapitals) {
  // Matching ignores case, looks at the last extension and also accepts "Bmpx", so it is not a
  // plain comparison with "bmp".
  const char* names[] = {"leaf.bmp", "LEAF.BMP", "Leaf.Bmpx", "leaf.bmp.BMP"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string path = Bitmap(name, Small());
    // Puts a picture of another size in place before the load. Without it, the 7 by 5 picture left
    // by the previous pass would satisfy the checks even if this name were refused.
    picture->Image1->SetPicture(QImage(3, 3, QImage::Format_RGB32));
    Open(path);
    EXPECT_EQ(form1->FileName, QString::fromStdString(path));
    EXPECT_EQ(picture->Image1->Picture().size(), QSize(7, 5));
    EXPECT_EQ(Shown(1, 2), (Rgb{200, 100, 50}));
    EXPECT_EQ(Shown(0, 0), (Rgb{10, 20, 30}));
    EXPECT_EQ(picture->windowTitle(), QString(name).toUpper());
    EXPECT_EQ(picture->SelRight, 6);
    EXPECT_EQ(picture->SelBottom, 4);
  }
  ASSERT_FALSE(platform.openRequests.empty());
  EXPECT_EQ(platform.openRequests[0].description, "bmp");
  EXPECT_EQ(platform.openRequests[0].pattern, "*.BMP");
  EXPECT_TRUE(platform.shown.empty());
}

TEST_F(OpenTest, OtherExtensionSetsFileNameOnly) {
  const std::string bmp = Bitmap("first.bmp", Small());
  Open(bmp);
  // These are 3 by 3 pictures, so if either were loaded by mistake the size would no longer be 7
  // by 5.
  const std::string text = Bitmap("notes.TXT", TestPicture(3, 3));
  const std::string bare = Bitmap("noextension", TestPicture(3, 3));
  for (const std::string& path : {text, bare}) {
    Open(path);
    // The name changes while the picture and its caption stay with first.bmp, so after such an
    // Open FileName does not tell which picture is on show.
    EXPECT_EQ(form1->FileName, QString::fromStdString(path));
    EXPECT_EQ(picture->Image1->Picture().size(), QSize(7, 5));
    EXPECT_EQ(picture->windowTitle(), "FIRST.BMP");
  }
  EXPECT_TRUE(platform.shown.empty());
  // Original Picture then does nothing either.
  picture->InvertRectangle(0, 0, 2, 2);
  // The inverted rectangle serves as a marker: a reload would bring (0, 0) back to {10, 20, 30}.
  // FileName is now the path without an extension, which the command must leave alone.
  form1->smViewOriginal->trigger();
  EXPECT_EQ(Shown(0, 0), Inverse({10, 20, 30}));
}

TEST_F(OpenTest, CancelChangesNothing) {
  const std::string bmp = Bitmap("first.bmp", Small());
  Open(bmp);
  platform.openAnswers.push_back(std::nullopt);
  form1->smOpen->trigger();
  EXPECT_EQ(form1->FileName, QString::fromStdString(bmp));
  EXPECT_EQ(picture->windowTitle(), "FIRST.BMP");
}

TEST_F(OpenTest, PictureThatCannotBeShownKeepsThePreviousOne) {
  const std::string good = Bitmap("good.bmp", Small());
  Open(good);
  // Makes a selection from (1, 1) to (3, 3) through the three steps of a drag. It covers the odd
  // pixel at (1, 2), which therefore shows inverted, and its right bound of 3 differs from the 6
  // that selecting the whole picture would give.
  picture->SetStartPos(1, 1);
  picture->ViewArea(3, 3);
  picture->SetEndPos();
  const std::string broken = dir.File("broken.bmp");
  // The file begins with the letters BM but ends after five bytes, so it can be opened and fails
  // only when its contents are decoded.
  WriteBytes(broken, {'B', 'M', 1, 2, 3});
  const std::string missing = dir.File("missing.bmp");
  // Neither a FIFO nor a device is read: the box comes at once, with no wait for a writer.
  const std::string fifo = dir.File("x.bmp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = dir.File("zero.bmp");
  // Reading /dev/zero would not come to an end. The name is a link with an accepted extension, so
  // the kind of file must be judged by the target of the link.
  std::filesystem::create_symlink("/dev/zero", device);
  const std::string folder = dir.File("folder.bmp");
  std::filesystem::create_directory(folder);
  const std::pair<std::string, const char*> cases[] = {{broken, ""},
                                                       {missing, "No such file or directory"},
                                                       {fifo, "Not a regular file"},
                                                       {device, "Not a regular file"},
                                                       {folder, "Is a directory"}};
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    // Cleared on each pass so that exactly one box can be demanded and shown[0] belongs to the
    // current path.
    platform.shown.clear();
    Open(path);
    ASSERT_EQ(platform.Errors().size(), 1u);
    EXPECT_EQ(platform.shown[0].caption, "VRN");
    EXPECT_TRUE(platform.Errors()[0].contains(QString::fromStdString(path))) << platform.Errors()[0].toStdString();
    EXPECT_TRUE(platform.Errors()[0].contains(reason)) << platform.Errors()[0].toStdString();
    // A failed load keeps the old name, unlike a file with another extension, which replaces it.
    EXPECT_EQ(form1->FileName, QString::fromStdString(good));
    EXPECT_EQ(picture->windowTitle(), "GOOD.BMP");
    EXPECT_EQ(Shown(1, 2), Inverse({200, 100, 50}));  // the picture with its band
    EXPECT_TRUE(picture->HasSelection);                // FitToPicture did not run
    EXPECT_EQ(picture->SelRight, 3);
  }
}

TEST_F(OpenTest, OriginalPictureReloadsAndSelectsAll) {
  form1->smViewOriginal->trigger();  // before any Open: nothing
  EXPECT_EQ(picture->Image1->Picture().size(), QSize(210, 173));
  EXPECT_TRUE(platform.shown.empty());

  Open(Bitmap("leaf.bmp", Small()));
  Drag(0, 0, 3, 3);
  EXPECT_EQ(Shown(1, 1), Inverse({10, 20, 30}));
  // A caption that no load would produce, so it shows whether Original Picture rewrites the title
  // as Open does.
  picture->setWindowTitle("kept");
  form1->smViewOriginal->trigger();
  EXPECT_EQ(Shown(1, 1), (Rgb{10, 20, 30}));
  EXPECT_FALSE(picture->HasSelection);
  EXPECT_EQ(picture->SelRight, 6);
  EXPECT_EQ(picture->windowTitle(), "kept");
  // The pen of the reloaded picture: a new drag inverts once more, as before.
  Drag(0, 0, 2, 2);
  // Inverting twice would restore {10, 20, 30}, so this value shows that the drag inverted the
  // pixel an odd number of times.
  EXPECT_EQ(Shown(1, 1), Inverse({10, 20, 30}));
}

TEST_F(OpenTest, OpenKeepsSettingsAndResults) {
  // Channel 1 and 300 dpi differ from the start-up values of 3 and 100, so a reset during Open
  // would be noticed.
  form1->smRed->trigger();
  picture->LeafCount = 12;
  picture->ScanDpi = 300;
  Open(Bitmap("leaf.bmp", Small()));
  EXPECT_EQ(picture->Channel, 1);
  EXPECT_EQ(picture->LeafCount, 12);
  EXPECT_EQ(picture->ScanDpi, 300);
}

}  // namespace
}  // namespace vrn::test

namespace vrn::test {
namespace {

TEST_F(StartUp, CloseBoxEndsWithoutTheQuestion) {
  // No answer is queued here: closing the window directly must bypass the question that the End
  // command asks.
  form1->close();
  EXPECT_FALSE(form1->isVisible());
  EXPECT_TRUE(platform.shown.empty());
}

TEST_F(StartUp, ResolutionTextNotSelectedOnFocus) {
  form3->Edit1->setText("300");
  // A line edit normally selects all its text when focus arrives by Tab. The event is sent
  // directly with that reason, so the test does not depend on the window really being active.
  QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
  QCoreApplication::sendEvent(form3->Edit1, &focus);
  EXPECT_FALSE(form3->Edit1->hasSelectedText());
}

}  // namespace
}  // namespace vrn::test

namespace vrn::test {
namespace {

TEST_F(StartUp, DialogCentredWhenFirstRestored) {
  // The main window starts maximised, so it is given a normal size first. Events are then
  // processed so that the layout has settled before the viewport is measured.
  form1->resize(1000, 800);
  form1->showNormal();
  QCoreApplication::processEvents();
  form3->ShowNormalCentred();
  EXPECT_FALSE(form3->isMinimized());
  const QSize room = form1->MdiArea->viewport()->size();
  // Half of the spare room on each axis, in whole pixels: a 900 wide viewport and a 600 wide
  // dialog would give x = 150. A dialog larger than the room is placed at 0, which keeps its top
  // left corner in view.
  EXPECT_EQ(form3->pos(), QPoint(std::max(0, (room.width() - form3->width()) / 2),
                                 std::max(0, (room.height() - form3->height()) / 2)));
  // An off-centre position stands for a move by the user; minimising and restoring must bring the
  // dialog back there.
  form3->move(5, 5);
  form3->showMinimized();
  form3->ShowNormalCentred();  // only the first time
  EXPECT_EQ(form3->pos(), QPoint(5, 5));
}

}  // namespace
}  // namespace vrn::test
