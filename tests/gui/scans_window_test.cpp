// The scans window on folders of small fixtures: its tables, its settings
// as the batch command's request, a run stopped or closed while it measures,
// the exports byte for byte as vrn-measure writes them, and the preview.

#include <gtest/gtest.h>

#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>

#include "cli/batch.h"
#include "engine/leaves/leaf_mask.h"
#include "gui/scans/scans_window.h"
#include "gui/picture/leaf_picture.h"
#include "gui/shell/form1.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/picture_files.h"
#include "tests/support/scripted_platform.h"

namespace vrn::test {
namespace {

// Drives the scans window with real picture files written to temporary folders and compares what
// it shows and exports with the run's own results or with the batch command run in-process on the
// same folder. Opening a window starts a run at once, so most tests wait for it to end, change
// settings, measure again and wait again before they look at the tables. Dialog answers are queued
// on the scripted platform before the action that asks for them. The ScanPreview tests need no
// window: they call the decoding, marking, outline, histogram and zoom code directly with
// hand-worked pixel counts.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two square leaves and a one-pixel speck on paper, each pixel a little
// off its colour (a threshold needs more than two values).
TestPicture TwoLeaves() {
  TestPicture picture(80, 40, {240, 240, 240});
  // The corners are inclusive: 4..27 is 24 pixels a side, 576 in all, and 44..71 is 28 a side, 784
  // in all. The tests below rely on these sizes. They also rely on the top rows, 0 for the speck,
  // 4 and 6 for the squares, which make the speck leaf 1 and the squares leaves 2 and 3.
  picture.Fill(4, 4, 27, 27, {30, 120, 30});
  picture.Fill(44, 6, 71, 33, {30, 120, 30});
  picture.Fill(36, 0, 36, 0, {30, 120, 30});
  // Only blue varies, by 0, 1 or 2: leaf pixels get 30 to 32 and paper 240 to 242, while red and
  // green keep a single value each. Pixel (5, 5) has 10 % 3 = 1 and so blue 31, a value the
  // preview tests check.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) picture.At(x, y).b = static_cast<uint8_t>(picture.At(x, y).b + (x + y) % 3);
  return picture;
}

// The window's action with the shortcut `keys`.
QAction* Shortcut(QWidget& window, const char* keys) {
  for (QAction* action : window.actions())
    if (action->shortcut() == QKeySequence(QString::fromLatin1(keys))) return action;
  ADD_FAILURE() << "no action for " << keys;
  return nullptr;
}

// Each test gets a fresh folder of five files, a to e, so a row number in the tables stands for a
// known file and row 4 is the one that fails. The helpers open a window on paths, wait for its
// run, and produce the command's output for comparison.
class ScansWindowTest : public ::testing::Test {
 protected:
  // A folder of every format the batch command reads, with a file it refuses.
  void SetUp() override {
    WriteBitmap(dir.Path() / "a.bmp", LeafScene(60, 40, 1));
    WriteTiff(dir.Path() / "b.tif", LeafScene(50, 30, 2), {.resolution = Resolution{200, 200, 2}});
    WritePng(dir.Path() / "c.png", LeafScene(40, 40, 3));
    WriteJpeg(dir.Path() / "d.jpg", LeafScene(48, 32, 4), {.quality = 95});
    // Five bytes that begin like a bitmap but end long before a header could: the file is found as
    // a bitmap and then fails to read, which gives the tests their failed row.
    WriteBytes(dir.Path() / "e.bmp", {'B', 'M', 1, 2, 3});
  }

  std::unique_ptr<ScansWindow> Open(const QStringList& paths) {
    auto window = std::make_unique<ScansWindow>(platform, paths);
    Finish(*window);
    return window;
  }
  // Waits for the run to end.
  void Finish(ScansWindow& window) {
    // A spy sees only signals sent after it is made, so waiting on a run that has already ended
    // would last the whole 20 seconds and fail. The assertion below returns from this helper only;
    // the calling test goes on with the failure recorded.
    if (!window.Run()->Running()) return;
    QSignalSpy finished(&window, &ScansWindow::RunFinished);
    ASSERT_TRUE(finished.wait(20000));
  }
  QString Folder() const { return QString::fromStdString(dir.Path().string()); }

  // What vrn-measure writes for `args`.
  std::string Command(std::vector<std::string> args) {
    // The output lies in the same folder that most tests measure, so it is removed once read and
    // later runs find the folder as it was.
    const std::string output = dir.File("command.out");
    args.insert(args.end(), {"--output", output});
    // Messages about refused files go to a temporary file that vanishes when closed, which keeps
    // them out of the test's own output.
    std::FILE* err = std::tmpfile();
    cli::RunCommand(args, stdout, err);
    std::fclose(err);
    const std::string text = ReadText(output);
    std::filesystem::remove(output);
    return text;
  }

