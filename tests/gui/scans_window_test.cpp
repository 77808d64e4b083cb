// The scans window on folders of small fixtures: its tables, its typed
// settings and their refusals in the window's words, a run stopped or
// closed while it measures, the exports byte for byte as vrn-measure writes
// them, the label pictures, the preview and how often a file is read.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "cli/batch.h"
#include "engine/leaves/leaf_mask.h"
#include "gui/scans/scans_window.h"
#include "gui/picture/leaf_picture.h"
#include "gui/shell/form1.h"
#include "run/columns.h"
#include "run/measure_file.h"
#include "run/measure_many.h"
#include "run/record_tables.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/picture_files.h"
#include "tests/support/scripted_platform.h"

namespace vrn::test {
namespace {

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

// Specks on paper, a column of them every third pixel and a row every
// third: single pixels, and every third one two pixels wide; those of the
// first row and column touch the edge.
TestPicture Specks(int columns, int rows) {
  TestPicture picture(3 * columns, 3 * rows, {240, 240, 240});
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) picture.At(x, y).b = static_cast<uint8_t>(240 + (x + y) % 3);
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) picture.Fill(3 * i, 3 * j, 3 * i + ((i + j) % 3 == 0), 3 * j, {30, 120, 30});
  return picture;
}

// How often a file is opened, as the system tells it.
class OpenCount {
 public:
  explicit OpenCount(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK)) {
    // Closes too, so that two opens one after the other are not merged into one event.
    EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE), 0);
  }
  ~OpenCount() { ::close(fd_); }
  int Opens() {
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(fd_, events, sizeof events)) > 0;)
      for (ssize_t at = 0; at < got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(events + at)->len)
        opens_ += (reinterpret_cast<inotify_event*>(events + at)->mask & IN_OPEN) != 0;
    return opens_;
  }

 private:
  int fd_;
  int opens_ = 0;
};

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
    const MeasureResult& m = window->Run()->Files()[row].result->measured;
    EXPECT_EQ(cell(row, 2).toInt(), m.figures.threshold);
    EXPECT_EQ(cell(row, 3).toULongLong(), m.leaves.Count());
    EXPECT_GT(cell(row, 3).toInt(), 0);
    EXPECT_DOUBLE_EQ(cell(row, 5).toDouble(), m.LeafAreaMm2());
    EXPECT_EQ(cell(row, 6).toInt(), 100);
  }
  EXPECT_EQ(cell(0, 7).toInt(), 100);  // the bitmap's header states 3937 pixels per metre
  EXPECT_EQ(cell(1, 7).toInt(), 200);
  EXPECT_FALSE(cell(2, 7).isValid());  // the PNG states none
  EXPECT_NE(cell(4, 1).toString(), "ok");
  EXPECT_FALSE(cell(4, 1).toString().isEmpty());
  EXPECT_TRUE(platform.shown.empty());  // a failed file shows no box
}

TEST_F(ScansWindowTest, LeavesTableIsTheTidyTablesLeafPartAndSorts) {
  const auto window = Open({Folder()});
  window->ShowFile(0);
  const LeavesTable& leaves = window->Leaves();
  const MeasureResult& m = window->Run()->Files()[0].result->measured;
  ASSERT_EQ(leaves.rowCount(), static_cast<int>(m.leaves.Count()));
  // The titles are the leaf fields of the tidy table's header.
  const QStringList header = QString::fromStdString(run::TableHeader(window->Run()->Settings())).trimmed().split(',');
  const QStringList leafFields = header.mid(header.indexOf("leaf"));
  ASSERT_EQ(leaves.columnCount(), leafFields.size());
  for (int column = 0; column < leaves.columnCount(); ++column)
    EXPECT_EQ(leaves.headerData(column, Qt::Horizontal).toString(), leafFields[column]);
  m.leaves.ForEach([&](int number, const LeafShape& leaf) {
    EXPECT_EQ(leaves.Row(number - 1).leaf, number);
    EXPECT_EQ(leaves.Row(number - 1).areaPx, leaf.areaPx);
    EXPECT_EQ(leaves.Row(number - 1).bbox[2], leaf.bbox[2]);
  });
  // Sorted by area, largest first, as the view's header sorts it.
  const int areaColumn = static_cast<int>(QStringList{"leaf", "area_px"}.indexOf("area_px"));
  window->LeavesView->sortByColumn(areaColumn, Qt::DescendingOrder);
  const QAbstractItemModel* shown = window->LeavesView->model();
  for (int row = 1; row < shown->rowCount(); ++row)
    EXPECT_GE(shown->index(row - 1, areaColumn).data().toLongLong(), shown->index(row, areaColumn).data().toLongLong());
  // A file that failed has no leaves.
  window->ShowFile(4);
  EXPECT_EQ(leaves.rowCount(), 0);
}