  TempDir dir;
  ScriptedPlatform platform;
};

TEST_F(ScansWindowTest, FilesTableHoldsEveryFileWithItsResultOrReason) {
  const auto window = Open({Folder()});
  EXPECT_EQ(window->windowTitle(), "Scans (5 of 5)");
  const FilesTable& files = window->Files();
  ASSERT_EQ(files.rowCount(), 5);
  const auto cell = [&](int row, int column) { return files.data(files.index(row, column)); };
  EXPECT_EQ(cell(0, 0).toString(), "a.bmp");
  EXPECT_EQ(cell(3, 0).toString(), "d.jpg");
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(cell(row, 1).toString(), "ok");
    // The expected figures come from the run's stored result and not from constants, so this
    // checks that each column shows the right field, not that the measurement is correct.
    const MeasureResult& m = *window->Run()->Files()[row].result;
    EXPECT_EQ(cell(row, 2).toInt(), m.figures.threshold);
    EXPECT_EQ(cell(row, 3).toULongLong(), m.leaves.Count());
    EXPECT_GT(cell(row, 3).toInt(), 0);
    EXPECT_DOUBLE_EQ(cell(row, 5).toDouble(), m.LeafAreaMm2());
    // The resolution used is 100 for all four files, even for the TIFF that states 200, because
    // the default setting does not take the file's own.
    EXPECT_EQ(cell(row, 6).toInt(), 100);
  }
  // 3937 x 0.0254 is 99.9998 dots per inch, compared here as a whole number.
  EXPECT_EQ(cell(0, 7).toInt(), 100);  // the bitmap's header states 3937 pixels per metre
  EXPECT_EQ(cell(1, 7).toInt(), 200);
  // An invalid value, not 0, stands for a resolution the file does not state.
  EXPECT_FALSE(cell(2, 7).isValid());  // the PNG states none
  EXPECT_NE(cell(4, 1).toString(), "ok");
  EXPECT_FALSE(cell(4, 1).toString().isEmpty());
  EXPECT_TRUE(platform.shown.empty());  // a failed file shows no box
}

TEST_F(ScansWindowTest, LeavesTableIsTheTidyTablesLeafPartAndSorts) {
  const auto window = Open({Folder()});
  window->ShowFile(0);
  const LeavesTable& leaves = window->Leaves();
  const MeasureResult& m = *window->Run()->Files()[0].result;
  ASSERT_EQ(leaves.rowCount(), static_cast<int>(m.leaves.Count()));
  EXPECT_EQ(leaves.headerData(0, Qt::Horizontal).toString(), "leaf");
  // Leaf numbers start at 1 and table rows at 0, hence number - 1. Comparing number with the
  // "leaf" column also fixes the table's own order to the order of ForEach.
  m.leaves.ForEach([&](int number, const LeafShape& leaf) {
    EXPECT_EQ(leaves.Value(number - 1, "leaf").toInt(), number);
    EXPECT_EQ(leaves.Value(number - 1, "area_px").toLongLong(), leaf.areaPx);
    EXPECT_EQ(leaves.Value(number - 1, "bbox_right").toInt(), leaf.bbox[2]);
  });
  // Sorted by area, largest first, as the view's header sorts it.
  const int areaColumn = static_cast<int>(QStringList{"leaf", "area_px"}.indexOf("area_px"));
  window->LeavesView->sortByColumn(areaColumn, Qt::DescendingOrder);
  // Sorting is asked of the view, so the new order is read through the view's model and not from
  // the LeavesTable. Neighbours are compared with >= because two leaves may have the same area.
  const QAbstractItemModel* shown = window->LeavesView->model();
  for (int row = 1; row < shown->rowCount(); ++row)
    EXPECT_GE(shown->index(row - 1, areaColumn).data().toLongLong(), shown->index(row, areaColumn).data().toLongLong());
  // A file that failed has no leaves.
  window->ShowFile(4);
  EXPECT_EQ(leaves.rowCount(), 0);
}

TEST_F(ScansWindowTest, SettingsMakeTheRequestTheCommandMakes) {
  const auto window = Open({Folder()});
  MeasureRequest expected;
  // The window always lists leaves, which a default request does not ask for; this is the one
  // field set by hand before the two are compared.
  expected.leaves = true;
  const MeasureRequest defaults = window->Request();
  EXPECT_EQ(defaults.channel, expected.channel);
  EXPECT_EQ(defaults.method, expected.method);
  EXPECT_EQ(defaults.dpi, expected.dpi);
  EXPECT_FALSE(defaults.region);
  EXPECT_FALSE(defaults.filter.Active());
  EXPECT_TRUE(defaults.leaves);

  window->ChannelBox->setCurrentIndex(window->ChannelBox->findText("green"));
  window->MethodBox->setCurrentIndex(window->MethodBox->findText("discriminant"));
  // Taking the resolution from the file leaves request.dpi empty. That differs from the default,
  // where it holds a number.
  window->ResolutionBox->setCurrentIndex(window->ResolutionBox->findData(ScansWindow::kDpiFromFile));
  // The order is left, top, right, bottom, as the checks of left = 1 and bottom = 20 below show.
  window->RegionEdit->setText("1,2,30,20");
  window->MinAreaEdit->setText("0.5");
  window->MaxAreaEdit->setText("400");
  window->ExcludeEdgeBox->setChecked(true);
  const MeasureRequest chosen = window->Request();
  EXPECT_EQ(chosen.channel, kChannelGreen);
  EXPECT_EQ(chosen.method, kMethodDiscriminant);
  EXPECT_FALSE(chosen.dpi);
  ASSERT_TRUE(chosen.region);
  EXPECT_EQ(chosen.region->left, 1);
  EXPECT_EQ(chosen.region->bottom, 20);
  EXPECT_EQ(chosen.filter.minAreaMm2, 0.5);
  EXPECT_EQ(chosen.filter.maxAreaMm2, 400);
  EXPECT_TRUE(chosen.filter.excludeEdge);

  // Settings the command refuses measure nothing and say why.
  window->MinAreaEdit->setText("500");
  const ScanRun* before = window->Run();
  window->MeasureAgain();
  EXPECT_EQ(window->Run(), before);
  EXPECT_TRUE(window->StatusLine->text().contains("--min-area"));
}

// Each export, with the default settings and with others, is what vrn-measure
// writes for the same folder with the same options.
TEST_F(ScansWindowTest, ExportsAreTheBatchCommandsTables) {
  // Each case sets the window's boxes in one member and gives the same choice as command options
  // in the other. The two must be changed together, or the comparison fails for a reason that lies
  // in the test.
  struct Case {
    const char* what;
    std::function<void(ScansWindow&)> set;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases{
      {"defaults", [](ScansWindow&) {}, {}},
      {"filtered, from the file's dpi",
       [](ScansWindow& w) {
         w.ResolutionBox->setCurrentIndex(w.ResolutionBox->findData(ScansWindow::kDpiFromFile));
         w.MinAreaEdit->setText("0.2");
         w.ExcludeEdgeBox->setChecked(true);
       },
       {"--dpi", "file", "--min-area", "0.2", "--exclude-edge"}},
      {"red, minimum error, a region, 300 dpi",
       [](ScansWindow& w) {
         w.ChannelBox->setCurrentIndex(w.ChannelBox->findText("red"));
         w.MethodBox->setCurrentIndex(w.MethodBox->findText("minimumerr"));
         w.DpiBox->setValue(300);
         w.RegionEdit->setText("2,2,35,25");
       },
       {"--channel", "red", "--method", "minimumerr", "--dpi", "300", "--region", "2,2,35,25"}},
      {"a reference in every file's first leaf, samples by '.'",
       [](ScansWindow& w) {
         // One point serves every file, so (5, 10) has to fall on a leaf in each scene for the
         // files to measure. The case also sets a sample separator, which makes it the only one
         // that exports the samples table.
         w.ResolutionBox->setCurrentIndex(w.ResolutionBox->findData(ScansWindow::kDpiReference));
         w.ReferenceXBox->setValue(5);
         w.ReferenceYBox->setValue(10);
         w.ReferenceAreaEdit->setText("2.5");
         w.SampleSepEdit->setText(".");
       },
       {"--reference-at", "5,10", "--reference-area", "2.5", "--sample-sep", "."}},
  };
  const std::string folder = dir.Path().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto window = Open({Folder()});
    c.set(*window);
    // The run started by Open used the default settings. The ones just set need a run of their own
    // before anything is exported.
    window->MeasureAgain();
    Finish(*window);
    const struct {
      // Pairs each export with the options that make the command write the same table. The case's
      // own options are added to these further down.
      ScanTable table;
      std::vector<std::string> format;
    } tables[] = {{ScanTable::kLeaves, {"--leaves", "--format", "csv"}},
                  {ScanTable::kFiles, {"--format", "csv"}},
                  {ScanTable::kJsonLines, {"--leaves", "--format", "json"}},
                  {ScanTable::kSamples, {"--format", "samples"}}};
    // Without a separator no samples can be formed: the action is disabled, and a direct call to
    // ExportTo must return a reason and create no file. ExportTo returns an empty string on
    // success.
    const bool samples = !window->SampleSepEdit->text().isEmpty();
    EXPECT_EQ(window->ExportSamplesAction->isEnabled(), samples);
    for (const auto& t : tables) {
      if (t.table == ScanTable::kSamples && !samples) {
        EXPECT_FALSE(window->ExportTo(QString::fromStdString(dir.File("samples.csv")), t.table).isEmpty());
        EXPECT_FALSE(std::filesystem::exists(dir.File("samples.csv")));
        continue;
      }
      const std::string exported = dir.File("exported.txt");
      ASSERT_EQ(window->ExportTo(QString::fromStdString(exported), t.table), QString());
      std::vector<std::string> args = t.format;
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back(folder);
      const std::string expected = Command(args);
      // Guards against two empty texts passing as equal when the command has written nothing.
      EXPECT_FALSE(expected.empty());
      // Both texts were read in binary mode, so a difference in line endings alone fails here too.
      EXPECT_EQ(ReadText(exported), expected) << args[0] << " " << args[1];
      // Removed before the next table, so that each export has to create the file anew and the
      // measured folder holds only its fixtures again.
      std::filesystem::remove(exported);
    }
  }
}

// Scans named as LeafArea names them: the files table's Sample column and
// the samples table, a failed file counted in its sample.
TEST_F(ScansWindowTest, SamplesBySeparatorAreTheCommandsSamples) {
  // A folder of its own keeps the fixture's files a to e out of the samples, and lets the exported
  // table be written outside the folder being measured.
  TempDir scans;
  WriteBitmap(scans.Path() / "A1-01.bmp", LeafScene(60, 40, 5));
  WritePng(scans.Path() / "A1-02.png", LeafScene(40, 40, 6));
  WriteTiff(scans.Path() / "A2.tif", LeafScene(50, 30, 7));
  WriteBitmap(scans.Path() / "B_1.bmp", LeafScene(30, 30, 8));
  WriteBytes(scans.Path() / "B_2.bmp", {'B', 'M', 1});
  const auto window = Open({QString::fromStdString(scans.Path().string())});
  const FilesTable& files = window->Files();
  // Sample is expected to be the last column, so its index follows from the column count.
  const int sampleColumn = files.columnCount() - 1;
  EXPECT_EQ(files.headerData(sampleColumn, Qt::Horizontal).toString(), "Sample");
  EXPECT_FALSE(files.data(files.index(0, sampleColumn)).isValid());  // no separator: no sample
  EXPECT_FALSE(window->ExportSamplesAction->isEnabled());

  // Each character separates on its own: "A1-01" gives A1 by the hyphen and "B_1" gives B by the
  // underscore. "A2" holds neither, so its whole name without the extension is the sample.
  window->SampleSepEdit->setText("-_");
  window->MinAreaEdit->setText("1");
  window->MeasureAgain();
  Finish(*window);
  EXPECT_TRUE(window->ExportSamplesAction->isEnabled());
  const char* samples[] = {"A1", "A1", "A2", "B", "B"};
  for (int row = 0; row < 5; ++row) EXPECT_EQ(files.data(files.index(row, sampleColumn)).toString(), samples[row]);
  const std::string exported = dir.File("samples.csv");
  platform.saveAnswers.push_back(QString::fromStdString(exported));
  window->ExportSamplesAction->trigger();
  const std::string expected =
      Command({"--format", "samples", "--sample-sep", "-_", "--min-area", "1", scans.Path().string()});
  EXPECT_EQ(ReadText(exported), expected);
  // B has two scans of which only B_1 can be measured, so its row begins B,2,1. The comparison
  // above would also pass if both sides dropped the failed file; this line rules that out.
  EXPECT_NE(expected.find("\nB,2,1,"), std::string::npos) << expected;
}

TEST_F(ScansWindowTest, ExportThroughTheSaveDialogReplacesTheFileWhole) {
  const auto window = Open({Folder()});
  const std::string path = dir.File("leaves.csv");
  // The old file is far longer than the table, so a write over its start without cutting the rest
  // would leave a tail of x and fail the comparison.
  WriteBytes(path, std::vector<uint8_t>(100000, 'x'));
  platform.saveAnswers.push_back(QString::fromStdString(path));
  Shortcut(*window, "Ctrl+Shift+E")->trigger();
  EXPECT_EQ(ReadText(path), Command({"--leaves", "--format", "csv", dir.Path().string()}));
  // An export that cannot be written shows why and leaves no file.
  platform.saveAnswers.push_back(QString::fromStdString(dir.File("no/such/folder/leaves.csv")));
  window->Export(ScanTable::kLeaves);
  EXPECT_EQ(platform.Errors().size(), 1u);
}

TEST_F(ScansWindowTest, LabelPicturesAreTheCommandsMarkedPictures) {
  const auto window = Open({Folder()});
  // The window is handed a folder that exists, while the command is given a path not yet there.
  const std::filesystem::path ours = dir.Path() / "ours", theirs = dir.Path() / "theirs";
  std::filesystem::create_directory(ours);
  platform.folderAnswers.push_back(QString::fromStdString(ours.string()));
  window->ExportLabels();
  Command({"--mark", "label", "--out", theirs.string(), dir.Path().string()});
  // The bitmap's marked picture stays a bitmap; those of the TIFF, PNG and JPEG are PNG files
  // under the scan's name. The refused e.bmp has no picture and is named in the status line
  // instead.
  for (const char* name : {"a.bmp", "b.png", "c.png", "d.png"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(theirs / name));
    EXPECT_EQ(ReadBytes(ours / name), ReadBytes(theirs / name));
  }
  EXPECT_TRUE(window->StatusLine->text().contains("e.bmp"));
}

// A run stopped, or its window closed, while many files wait: the files not
// begun are never measured and say so, and nothing is left running.
TEST_F(ScansWindowTest, StopAndCloseDuringARun) {
  QStringList paths;
  for (int i = 0; i < 200; ++i) {
    // Counting from 1000 gives every name four digits, so the order by name is the order of
    // creation and row 199 is the last file.
    const std::string path = dir.File("many" + std::to_string(1000 + i) + ".bmp");
    WriteBitmap(path, LeafScene(120, 90, i));
    paths << QString::fromStdString(path);
  }
  auto window = std::make_unique<ScansWindow>(platform, paths);
  EXPECT_TRUE(window->Run()->Running());
  EXPECT_TRUE(window->StopButton->isEnabled());
  // Made before the stop is asked for, so the end of the run is caught even if it comes during the
  // trigger itself. The check of isEmpty below then skips a wait that could only time out.
  QSignalSpy finished(window.get(), &ScansWindow::RunFinished);
  Shortcut(*window, "Esc")->trigger();
  EXPECT_FALSE(window->StopButton->isEnabled());
  if (finished.isEmpty()) {
    ASSERT_TRUE(finished.wait(20000));
  }
  const int done = window->Run()->DoneCount();
  // The exact count depends on how far the run got, so only the bound is fixed; the title has to
  // agree with whatever count the run reports.
  EXPECT_LT(done, 200);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Scans (%1 of 200)").arg(done));
  EXPECT_EQ(window->Files().data(window->Files().index(199, 1)).toString(), "not measured: stopped");
  EXPECT_FALSE(window->Run()->Running());

  // Closed while measuring: the window goes at once, the run with it.
  window->MeasureAgain();
  ASSERT_TRUE(window->Run()->Running());
  // The window deletes itself after close, so the unique_ptr must give it up first or it would be
  // deleted twice. The QPointer turns null when the window is destroyed, which is how the test
  // sees it go.
  QPointer<ScansWindow> closing = window.release();
  closing->close();
  // The deletion is a posted event and no event loop is running here, so it is delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closing.isNull());
}

TEST_F(ScansWindowTest, FrameOpensScansFromMenuArgumentsAndFolders) {
  const auto form1 = CreateWindows(platform);
  // Scans windows are looked up as children of the frame, so each way of opening one must raise
  // the count by exactly one.
  const auto scansWindows = [&] { return form1->findChildren<ScansWindow*>(); };
  // A drag entering the frame, then its drop (which goes where the drag was taken).
  const auto drop = [&](const QString& path) {
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form1.get(), &enter);
    // Qt delivers a drop only where the drag was accepted, so the enter event comes first and its
    // acceptance is checked.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form1.get(), &drop);
  };
  form1->OpenAtStartUp({"vrn", Folder()});
  ASSERT_EQ(scansWindows().size(), 1);
  // The folder is expanded to its files, the unreadable e.bmp included, since nothing has been
  // read at this point.
  EXPECT_EQ(scansWindows()[0]->Paths().size(), 5u);
  form1->OpenAtStartUp({"vrn", QString::fromStdString(dir.File("a.bmp")), QString::fromStdString(dir.File("c.png"))});
  ASSERT_EQ(scansWindows().size(), 2);
  // A single file chosen through the menu for scans does open a scans window, unlike a single file
  // named at start-up or dropped, tested below.
  platform.openManyAnswers.push_back({QString::fromStdString(dir.File("b.tif"))});
  form1->smMeasureScans->trigger();
  ASSERT_EQ(scansWindows().size(), 3);
  platform.folderAnswers.push_back(Folder());
  form1->smMeasureFolder->trigger();
  ASSERT_EQ(scansWindows().size(), 4);
  drop(Folder());
  ASSERT_EQ(scansWindows().size(), 5);
  // One file, named or dropped, still opens in the picture window.
  form1->OpenAtStartUp({"vrn", QString::fromStdString(dir.File("a.bmp"))});
  EXPECT_EQ(scansWindows().size(), 5);
  EXPECT_EQ(form1->LeafPicture->windowTitle(), "A.BMP");
  WriteBitmap(dir.File("many.bmp"), LeafScene(30, 20, 9));
  drop(QString::fromStdString(dir.File("many.bmp")));
  EXPECT_EQ(scansWindows().size(), 5);
  EXPECT_EQ(form1->LeafPicture->windowTitle(), "MANY.BMP");
  // Lets every run end before the frame and its child windows are destroyed at the close of the
  // test.
  for (ScansWindow* window : scansWindows()) Finish(*window);
  EXPECT_FALSE(form1->windowIcon().isNull());
}