TEST_F(ScansWindowTest, FieldsMakeTheTypedSettings) {
  const auto window = Open({Folder()});
  run::Settings defaults;
  ASSERT_EQ(window->ReadSettings(defaults), QString());
  EXPECT_EQ(defaults.channel, run::Settings{}.channel);
  EXPECT_EQ(defaults.method, run::Settings{}.method);
  EXPECT_EQ(defaults.Request().dpi, run::kDefaultDpi);
  EXPECT_FALSE(defaults.region);
  EXPECT_FALSE(defaults.Request().filter.Active());
  EXPECT_TRUE(defaults.leaves);
  EXPECT_FALSE(defaults.HasSamples());

  window->ChannelBox->setCurrentIndex(window->ChannelBox->findText("green"));
  window->MethodBox->setCurrentIndex(window->MethodBox->findText("discriminant"));
  window->ResolutionBox->setCurrentIndex(window->ResolutionBox->findData(ScansWindow::kDpiFromFile));
  window->RegionEdit->setText(" 1,2, 30,20 ");
  window->MinAreaEdit->setText("0.5");
  window->MaxAreaEdit->setText("400");
  window->ExcludeEdgeBox->setChecked(true);
  window->SampleSepEdit->setText(" -");
  window->LesionsBox->setChecked(true);
  window->LesionBelowEdit->setText("-0.05");
  window->SplitTouchingBox->setChecked(true);
  window->SplitToleranceEdit->setText("5.5");
  run::Settings chosen;
  ASSERT_EQ(window->ReadSettings(chosen), QString());
  EXPECT_TRUE(chosen.splitTouching);
  EXPECT_EQ(chosen.splitTolerancePx, 5.5);
  EXPECT_TRUE(chosen.lesions);
  EXPECT_EQ(chosen.lesionBelow, -0.05);
  EXPECT_EQ(chosen.channel, kChannelGreen);
  EXPECT_EQ(chosen.method, kMethodDiscriminant);
  EXPECT_EQ(chosen.dpiSource, run::DpiSource::kFile);
  EXPECT_FALSE(chosen.Request().dpi);
  ASSERT_TRUE(chosen.region);
  EXPECT_EQ(chosen.region->left, 1);
  EXPECT_EQ(chosen.region->top, 2);
  EXPECT_EQ(chosen.region->right, 30);
  EXPECT_EQ(chosen.region->bottom, 20);
  EXPECT_EQ(chosen.minAreaMm2, 0.5);
  EXPECT_EQ(chosen.maxAreaMm2, 400);
  EXPECT_TRUE(chosen.excludeEdge);
  EXPECT_EQ(chosen.sampleSeparators, " -");  // a space may end a sample's name

  // Areas with their units, as the command reads them.
  window->MinAreaEdit->setText("0.7cm2");
  window->MaxAreaEdit->setText("500px");
  run::Settings withUnits;
  ASSERT_EQ(window->ReadSettings(withUnits), QString());
  EXPECT_EQ(withUnits.minAreaMm2, 70);
  EXPECT_FALSE(withUnits.maxAreaMm2);
  EXPECT_EQ(withUnits.maxAreaPx, 500);
}

// Settings that cannot be measured measure nothing and say why, each
// setting named by its field's label.
TEST_F(ScansWindowTest, RefusedSettingsAreNamedByTheirFields) {
  const struct {
    const char* what;
    std::function<void(ScansWindow&)> set;
    const char* reason;
  } cases[] = {
      {"no area", [](ScansWindow& w) { w.MinAreaEdit->setText("a lot"); },
       "bad Leaf area from 'a lot': no number"},
      {"an area in another unit", [](ScansWindow& w) { w.MinAreaEdit->setText("0.7cm"); },
       "bad Leaf area from '0.7cm': unknown unit 'cm'"},
      {"a negative area", [](ScansWindow& w) { w.MaxAreaEdit->setText("-1"); }, "bad Leaf area to '-1'"},
      {"the least area above the most",
       [](ScansWindow& w) {
         w.MinAreaEdit->setText("500");
         w.MaxAreaEdit->setText("400");
       },
       "Leaf area from is larger than Leaf area to"},
      {"three sides", [](ScansWindow& w) { w.RegionEdit->setText("1,2,3"); },
       "bad Region '1,2,3': expected LEFT,TOP,RIGHT,BOTTOM"},
      {"a lesions' bound beyond 1",
       [](ScansWindow& w) {
         w.LesionsBox->setChecked(true);
         w.LesionBelowEdit->setText("2");
       },
       "bad Lesions below '2': expected a number from -1 to 1"},
      {"a split's tolerance below 0",
       [](ScansWindow& w) {
         w.SplitTouchingBox->setChecked(true);
         w.SplitToleranceEdit->setText("-2");
       },
       "bad Split tolerance '-2': expected a distance in pixels"},
      {"a reference point not picked",
       [](ScansWindow& w) {
         w.ResolutionBox->setCurrentIndex(w.ResolutionBox->findData(ScansWindow::kDpiReference));
         w.ReferenceAreaEdit->setText("2");
       },
       "Pick the reference object on the preview, or give its x and y"},
      {"a reference without its area",
       [](ScansWindow& w) {
         w.ResolutionBox->setCurrentIndex(w.ResolutionBox->findData(ScansWindow::kDpiReference));
         w.ReferenceXBox->setValue(5);
         w.ReferenceYBox->setValue(5);
       },
       "Reference point and Reference area go together"},
      {"a red reference without its area",
       [](ScansWindow& w) { w.ResolutionBox->setCurrentIndex(w.ResolutionBox->findData(ScansWindow::kDpiRedReference)); },
       "a colour reference needs Reference area"},
      {"a reference of no area",
       [](ScansWindow& w) {
         w.ResolutionBox->setCurrentIndex(w.ResolutionBox->findData(ScansWindow::kDpiLargestReference));
         w.ReferenceAreaEdit->setText("0");
       },
       "bad Reference area '0'"},
  };
  const auto window = Open({Folder()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window->MinAreaEdit->clear();
    window->MaxAreaEdit->clear();
    window->RegionEdit->clear();
    window->ReferenceAreaEdit->clear();
    window->ReferenceXBox->setValue(ScansWindow::kNoPoint);
    window->ReferenceYBox->setValue(ScansWindow::kNoPoint);
    window->LesionBelowEdit->clear();
    window->LesionsBox->setChecked(false);
    window->SplitToleranceEdit->clear();
    window->SplitTouchingBox->setChecked(false);
    window->ResolutionBox->setCurrentIndex(window->ResolutionBox->findData(ScansWindow::kDpiNumber));
    c.set(*window);
    run::Settings settings;
    EXPECT_TRUE(window->ReadSettings(settings).startsWith(QString::fromUtf8(c.reason)))
        << window->ReadSettings(settings).toStdString();
    const ScanRun* before = window->Run();
    window->MeasureAgain();
    EXPECT_EQ(window->Run(), before);
    EXPECT_TRUE(window->StatusLine->text().startsWith(QString::fromUtf8(c.reason)));
  }
}

// Each export, with the default settings and with others, is what vrn-measure
// writes for the same folder with the same options.
TEST_F(ScansWindowTest, ExportsAreTheBatchCommandsTables) {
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
    window->MeasureAgain();
    Finish(*window);
    const struct {
      ScanTable table;
      std::vector<std::string> format;
    } tables[] = {{ScanTable::kLeaves, {"--leaves", "--format", "csv"}},
                  {ScanTable::kFiles, {"--format", "csv"}},
                  {ScanTable::kJsonLines, {"--leaves", "--format", "json"}},
                  {ScanTable::kSamples, {"--format", "samples"}}};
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
      std::string expected = Command(args);
      EXPECT_FALSE(expected.empty());
      // A file that states no resolution: the command's way out names its
      // option, the window's its field.
      for (std::size_t at; (at = expected.find("with --dpi N")) != std::string::npos;)
        expected.replace(at, 12, "with the Resolution box");
      EXPECT_EQ(ReadText(exported), expected) << args[0] << " " << args[1];
      std::filesystem::remove(exported);
    }
  }
}

// A file's reason names a setting as the window shows it.
TEST_F(ScansWindowTest, AFailedFilesReasonNamesTheWindowsField) {
  const auto window = Open({Folder()});
  window->ResolutionBox->setCurrentIndex(window->ResolutionBox->findData(ScansWindow::kDpiFromFile));
  window->MeasureAgain();
  Finish(*window);
  const QString reason = window->Files().data(window->Files().index(2, 1)).toString();  // c.png states none
  EXPECT_TRUE(reason.endsWith("; give the scan's resolution with the Resolution box")) << reason.toStdString();
  EXPECT_EQ(window->StatusLine->text(), "5 files measured, 3 failed");  // c.png, d.jpg and e.bmp
}

// Scans named as LeafArea names them: the files table's Sample column and
// the samples table, a failed file counted in its sample.
TEST_F(ScansWindowTest, SamplesBySeparatorAreTheCommandsSamples) {
  TempDir scans;
  WriteBitmap(scans.Path() / "A1-01.bmp", LeafScene(60, 40, 5));
  WritePng(scans.Path() / "A1-02.png", LeafScene(40, 40, 6));
  WriteTiff(scans.Path() / "A2.tif", LeafScene(50, 30, 7));
  WriteBitmap(scans.Path() / "B_1.bmp", LeafScene(30, 30, 8));
  WriteBytes(scans.Path() / "B_2.bmp", {'B', 'M', 1});
  const auto window = Open({QString::fromStdString(scans.Path().string())});
  const FilesTable& files = window->Files();
  const int sampleColumn = files.columnCount() - 1;
  EXPECT_EQ(files.headerData(sampleColumn, Qt::Horizontal).toString(), "Sample");
  EXPECT_FALSE(files.data(files.index(0, sampleColumn)).isValid());  // no separator: no sample
  EXPECT_FALSE(window->ExportSamplesAction->isEnabled());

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
  // Sample B: two files, one failed.
  const QStringList lines = QString::fromStdString(expected).split('\n');
  const QStringList header = lines[0].split(',');
  const auto b = std::find_if(lines.begin(), lines.end(), [](const QString& line) { return line.startsWith("B,"); });
  ASSERT_NE(b, lines.end()) << expected;
  EXPECT_EQ(b->split(',')[header.indexOf("files")], "2") << expected;
  EXPECT_EQ(b->split(',')[header.indexOf("failed")], "1") << expected;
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

// Written off the GUI thread, its progress in the window's bar.
TEST_F(ScansWindowTest, LabelPicturesAreTheCommandsMarkedPictures) {
  const auto window = Open({Folder()});
  const std::filesystem::path ours = dir.Path() / "ours", theirs = dir.Path() / "theirs";
  std::filesystem::create_directory(ours);
  platform.folderAnswers.push_back(QString::fromStdString(ours.string()));
  QSignalSpy written(window.get(), &ScansWindow::LabelPicturesWritten);
  window->ExportLabels();
  EXPECT_TRUE(written.isEmpty());
  EXPECT_TRUE(window->StopButton->isEnabled());
  EXPECT_FALSE(window->ExportLabelsAction->isEnabled());
  EXPECT_EQ(window->Progress->maximum(), 5);
  ASSERT_TRUE(written.wait(20000));
  EXPECT_EQ(window->Progress->value(), 5);
  EXPECT_FALSE(window->StopButton->isEnabled());
  Command({"--mark", "label", "--out", theirs.string(), dir.Path().string()});
  for (const char* name : {"a.bmp", "b.png", "c.png", "d.png"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(theirs / name));
    EXPECT_EQ(ReadBytes(ours / name), ReadBytes(theirs / name));
  }
  EXPECT_TRUE(window->StatusLine->text().contains("e.bmp"));

  // Again into the same folder: every picture is there already, and stays;
  // stopped at once, the run says so.
  const std::vector<uint8_t> before = ReadBytes(ours / "a.bmp");
  platform.folderAnswers.push_back(QString::fromStdString(ours.string()));
  window->ExportLabels();
  Shortcut(*window, "Esc")->trigger();
  ASSERT_TRUE(written.wait(20000));
  EXPECT_TRUE(window->StatusLine->text().startsWith("Label pictures stopped"))
      << window->StatusLine->text().toStdString();
  EXPECT_EQ(ReadBytes(ours / "a.bmp"), before);
  EXPECT_TRUE(window->ExportLabelsAction->isEnabled());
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
  const auto scansWindows = [&] { return form1->findChildren<ScansWindow*>(); };
  // A drag entering the frame, then its drop (which goes where the drag was taken).
  const auto drop = [&](const QString& path) {
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form1.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form1.get(), &drop);
  };
  form1->OpenAtStartUp({"vrn", Folder()});
  ASSERT_EQ(scansWindows().size(), 1);
  EXPECT_EQ(scansWindows()[0]->Paths().size(), 5u);
  form1->OpenAtStartUp({"vrn", QString::fromStdString(dir.File("a.bmp")), QString::fromStdString(dir.File("c.png"))});
  ASSERT_EQ(scansWindows().size(), 2);
  platform.openManyAnswers.push_back({QString::fromStdString(dir.File("b.tif"))});
  form1->smMeasureScans->trigger();
  ASSERT_EQ(scansWindows().size(), 3);
  platform.folderAnswers.push_back(Folder());
  form1->smMeasureFolder->trigger();
  ASSERT_EQ(scansWindows().size(), 4);
  drop(Folder());
  ASSERT_EQ(scansWindows().size(), 5);
  // One file that is no bitmap by its name, which the picture window cannot
  // show, opens in the scans window.
  form1->OpenAtStartUp({"vrn", QString::fromStdString(dir.File("c.png"))});
  ASSERT_EQ(scansWindows().size(), 6);
  EXPECT_EQ(scansWindows()[5]->Paths(), std::vector<std::string>{dir.File("c.png")});
  // One bitmap, named or dropped, still opens in the picture window.
  form1->OpenAtStartUp({"vrn", QString::fromStdString(dir.File("a.bmp"))});
  EXPECT_EQ(scansWindows().size(), 6);
  EXPECT_EQ(form1->LeafPicture->windowTitle(), "A.BMP");
  WriteBitmap(dir.File("many.bmp"), LeafScene(30, 20, 9));
  drop(QString::fromStdString(dir.File("many.bmp")));
  EXPECT_EQ(scansWindows().size(), 6);
  EXPECT_EQ(form1->LeafPicture->windowTitle(), "MANY.BMP");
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
  EXPECT_FALSE(window->ReferenceXBox->isVisibleTo(window.get()));
  window->ResolutionBox->setCurrentIndex(window->ResolutionBox->findData(ScansWindow::kDpiReference));
  EXPECT_TRUE(window->ReferenceXBox->isVisibleTo(window.get()));
  EXPECT_FALSE(window->DpiBox->isVisibleTo(window.get()));
  // No point yet: the next click on the preview picks it, and no run starts without it.
  EXPECT_TRUE(window->PickReferenceButton->isChecked());
  window->MeasureAgain();
  EXPECT_TRUE(window->StatusLine->text().startsWith("Pick the reference object")) << window->StatusLine->text().toStdString();
  // No area yet: refused, and the run is left as it was.
  window->ReferenceXBox->setValue(0);
  window->ReferenceYBox->setValue(0);
  window->MeasureAgain();
  EXPECT_TRUE(window->StatusLine->text().contains("Reference area")) << window->StatusLine->text().toStdString();

  // The 24 x 24 square at 4..27 is the reference: 576 px of that many mm2 at 200 dpi.
  const double area = 576 * (25.4 / 200) * (25.4 / 200);
  window->ReferenceXBox->setValue(10);
  window->ReferenceYBox->setValue(10);
  window->ReferenceAreaEdit->setText(QString::number(area, 'g', 17));
  run::Settings settings;
  ASSERT_EQ(window->ReadSettings(settings), QString());
  EXPECT_EQ(settings.dpiSource, run::DpiSource::kDefault);
  ASSERT_TRUE(settings.referenceAt);
  EXPECT_EQ((*settings.referenceAt)[0], 10);
  EXPECT_EQ((*settings.referenceAt)[1], 10);
  EXPECT_EQ(settings.referenceAreaMm2, area);

  window->MeasureAgain();
  Finish(*window);
  const FilesTable& files = window->Files();
  EXPECT_EQ(files.data(files.index(0, 1)).toString(), "ok");
  EXPECT_NEAR(files.data(files.index(0, 6)).toDouble(), 200, 1e-9);
  EXPECT_EQ(files.data(files.index(0, 3)).toInt(), 2);  // the speck and the other square
  window->ShowFile(0);
  ASSERT_EQ(window->Leaves().rowCount(), 2);
  EXPECT_EQ(window->Leaves().Row(1).areaPx, 28 * 28);
  EXPECT_NEAR(window->Leaves().Row(1).areaMm2, 28 * 28 * (25.4 / 200) * (25.4 / 200), 1e-9);

  // Picked on the preview: a point on the paper refuses the file.
  QSignalSpy shown(window.get(), &ScansWindow::PreviewShown);
  ASSERT_TRUE(shown.wait(10000));
  window->Preview->SetZoom(2);
  window->PickReferenceButton->setChecked(true);
  QTest::mouseClick(window->Preview, Qt::LeftButton, {}, window->Preview->ToView({1, 38}).toPoint());
  EXPECT_FALSE(window->PickReferenceButton->isChecked());
  EXPECT_EQ(window->ReferenceXBox->value(), 1);
  EXPECT_EQ(window->ReferenceYBox->value(), 38);
  Finish(*window);
  EXPECT_TRUE(files.data(files.index(0, 1)).toString().contains("no object at the reference point 1,38"))
      << files.data(files.index(0, 1)).toString().toStdString();
}