// The scale from an object of known area: the settings as the command's
// options, the dpi it gives in the files table, the object no leaf, and a
// point picked by a click on the preview.
TEST_F(ScansWindowTest, ResolutionFromAReferenceOfKnownArea) {
  const std::string path = dir.File("two.bmp");
  WriteBitmap(path, TwoLeaves());
  const auto window = Open({QString::fromStdString(path)});
  // isVisibleTo tells whether the box would be seen if the window were, so the answer does not
  // depend on the window being on the screen.
  EXPECT_FALSE(window->ReferenceXBox->isVisibleTo(window.get()));
  window->ResolutionBox->setCurrentIndex(window->ResolutionBox->findData(ScansWindow::kDpiReference));
  EXPECT_TRUE(window->ReferenceXBox->isVisibleTo(window.get()));
  EXPECT_FALSE(window->DpiBox->isVisibleTo(window.get()));
  // No area yet: the command's refusal, and the run is left as it was.
  window->MeasureAgain();
  EXPECT_TRUE(window->StatusLine->text().contains("--reference-area")) << window->StatusLine->text().toStdString();

  // The 24 x 24 square at 4..27 is the reference: 576 px of that many mm2 at 200 dpi.
  const double area = 576 * (25.4 / 200) * (25.4 / 200);
  window->ReferenceXBox->setValue(10);
  window->ReferenceYBox->setValue(10);
  // Seventeen significant digits are enough for a double to survive the trip through text, so the
  // area can be compared exactly below.
  window->ReferenceAreaEdit->setText(QString::number(area, 'g', 17));
  const QStringList arguments = window->SettingArguments();
  EXPECT_FALSE(arguments.contains("--dpi"));
  const qsizetype at = arguments.indexOf("--reference-at");
  // Stops the test if the option is absent, since at + 1 would then point to an unrelated
  // argument.
  ASSERT_GE(at, 0);
  EXPECT_EQ(arguments[at + 1], "10,10");
  EXPECT_EQ(arguments[arguments.indexOf("--reference-area") + 1].toDouble(), area);
  const MeasureRequest request = window->Request();
  ASSERT_TRUE(request.reference);
  EXPECT_EQ(request.reference->x, 10);
  EXPECT_EQ(request.reference->areaMm2, area);

  window->MeasureAgain();
  Finish(*window);
  const FilesTable& files = window->Files();
  EXPECT_EQ(files.data(files.index(0, 1)).toString(), "ok");
  EXPECT_NEAR(files.data(files.index(0, 6)).toDouble(), 200, 1e-9);
  EXPECT_EQ(files.data(files.index(0, 3)).toInt(), 2);  // the speck and the other square
  window->ShowFile(0);
  ASSERT_EQ(window->Leaves().rowCount(), 2);
  // Row 1 is the 28 x 28 square because the reference has left the list; with it the square would
  // be in row 2. Its 784 pixels come to 12.645136 mm2.
  EXPECT_EQ(window->Leaves().Value(1, "area_px").toInt(), 28 * 28);
  EXPECT_NEAR(window->Leaves().Value(1, "area_mm2").toDouble(), 28 * 28 * (25.4 / 200) * (25.4 / 200), 1e-9);

  // Picked on the preview: a point on the paper refuses the file.
  QSignalSpy shown(window.get(), &ScansWindow::PreviewShown);
  ASSERT_TRUE(shown.wait(10000));
  window->Preview->SetZoom(2);
  window->PickReferenceButton->setChecked(true);
  // Point (1, 38) lies below the left square, which ends at row 27, and so on paper. One click
  // both fills the boxes and releases the button, so a later click picks nothing.
  QTest::mouseClick(window->Preview, Qt::LeftButton, {}, window->Preview->ToView({1, 38}).toPoint());
  EXPECT_FALSE(window->PickReferenceButton->isChecked());
  EXPECT_EQ(window->ReferenceXBox->value(), 1);
  EXPECT_EQ(window->ReferenceYBox->value(), 38);
  // Picking a point starts a run by itself: the wait follows without a call to MeasureAgain.
  Finish(*window);
  EXPECT_TRUE(files.data(files.index(0, 1)).toString().contains("no object at the reference point 1,38"))
      << files.data(files.index(0, 1)).toString().toStdString();
}