// A red square found in each file: no point to pick, its scale in the files
// table with a warning where the file states another, and the preview
// outlining it with its pixels.
TEST_F(ScansWindowTest, ResolutionFromARedReferenceFoundInEachFile) {
  TestPicture picture = TwoLeaves();
  picture.Fill(4, 4, 27, 27, {210, 30, 30});  // the first square red: 576 pixels
  const std::string path = dir.File("red.bmp");
  WriteBitmap(path, picture);  // it states 100 dpi
  const auto window = Open({QString::fromStdString(path)});
  Finish(*window);
  window->ResolutionBox->setCurrentIndex(window->ResolutionBox->findData(ScansWindow::kDpiRedReference));
  EXPECT_FALSE(window->ReferenceXBox->isVisibleTo(window.get()));
  EXPECT_FALSE(window->PickReferenceButton->isChecked());
  EXPECT_TRUE(window->ReferenceMarginBox->isVisibleTo(window.get()));
  EXPECT_TRUE(window->ReferenceAreaEdit->isVisibleTo(window.get()));
  const FilesTable& files = window->Files();
  for (const double dpi : {200.0, 105.0}) {
    SCOPED_TRACE(dpi);
    const double area = 576 * (25.4 / dpi) * (25.4 / dpi);
    window->ReferenceAreaEdit->setText(QString::number(area, 'g', 17));
    run::Settings settings;
    ASSERT_EQ(window->ReadSettings(settings), QString());
    EXPECT_EQ(settings.referenceColour, kChannelRed);
    EXPECT_EQ(settings.referenceMargin, kDefaultColourMargin);
    window->MeasureAgain();
    Finish(*window);
    EXPECT_EQ(files.data(files.index(0, 1)).toString(), "ok");
    EXPECT_NEAR(files.data(files.index(0, 6)).toDouble(), dpi, 1e-9);
    EXPECT_EQ(files.headerData(8, Qt::Horizontal).toString(), "Scale warning");
    if (dpi == 200)
      EXPECT_EQ(files.data(files.index(0, 8)).toString(),
                "the reference's scale, 200.0 dpi, differs from the 100.0 dpi the file states by more than 10%");
    else
      EXPECT_TRUE(files.data(files.index(0, 8)).isNull());
  }
  QSignalSpy shown(window.get(), &ScansWindow::PreviewShown);
  window->ShowFile(0);
  ASSERT_TRUE(shown.wait(10000));
  ASSERT_TRUE(window->Preview->ShownReference());
  EXPECT_EQ(window->Preview->ShownReference()->areaPx, 576);
  EXPECT_EQ(window->Preview->ShownReference()->bbox, (std::array<int, 4>{4, 4, 27, 27}));
  ASSERT_EQ(window->Leaves().rowCount(), 2);  // the other square and the speck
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
  const run::LeafRow row = leaves.Row(square);
  EXPECT_EQ(row.areaPx, 576);
  EXPECT_NEAR(row.feretPx, 24 * std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(row.minFeretPx, 24, 1e-9);
  EXPECT_NEAR(row.convexAreaPx, 576, 1e-9);
  EXPECT_NEAR(row.solidity, 1, 1e-9);
  ASSERT_TRUE(row.aspectRatio);
  EXPECT_NEAR(*row.aspectRatio, 1, 1e-9);
  ASSERT_TRUE(row.circularity);
  EXPECT_NEAR(*row.circularity, 4 * M_PI * 576 / (row.perimeterPx * row.perimeterPx), 1e-9);
  EXPECT_NEAR(leaves.Row(0).feretPx, std::sqrt(2.0), 1e-9);  // a lone pixel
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

// The marks come from the measurement's kept leaves on the preview's own
// leaf mask: at full size they are the label picture vrn-measure --mark
// label writes, pixel for pixel, with a filter, a reference object, a region
// that cuts leaves and numbers, and lesions.
TEST(ScanPreview, LabelMarksAreTheLabelPicture) {
  TempDir dir;
  const TestPicture picture = TwoLeaves();
  struct Case {
    const char* what;
    run::Settings settings;
  };
  std::vector<Case> cases(4);
  cases[0].what = "the speck dropped by the filter";
  cases[0].settings.minAreaMm2 = 1;
  cases[1].what = "the small square a reference";
  cases[1].settings.referenceAt = {{10, 10}};
  cases[1].settings.referenceAreaMm2 = 576 * (25.4 / 200) * (25.4 / 200);
  cases[2].what = "a region through both squares";
  cases[2].settings.region = PassRegion{10, 2, 60, 30};
  // With lesions the kept leaves' lesion pixels are black: a brown spot and
  // a yellowish pixel, whose (G - R) / (G + R) are below 0.
  cases[3].what = "lesions";
  cases[3].settings.lesions = true;
  TestPicture spotted = picture;
  spotted.Fill(10, 10, 12, 12, {120, 60, 30});
  spotted.Fill(50, 20, 50, 20, {90, 80, 30});
  for (const bool bitmap : {true, false}) {
    for (const Case& c : cases) {
      const std::string path = dir.File(bitmap ? "p.bmp" : "p.png");
      bitmap ? (void)WriteBitmap(path, c.settings.lesions ? spotted : picture)
             : WritePng(path, c.settings.lesions ? spotted : picture);
      SCOPED_TRACE(std::string(bitmap ? "bitmap, " : "PNG, ") + c.what);
      ASSERT_FALSE(c.settings.Check());
      const std::string marked = dir.File(bitmap ? "marked.bmp" : "marked.png");
      MeasureRequest request = c.settings.Request();
      request.mark = MarkMode::kLabel;
      const MeasureResult m = run::MeasureFile(request, path, marked);
      ASSERT_TRUE(m.Ok()) << m.problem.Text();
      std::vector<LeafShape> kept;
      m.leaves.ForEach([&](int, const LeafShape& leaf) { kept.push_back(leaf); });
      const QRect region(QPoint(m.region->left, m.region->top), QPoint(m.region->right, m.region->bottom));
      PreviewPicture preview =
          DecodePreview(path, kPreviewBytes, region, LeafClass{c.settings.channel, m.figures.threshold});
      ASSERT_TRUE(preview.problem.isEmpty()) << preview.problem.toStdString();
      std::optional<LesionTest> lesions;
      if (c.settings.lesions) lesions.emplace(c.settings.lesionBelow);
      PaintLabelMarks(preview, kept, m.leaves.Reference(), *m.region, LabelNumbers::kPainted,
                      lesions ? &*lesions : nullptr);
      if (c.settings.lesions) EXPECT_EQ(preview.image.pixel(11, 11), qRgb(0, 0, 0));
      EXPECT_EQ(preview.image, DecodePreview(marked).image);
      std::filesystem::remove(marked);
    }
  }
}

// Split pieces on the preview: each in its number's colour, as the label
// picture has them but near the line between them, which the preview's
// samples cannot draw.
TEST(ScanPreview, SplitPiecesAreColouredAsInTheLabelPicture) {
  TempDir dir;
  TestPicture picture(120, 60, {240, 240, 240});
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) {
      const int left = (x - 28) * (x - 28) + (y - 30) * (y - 30), right = (x - 92) * (x - 92) + (y - 30) * (y - 30);
      if (left <= 22 * 22 || right <= 22 * 22 || (y >= 29 && y <= 31 && x > 40 && x < 80)) picture.At(x, y) = {30, 120, 30};
      picture.At(x, y).b = static_cast<uint8_t>(picture.At(x, y).b + (x + y) % 3);
    }
  const std::string path = dir.File("touching.bmp");
  WriteBitmap(path, picture);
  run::Settings settings;
  settings.splitTouching = true;
  MeasureRequest request = settings.Request();
  request.mark = MarkMode::kLabel;
  const std::string marked = dir.File("marked.bmp");
  const MeasureResult m = run::MeasureFile(request, path, marked);
  ASSERT_TRUE(m.Ok()) << m.problem.Text();
  std::vector<LeafShape> kept;
  m.leaves.ForEach([&](int, const LeafShape& leaf) { kept.push_back(leaf); });
  ASSERT_EQ(kept.size(), 2u);
  const QRect region(QPoint(m.region->left, m.region->top), QPoint(m.region->right, m.region->bottom));
  PreviewPicture preview = DecodePreview(path, kPreviewBytes, region, LeafClass{settings.channel, m.figures.threshold});
  PaintLabelMarks(preview, kept, m.leaves.Reference(), *m.region, LabelNumbers::kPainted, nullptr);
  const QImage expected = DecodePreview(marked).image;
  int differing = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x)
      if (preview.image.pixel(x, y) != expected.pixel(x, y)) {
        ++differing;
        EXPECT_GT(x, 40) << y;  // on the bridge only
        EXPECT_LT(x, 80) << y;
      }
  EXPECT_LE(differing, 3 * 39);
  const auto rgb = [](Color c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); };
  EXPECT_EQ(preview.image.pixel(15, 30), rgb(KeptLeafColour(1)));
  EXPECT_EQ(preview.image.pixel(105, 30), rgb(KeptLeafColour(2)));
}

TEST(ScanPreview, ReducedPictureWithLabelMarks) {
  TempDir dir;
  const TestPicture picture = TwoLeaves();  // the speck is dropped by the filter
  const std::string path = dir.File("p.bmp");
  WriteBitmap(path, picture);
  PreviewPicture full = DecodePreview(path);
  ASSERT_TRUE(full.problem.isEmpty()) << full.problem.toStdString();
  EXPECT_EQ(full.image.size(), QSize(80, 40));
  EXPECT_EQ(full.image.pixel(5, 5), qRgb(30, 120, 31));
  EXPECT_TRUE(full.leafMask.empty());  // no leaf class, no mask
  // The mask within a region only.
  const LeafClass leafClass{kChannelBlue, 100};
  const PreviewPicture corner = DecodePreview(path, kPreviewBytes, QRect(QPoint(0, 0), QPoint(9, 9)), leafClass);
  int masked = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) masked += corner.LeafSample(x, y);
  EXPECT_EQ(masked, 36);  // leaf pixels 4..9 x 4..9

  run::Settings settings;
  settings.minAreaMm2 = 1;
  const run::FileResult result = run::MeasureOne(path, settings);
  ASSERT_TRUE(result.Ok());
  std::vector<LeafShape> kept;
  result.measured.leaves.ForEach([&](int, const LeafShape& leaf) { kept.push_back(leaf); });
  ASSERT_EQ(kept.size(), 2u);
  const PassRegion whole{0, 0, 79, 39};
  const LeafClass measured{kChannelBlue, result.measured.figures.threshold};
  const auto colour = [](Color c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); };
  // Reduced to a quarter of its pixels: every second pixel of every second
  // row, and a word of mask a row.
  PreviewPicture reduced = DecodePreview(path, 4 * 40 * 20 + 8 * 20, std::nullopt, measured);
  EXPECT_EQ(reduced.step, 2);
  EXPECT_EQ(reduced.image.size(), QSize(40, 20));
  PaintLabelMarks(reduced, kept, std::nullopt, whole);
  EXPECT_EQ(reduced.image.pixel(2, 2), colour(KeptLeafColour(1)));
  EXPECT_EQ(reduced.image.pixel(35, 16), colour(KeptLeafColour(2)));
  EXPECT_EQ(reduced.image.pixel(18, 0), colour(kDroppedLeafColour));  // the speck at 36,0
  EXPECT_EQ(reduced.image.pixel(0, 19), qRgb(240, 240, 242));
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
  // The histogram is the measurement's, at once; the picture is decoded off the GUI thread.
  const MeasureResult& m = window->Run()->Files()[0].result->measured;
  EXPECT_EQ(window->Histogram->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
            HistogramPicture(m.histogram, m.figures.threshold));
  EXPECT_TRUE(window->Preview->Preview().image.isNull());
  ASSERT_TRUE(shown.wait(10000));
  EXPECT_EQ(window->Preview->Preview().image.size(), QSize(80, 40));
  window->Preview->SetZoom(2);
  EXPECT_EQ(window->LeafAt({60, 20}), 3);  // the speck is leaf 1
  EXPECT_EQ(window->LeafAt({0, 0}), 0);
  QTest::mouseClick(window->Preview, Qt::LeftButton, {}, window->Preview->ToView({60, 20}).toPoint());
  const QModelIndex current = window->LeavesView->currentIndex();
  ASSERT_TRUE(current.isValid());
  EXPECT_EQ(window->LeavesView->model()->index(current.row(), 0).data().toInt(), 3);
  EXPECT_EQ(window->Preview->Outlined().boundingRect(), QRectF(44, 6, 28, 28));  // the leaf, outlined

  QTest::mousePress(window->Preview, Qt::LeftButton, {}, window->Preview->ToView({2, 3}).toPoint());
  QTest::mouseMove(window->Preview, window->Preview->ToView({20, 12}).toPoint());
  QTest::mouseRelease(window->Preview, Qt::LeftButton, {}, window->Preview->ToView({20, 12}).toPoint());
  EXPECT_EQ(window->RegionEdit->text(), "2,3,20,12");
  Finish(*window);
  ASSERT_TRUE(window->Run()->Files()[0].result->measured.region);
  EXPECT_EQ(window->Run()->Files()[0].result->measured.region->right, 20);
}