// The tidy table's shape columns, on a square whose hull is worked by hand.
TEST_F(ScansWindowTest, LeavesTableHasTheLeafShapeColumns) {
  const std::string path = dir.File("two.bmp");
  WriteBitmap(path, TwoLeaves());
  const auto window = Open({QString::fromStdString(path)});
  window->ShowFile(0);
  const LeavesTable& leaves = window->Leaves();
  ASSERT_EQ(leaves.rowCount(), 3);
  const int square = 1;  // leaf 2, the 24 x 24 square; the speck is leaf 1
  EXPECT_EQ(leaves.Value(square, "area_px").toInt(), 576);
  // Lengths run between the outer corners of pixels and not between their centres: the diagonal is
  // 24 x sqrt(2), about 33.94, where centres would give 23 x sqrt(2). By the same rule a lone
  // pixel measures sqrt(2) and not 0.
  EXPECT_NEAR(leaves.Value(square, "feret_px").toDouble(), 24 * std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(leaves.Value(square, "min_feret_px").toDouble(), 24, 1e-9);
  EXPECT_NEAR(leaves.Value(square, "convex_area_px").toDouble(), 576, 1e-9);
  EXPECT_NEAR(leaves.Value(square, "solidity").toDouble(), 1, 1e-9);
  EXPECT_NEAR(leaves.Value(square, "aspect_ratio").toDouble(), 1, 1e-9);
  // The perimeter is read from the table, so this checks only that circularity is 4 pi area /
  // perimeter squared, whatever way the perimeter is estimated.
  const double perimeter = leaves.Value(square, "perimeter_px").toDouble();
  EXPECT_NEAR(leaves.Value(square, "circularity").toDouble(), 4 * M_PI * 576 / (perimeter * perimeter), 1e-9);
  EXPECT_NEAR(leaves.Value(0, "feret_px").toDouble(), std::sqrt(2.0), 1e-9);  // a lone pixel
}

// ---- Preview ----

TEST(ScanPreview, StepKeepsAPictureWithinItsMemory) {
  const struct {
    int64_t width, height;
    int step;
  } cases[] = {{823, 1169, 1}, {4000, 4000, 1}, {4096, 4096, 2}, {4097, 4096, 2}, {30000, 30000, 8},
               {1, 100000000, 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const int step = PreviewStep(c.width, c.height, kPreviewBytes);
    EXPECT_EQ(step, c.step);
    // Both divisions round up, since a last partial step still yields a sample, and the mask is
    // padded to whole 64-bit words.
    const int64_t columns = (c.width + step - 1) / step;  // four bytes a pixel and a bit of leaf mask
    EXPECT_LE((4 * columns + (columns + 63) / 64 * 8) * ((c.height + step - 1) / step), int64_t{64} << 20);
  }
}

TEST(ScanPreview, ReducedPictureWithLabelMarks) {
  TempDir dir;
  const TestPicture picture = TwoLeaves();  // the speck is dropped by the filter
  // Both formats must give the same preview and marks, so every check below runs once for each.
  for (const bool bitmap : {true, false}) {
    SCOPED_TRACE(bitmap);
    const std::string path = dir.File(bitmap ? "p.bmp" : "p.png");
    bitmap ? (void)WriteBitmap(path, picture) : WritePng(path, picture);
    PreviewPicture full = DecodePreview(path);
    ASSERT_TRUE(full.problem.isEmpty()) << full.problem.toStdString();
    EXPECT_EQ(full.image.size(), QSize(80, 40));
    EXPECT_EQ(full.image.pixel(5, 5), qRgb(30, 120, 31));
    const auto& blue = full.histogram[2];
    EXPECT_EQ(std::accumulate(blue.begin(), blue.end(), uint64_t{0}), 80u * 40u);
    // The two squares and the speck hold 576 + 784 + 1 = 1361 pixels. The pattern spreads them
    // over three blue values, while green has them all at 120.
    EXPECT_EQ(blue[30] + blue[31] + blue[32], 24u * 24u + 28u * 28u + 1u);
    EXPECT_EQ(full.histogram[1][120], 24u * 24u + 28u * 28u + 1u);
    // Within a region only.
    const PreviewPicture corner = DecodePreview(path, kPreviewBytes, QRect(QPoint(0, 0), QPoint(9, 9)));
    EXPECT_EQ(std::accumulate(corner.histogram[0].begin(), corner.histogram[0].end(), uint64_t{0}), 100u);
    EXPECT_EQ(corner.histogram[0][30], 36u);  // leaf pixels 4..9 x 4..9
    MeasureRequest request;
    // At 100 dpi a pixel is 0.064516 mm2, so a limit of 1 mm2 drops the speck and keeps the
    // squares at about 37 and 51 mm2. The kept leaves are then numbered 1 and 2, without the
    // speck.
    request.filter.minAreaMm2 = 1;
    PaintLabelMarks(full, path, request);
    const auto colour = [](Color c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); };
    EXPECT_EQ(full.image.pixel(4, 4), colour(KeptLeafColour(1)));
    EXPECT_EQ(full.image.pixel(71, 33), colour(KeptLeafColour(2)));
    EXPECT_EQ(full.image.pixel(36, 0), colour(kDroppedLeafColour));
    EXPECT_EQ(full.image.pixel(1, 39), qRgb(240, 240, 241));

    // Reduced to a quarter of its pixels: every second pixel of every second row.
    PreviewPicture reduced = DecodePreview(path, 4 * 40 * 20 + 8 * 20);  // and a word of mask a row
    EXPECT_EQ(reduced.step, 2);
    EXPECT_EQ(reduced.image.size(), QSize(40, 20));
    PaintLabelMarks(reduced, path, request);
    // Pixel (2, 2) of the reduced image is (4, 4) of the picture, the first square's corner, and
    // (35, 16) is (70, 32), inside the second.
    EXPECT_EQ(reduced.image.pixel(2, 2), colour(KeptLeafColour(1)));
    EXPECT_EQ(reduced.image.pixel(35, 16), colour(KeptLeafColour(2)));

    // Marks that would need more than the preview's memory are left out.
    PreviewPicture unmarked = DecodePreview(path);
    // The picture must stay as decoded, blue 31 at (5, 5), with the reason in problem: no mark may
    // be painted when the memory does not suffice.
    PaintLabelMarks(unmarked, path, request, bitmap ? 100 : 4000);
    EXPECT_EQ(unmarked.image.pixel(5, 5), qRgb(30, 120, 31));
    EXPECT_TRUE(unmarked.problem.startsWith("marks not shown")) << unmarked.problem.toStdString();
  }
}

// A ring with a speck in its hole: the ring's outline holds its pixels only,
// exactly at full size and by the preview's samples when reduced.
TEST(ScanPreview, LeafOutlineIsTheLeafsPixels) {
  TempDir dir;
  TestPicture picture(40, 40, {240, 240, 240});
  picture.Fill(10, 10, 29, 29, {30, 120, 30});
  picture.Fill(15, 15, 24, 24, {240, 240, 240});
  picture.Fill(20, 20, 21, 21, {30, 120, 30});
  const std::string path = dir.File("ring.bmp");
  WriteBitmap(path, picture);
  const QRect box(QPoint(10, 10), QPoint(29, 29));
  // Leaf pixels have blue 30 and paper 240, so a threshold of 100 parts them and gives the preview
  // the mask that LeafOutline follows.
  const LeafClass leafClass{kChannelBlue, 100};
  const PreviewPicture full = DecodePreview(path, kPreviewBytes, std::nullopt, leafClass);
  const auto area = [](const QRegion& region) {
    int64_t pixels = 0;
    for (const QRect& r : region) pixels += int64_t{r.width()} * r.height();
    return pixels;
  };
  const QRegion ring = LeafOutline(full, {10, 10}, box);
  // The full block is 20 x 20 and the hole 10 x 10, which leaves 300 pixels. The four pixels of
  // the speck in the hole are not counted, though they are leaf pixels within the box.
  EXPECT_EQ(area(ring), 400 - 100);
  for (const QPoint inside : {QPoint(10, 10), QPoint(29, 29), QPoint(14, 20)}) EXPECT_TRUE(ring.contains(inside));
  for (const QPoint outside : {QPoint(16, 16), QPoint(20, 20), QPoint(9, 10), QPoint(30, 30)})
    EXPECT_FALSE(ring.contains(outside));
  // The speck's outline is the speck, though it lies within the ring's box.
  const QRegion speck = LeafOutline(full, {20, 20}, QRect(20, 20, 2, 2));
  EXPECT_EQ(speck.boundingRect(), QRect(20, 20, 2, 2));
  EXPECT_EQ(area(speck), 4);

  const PreviewPicture reduced = DecodePreview(path, 4 * 20 * 20 + 8 * 20, std::nullopt, leafClass);
  ASSERT_EQ(reduced.step, 2);
  // Samples lie at even coordinates, so the start point (11, 11) has none of its own and the
  // outline has to be found from the samples nearby. Each sample covers 2 x 2 pixels: (29, 29) is
  // held by the one at (28, 28).
  const QRegion coarse = LeafOutline(reduced, {11, 11}, box);  // no sample at the first pixel
  EXPECT_TRUE(coarse.contains(QPoint(10, 10)));
  EXPECT_TRUE(coarse.contains(QPoint(29, 29)));
  EXPECT_FALSE(coarse.contains(QPoint(20, 20)));
  EXPECT_FALSE(coarse.contains(QPoint(16, 16)));
  // Without a mask: the box.
  EXPECT_EQ(LeafOutline(DecodePreview(path), {10, 10}, box), QRegion(box));
}

TEST(ScanPreview, HistogramMarksTheThreshold) {
  std::array<uint64_t, 256> counts{};
  counts[10] = 50;
  counts[200] = 100;
  // At 256 wide each value has one column of its own, so x is the value. The highest count fills
  // all 80 rows; 50 of 100 fills the lower 40, which leaves row 20 white above value 10.
  const QImage plot = HistogramPicture(counts, 120, 256, 80);
  EXPECT_EQ(plot.pixel(120, 5), qRgb(255, 0, 0));
  EXPECT_EQ(plot.pixel(200, 79), QColor(Qt::darkGray).rgb());  // the highest bar reaches the top
  EXPECT_EQ(plot.pixel(200, 1), QColor(Qt::darkGray).rgb());
  EXPECT_EQ(plot.pixel(10, 79), QColor(Qt::darkGray).rgb());   // half as high
  EXPECT_EQ(plot.pixel(10, 20), qRgb(255, 255, 255));
  EXPECT_EQ(plot.pixel(100, 79), qRgb(255, 255, 255));
}

TEST(ScanPreview, ZoomMapsViewPointsToPictureCoordinates) {
  PreviewView view;
  PreviewPicture preview;
  preview.image = QImage(100, 50, QImage::Format_RGB32);
  // The image is 100 x 50 but stands for a picture of 400 x 200. Zoom and points refer to the
  // picture, not to the reduced image.
  preview.step = 4;
  preview.pictureWidth = 400;
  preview.pictureHeight = 200;
  view.Show(preview);
  const struct {
    double zoom;
    QPointF at;
    QPoint picture;
  } cases[] = {{1, {10.5, 20.5}, {10, 20}}, {2, {10.5, 20.5}, {5, 10}}, {0.25, {10.5, 20.5}, {42, 82}},
               {0.5, {199.9, 99.9}, {399, 199}}, {3, {2.9, 3.0}, {0, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    view.SetZoom(c.zoom);
    EXPECT_EQ(view.ToPicture(c.at), c.picture);
    // The small offset keeps the point just inside the pixel, so an inexact division cannot round
    // it down to the one before.
    EXPECT_EQ(view.ToPicture(view.ToView(c.picture) + QPointF(0.01, 0.01)), c.picture);
    EXPECT_EQ(view.size(), QSize(static_cast<int>(std::ceil(400 * c.zoom)), static_cast<int>(std::ceil(200 * c.zoom))));
  }
  view.FitTo(QSize(200, 200));
  // The width sets the zoom, 200 / 400, since the height alone would allow 1.
  EXPECT_DOUBLE_EQ(view.Zoom(), 0.5);
}

TEST_F(ScansWindowTest, ClickingALeafSelectsItsRowAndDraggingSetsTheRegion) {
  const std::string path = dir.File("two.bmp");
  WriteBitmap(path, TwoLeaves());
  const auto window = Open({QString::fromStdString(path), QString::fromStdString(dir.File("a.bmp"))});
  QSignalSpy shown(window.get(), &ScansWindow::PreviewShown);
  window->ShowFile(0);
  EXPECT_TRUE(window->Histogram->pixmap().isNull());  // decoded off the GUI thread
  ASSERT_TRUE(shown.wait(10000));
  EXPECT_FALSE(window->Histogram->pixmap().isNull());
  EXPECT_EQ(window->Preview->Preview().image.size(), QSize(80, 40));
  window->Preview->SetZoom(2);
  EXPECT_EQ(window->LeafAt({60, 20}), 3);  // the speck is leaf 1
  EXPECT_EQ(window->LeafAt({0, 0}), 0);
  QTest::mouseClick(window->Preview, Qt::LeftButton, {}, window->Preview->ToView({60, 20}).toPoint());
  const QModelIndex current = window->LeavesView->currentIndex();
  ASSERT_TRUE(current.isValid());
  // The row is checked by the number in its first column and not by its position, so the check
  // holds however the view is sorted.
  EXPECT_EQ(window->LeavesView->model()->index(current.row(), 0).data().toInt(), 3);
  EXPECT_EQ(window->Preview->Outlined().boundingRect(), QRectF(44, 6, 28, 28));  // the leaf, outlined

  // Press and release lie apart, which makes this a drag and not a click on a leaf. Both end
  // pixels belong to the region, and its text has the form the region box takes when typed.
  QTest::mousePress(window->Preview, Qt::LeftButton, {}, window->Preview->ToView({2, 3}).toPoint());
  QTest::mouseMove(window->Preview, window->Preview->ToView({20, 12}).toPoint());
  QTest::mouseRelease(window->Preview, Qt::LeftButton, {}, window->Preview->ToView({20, 12}).toPoint());
  EXPECT_EQ(window->RegionEdit->text(), "2,3,20,12");
  // The release starts a new run with the region, as the result shows: the earlier run had none.
  Finish(*window);
  ASSERT_TRUE(window->Run()->Files()[0].result->region);
  EXPECT_EQ(window->Run()->Files()[0].result->region->right, 20);
}

}  // namespace
}  // namespace vrn::test