// A file of many leaves: each row is the column table's row of its leaf,
// typed, made as it is asked for; sorting orders every row and the leaves'
// numbers follow them.
// The preview fits its pane when it is shown, when a setting changes and
// when the pane's size changes, until the user zooms it.
TEST_F(ScansWindowTest, ThePreviewFitsItsPaneUntilTheUserZooms) {
  WriteBitmap(dir.Path() / "tall.bmp", LeafScene(200, 600, 5));
  ScansWindow window(platform, {QString::fromStdString(dir.File("tall.bmp"))});
  window.resize(900, 700);
  window.show();
  QSignalSpy shown(&window, &ScansWindow::PreviewShown);
  // Whole in the room without scroll bars, and touching it on one side.
  const auto fitted = [&] {
    QCoreApplication::processEvents();
    const QSize room = window.PreviewArea->maximumViewportSize();
    const QSize view = window.Preview->size();
    return view.width() <= room.width() && view.height() <= room.height() &&
           (room.width() - view.width() <= 4 || room.height() - view.height() <= 4);
  };
  ASSERT_TRUE(shown.wait(10000));
  EXPECT_TRUE(fitted());
  for (const QSize size : {QSize(700, 500), QSize(1100, 900)}) {
    window.resize(size);
    EXPECT_TRUE(fitted()) << size.width() << " x " << size.height();
  }
  window.MethodBox->setCurrentIndex(window.MethodBox->findText("discriminant"));
  emit window.MethodBox->activated(window.MethodBox->currentIndex());
  ASSERT_TRUE(shown.wait(10000));
  EXPECT_TRUE(fitted());

  // Zoomed by the user, the preview keeps its zoom through a resize and a
  // new run; Fit to Window follows the pane again.
  window.ZoomPreview(2);
  const double zoom = window.Preview->Zoom();
  window.resize(800, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.Preview->Zoom(), zoom);
  window.MethodBox->setCurrentIndex(window.MethodBox->findText("intermean"));
  emit window.MethodBox->activated(window.MethodBox->currentIndex());
  ASSERT_TRUE(shown.wait(10000));
  EXPECT_EQ(window.Preview->Zoom(), zoom);
  window.FitPreview();
  EXPECT_TRUE(fitted());
  window.resize(1000, 750);
  EXPECT_TRUE(fitted());
  Finish(window);
}

TEST_F(ScansWindowTest, ManyLeavesAreTypedRowsOfTheColumnTable) {
  const std::string path = dir.File("specks.bmp");
  WriteBitmap(path, Specks(100, 50));
  const auto window = Open({QString::fromStdString(path)});
  const LeavesTable& leaves = window->Leaves();
  const MeasureResult& m = window->Run()->Files()[0].result->measured;
  ASSERT_EQ(m.leaves.Count(), 5000u);
  ASSERT_EQ(leaves.rowCount(), 5000);
  std::vector<LeafShape> shapes;
  m.leaves.ForEach([&](int, const LeafShape& leaf) { shapes.push_back(leaf); });
  for (const int row : {0, 1, 2, 2499, 4999}) {
    SCOPED_TRACE(row);
    const run::LeafRow expected = run::MakeLeafRow(row + 1, shapes[row], *m.dpi);
    int column = 0;
    for (const run::Column<run::LeafRow>& of : run::LeafColumns(window->Run()->Settings())) {
      const run::Field field = of.value(expected);
      for (int part = 0; part < std::max<int>(1, static_cast<int>(of.parts.size())); ++part, ++column) {
        SCOPED_TRACE(of.key);
        const QVariant shown = leaves.data(leaves.index(row, column));
        std::visit(
            [&](const auto& cell) {
              using T = std::decay_t<decltype(cell)>;
              if constexpr (std::is_same_v<T, std::monostate>) {
                EXPECT_FALSE(shown.isValid());
              } else if constexpr (std::is_same_v<T, bool>) {
                EXPECT_EQ(shown.typeId(), QMetaType::Bool);
                EXPECT_EQ(shown.toBool(), cell);
              } else if constexpr (std::is_same_v<T, int64_t>) {
                EXPECT_EQ(shown.typeId(), QMetaType::LongLong);
                EXPECT_EQ(shown.toLongLong(), cell);
              } else if constexpr (std::is_same_v<T, double>) {
                EXPECT_EQ(shown.typeId(), QMetaType::Double);
                EXPECT_EQ(shown.toDouble(), cell);
              } else {
                ADD_FAILURE() << "a leaf column of another type";
              }
            },
            field.cells[part]);
      }
    }
  }
  // A lone pixel has no circularity; a speck of the first row touches the edge.
  int circularity = 0;
  while (circularity < leaves.columnCount() && leaves.headerData(circularity, Qt::Horizontal).toString() != "circularity")
    ++circularity;
  ASSERT_LT(circularity, leaves.columnCount());
  EXPECT_FALSE(leaves.data(leaves.index(1, circularity)).isValid());
  EXPECT_TRUE(leaves.Row(1).touchesEdge);

  const int areaColumn = 1;
  ASSERT_EQ(leaves.headerData(areaColumn, Qt::Horizontal).toString(), "area_px");
  window->LeavesView->sortByColumn(areaColumn, Qt::DescendingOrder);
  window->ShowFile(0);  // shown again, in the order chosen
  const QAbstractItemModel* shown = window->LeavesView->model();
  int wide = 0;
  for (int row = 0; row < shown->rowCount(); ++row) {
    const qlonglong area = shown->index(row, areaColumn).data().toLongLong();
    wide += area == 2;
    if (row == 0) continue;
    const qlonglong before = shown->index(row - 1, areaColumn).data().toLongLong();
    EXPECT_GE(before, area);
    if (before == area) {  // equal areas keep the leaves' order
      EXPECT_LT(shown->index(row - 1, 0).data().toInt(), shown->index(row, 0).data().toInt());
    }
  }
  EXPECT_EQ(wide, 1667);
  window->SelectLeaf(4999);
  EXPECT_EQ(shown->index(window->LeavesView->currentIndex().row(), 0).data().toInt(), 4999);
  EXPECT_EQ(leaves.Row(window->LeavesView->currentIndex().row()).leaf, 4999);
  // The selected leaf stays selected when the order changes back.
  window->LeavesView->sortByColumn(-1, Qt::AscendingOrder);
  EXPECT_EQ(window->LeavesView->currentIndex().row(), 4998);
}

// A shown bitmap is read by the run's measurement and once for its preview
// each time it is chosen: the label marks come with the preview's read.
TEST_F(ScansWindowTest, AShownFileIsReadOnceForEachPreview) {
  const std::string first = dir.File("two.bmp"), second = dir.File("a.bmp");
  WriteBitmap(first, TwoLeaves());
  OpenCount firstOpens(first), secondOpens(second);
  auto window = std::make_unique<ScansWindow>(platform, QStringList{QString::fromStdString(first),
                                                                    QString::fromStdString(second)});
  QSignalSpy shown(window.get(), &ScansWindow::PreviewShown);
  Finish(*window);
  if (shown.isEmpty()) {
    ASSERT_TRUE(shown.wait(10000));
  }
  EXPECT_EQ(shown.size(), 1);
  EXPECT_EQ(firstOpens.Opens(), 2);
  EXPECT_EQ(secondOpens.Opens(), 1);
  EXPECT_EQ(window->Preview->Preview().image.pixel(4, 4), qRgb(RedOf(KeptLeafColour(2)), GreenOf(KeptLeafColour(2)),
                                                              BlueOf(KeptLeafColour(2))));
  for (const int row : {1, 0}) {
    SCOPED_TRACE(row);
    window->FilesView->selectRow(row);
    ASSERT_TRUE(shown.wait(10000));
  }
  EXPECT_EQ(shown.size(), 3);
  EXPECT_EQ(firstOpens.Opens(), 3);
  EXPECT_EQ(secondOpens.Opens(), 2);
}

// However many leaves a file has, the preview writes no more numbers than
// its view has room for, each within the view and clear of the others.
TEST(ScanPreview, LeafNumbersTakeTheRoomTheViewHas) {
  const auto grid = [](int side, int every) {
    std::vector<LeafShape> leaves;
    for (int y = 0; y < side; y += every)
      for (int x = 0; x < side; x += every) {
        LeafShape& leaf = leaves.emplace_back();
        leaf.centroidX = x + every / 2.0;
        leaf.centroidY = y + every / 2.0;
      }
    return leaves;
  };
  const double digitWidth = 7, height = 14;
  const struct {
    const char* what;
    std::vector<LeafShape> leaves;
    double zoom;
    QSize view;
    std::size_t placed;  // 0: some, as many as there is room for
  } cases[] = {
      {"a million leaves at a tenth", grid(2000, 2), 0.1, QSize(200, 200), 0},
      {"a few leaves, far apart", grid(2000, 500), 0.2, QSize(400, 400), 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> placed = PlaceLabels(c.leaves, c.zoom, c.view, digitWidth, height);
    if (c.placed > 0) {
      EXPECT_EQ(placed.size(), c.placed);
    }
    EXPECT_LE(placed.size(), static_cast<std::size_t>(c.view.width() * c.view.height() / (digitWidth * height)));
    EXPECT_GT(placed.size(), 0u);
    std::vector<QRectF> boxes;
    for (const int i : placed) {
      int digits = static_cast<int>(std::to_string(i + 1).size());
      const double width = digits * digitWidth + 4;
      const QRectF box(c.leaves[i].centroidX * c.zoom - width / 2, c.leaves[i].centroidY * c.zoom - height / 2, width,
                       height);
      EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(c.view)).contains(box));
      for (const QRectF& other : boxes) EXPECT_FALSE(box.intersects(other));
      boxes.push_back(box);
    }
  }
}

}  // namespace
}  // namespace vrn::test
