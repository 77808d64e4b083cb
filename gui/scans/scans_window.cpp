/*
 * Drives measuring runs from a window: the controls become vrn-measure arguments, the command's
 * parser turns those into options, and a ScanRun measures the collected paths with them.
 * MeasureAgain is the hub that edited settings, a dragged region and a picked reference point lead
 * back to. A measured file reaches ShowFile, which fills the leaves table at once and has a pool
 * thread decode the picture for ShowPreview. A file's index in the run is its source row in the
 * files table, while view rows pass through sort proxies. The files table points at run_, so it is
 * emptied before the run is replaced or destroyed.
 */
#include "gui/scans/scans_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>
#include <limits>

#include "cli/batch.h"
#include "cli/measure_options.h"
#include "gui/platform/platform.h"

namespace vrn {

namespace {

// Engine paths are bytes in the file system's encoding, not UTF-16. ShownPath is the way back, so
// a path should cross between Qt and the engine through this pair.
std::string EnginePath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString ShownPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The measured region in picture coordinates; none when the file was refused first.
std::optional<QRect> RegionOf(const MeasureResult& result) {
  // The two-corner QRect counts both corners as inside, so left 10 and right 19 make a width of
  // 10. RegionDragged writes right() and bottom() by the same convention.
  if (!result.region) return std::nullopt;
  return QRect(QPoint(result.region->left, result.region->top), QPoint(result.region->right, result.region->bottom));
}

// The bounding box of the leaf in `row` of the leaves table.
QRect LeafBox(const LeavesTable& leaves, int row) {
  // Columns are looked up by name, and a name the table lacks yields an invalid QVariant, which
  // toInt() reads as 0. Renaming a bbox column therefore breaks this without any error.
  return QRect(QPoint(leaves.Value(row, "bbox_left").toInt(), leaves.Value(row, "bbox_top").toInt()),
               QPoint(leaves.Value(row, "bbox_right").toInt(), leaves.Value(row, "bbox_bottom").toInt()));
}

}  // namespace

std::vector<std::string> CollectScanPaths(const QStringList& paths, QString& problems) {
  std::vector<std::string> names;
  for (const QString& path : paths) names.push_back(EnginePath(path));
  std::string reasons;
  bool failed = false;
  std::vector<std::string> files;
  for (cli::InputFile& input : cli::CollectInputs(names, reasons, failed)) files.push_back(std::move(input.path));
  // Trimmed so that a text of mere line ends counts as empty; the constructor decides by isEmpty()
  // whether there is something to report.
  problems = QString::fromLocal8Bit(reasons).trimmed();
  return files;
}

// The order matters towards the end: the tables, views and buttons must exist before MeasureAgain,
// which fills and enables them.
ScansWindow::ScansWindow(Platform& platform, const QStringList& paths, QWidget* parent)
    : QMdiSubWindow(parent), platform_(platform) {
  // Closing the window destroys it, so the destructor is where the background work has to be
  // brought to an end.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("ScansWindow"));
  setWindowIcon(QApplication::windowIcon());
  // With one thread, previews are decoded one after another, and ShowFile can drop those still
  // waiting by clearing the pool.
  previewPool_.setMaxThreadCount(1);

  files_ = new FilesTable(this);
  leaves_ = new LeavesTable(this);
  // Sorting happens in the proxies and leaves the models in their own order. A row taken from a
  // view needs mapToSource before it indexes a model, and a model row needs mapFromSource before
  // it is selected in a view.
  filesOrder_ = new QSortFilterProxyModel(this);
  filesOrder_->setSourceModel(files_);
  leavesOrder_ = new QSortFilterProxyModel(this);
  leavesOrder_->setSourceModel(leaves_);

  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->addWidget(MakeSettings());

  auto* bar = new QHBoxLayout;
  Progress = new QProgressBar;
  StopButton = new QPushButton(QStringLiteral("Stop"));
  StopButton->setToolTip(QStringLiteral("Esc"));
  ExportButton = new QPushButton(QStringLiteral("Export"));
  auto* exportMenu = new QMenu(ExportButton);
  QAction* exportLeaves = exportMenu->addAction(QStringLiteral("Leaves Table (CSV)…"));
  exportLeaves->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+E")));
  exportLeaves->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // The shortcut works where the action has been added as well as in the menu. Adding it to the
  // window lets Ctrl+Shift+E work while the focus is in the window or one of its children.
  addAction(exportLeaves);
  connect(exportLeaves, &QAction::triggered, this, [this] { Export(ScanTable::kLeaves); });
  connect(exportMenu->addAction(QStringLiteral("Files Table (CSV)…")), &QAction::triggered, this,
          [this] { Export(ScanTable::kFiles); });
  connect(exportMenu->addAction(QStringLiteral("JSON Lines…")), &QAction::triggered, this,
          [this] { Export(ScanTable::kJsonLines); });
  ExportSamplesAction = exportMenu->addAction(QStringLiteral("Samples Table (CSV)…"));
  ExportSamplesAction->setToolTip(QStringLiteral("needs a sample separator"));
  connect(ExportSamplesAction, &QAction::triggered, this, [this] { Export(ScanTable::kSamples); });
  connect(exportMenu->addAction(QStringLiteral("Label Pictures into a Folder…")), &QAction::triggered, this,
          &ScansWindow::ExportLabels);
  ExportButton->setMenu(exportMenu);
  bar->addWidget(Progress, 1);
  bar->addWidget(StopButton);
  bar->addWidget(ExportButton);
  layout->addLayout(bar);
  StatusLine = new QLabel;
  StatusLine->setObjectName(QStringLiteral("StatusLine"));
  StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  StatusLine->setWordWrap(true);
  layout->addWidget(StatusLine);

  FilesView = new QTableView;
  LeavesView = new QTableView;
  for (auto [view, model] : {std::pair{FilesView, filesOrder_}, std::pair{LeavesView, leavesOrder_}}) {
    view->setModel(model);
    // Enabling sorting sorts at once by the header's current column, so the call with column -1,
    // which restores the source order, has to follow it.
    view->setSortingEnabled(true);
    view->sortByColumn(-1, Qt::AscendingOrder);  // the run's order until a column is chosen
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  }
  Preview = new PreviewView;
  PreviewArea = new QScrollArea;
  PreviewArea->setWidget(Preview);
  PreviewArea->setAlignment(Qt::AlignCenter);
  auto* tables = new QSplitter(Qt::Vertical);
  tables->addWidget(FilesView);
  tables->addWidget(LeavesView);
  Histogram = new QLabel;
  Histogram->setObjectName(QStringLiteral("Histogram"));
  Histogram->setAlignment(Qt::AlignCenter);
  auto* previewSide = new QWidget;
  auto* previewLayout = new QVBoxLayout(previewSide);
  previewLayout->setContentsMargins(0, 0, 0, 0);
  previewLayout->addWidget(PreviewArea, 1);
  previewLayout->addWidget(Histogram);
  auto* split = new QSplitter(Qt::Horizontal);
  split->addWidget(tables);
  split->addWidget(previewSide);
  // The sizes act as weights: the splitter scales them to the room it has, so equal numbers give
  // two equal halves.
  split->setSizes({1, 1});
  layout->addWidget(split, 1);
  setWidget(body);

  connect(StopButton, &QPushButton::clicked, this, &ScansWindow::Stop);
  const auto key = [this](const char* keys, auto command) {
    auto* action = new QAction(this);
    action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    connect(action, &QAction::triggered, this, command);
  };
  key("Esc", [this] { Stop(); });  // the frame's View menu zooms the preview
  connect(Preview, &PreviewView::ZoomWheel, this, [this](int steps) { steps > 0 ? Preview->ZoomIn() : Preview->ZoomOut(); });
  connect(Preview, &PreviewView::Clicked, this, &ScansWindow::PreviewClicked);
  connect(Preview, &PreviewView::RegionDragged, this, &ScansWindow::RegionDragged);
  // setModel gives a view its selection model, so these connections must come after it; setting
  // another model later would leave them on the old selection model.
  connect(FilesView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            ShowFile(current.isValid() ? filesOrder_->mapToSource(current).row() : -1);
          });
  connect(LeavesView->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &ScansWindow::LeafRowChosen);

  // The problems are shown last because MeasureAgain writes its own text to the status line and
  // would replace them.
  QString problems;
  paths_ = CollectScanPaths(paths, problems);
  MeasureAgain();
  if (!problems.isEmpty()) StatusLine->setText(problems);
}

// A preview job holds `this`, so waiting jobs are dropped and the running one is waited for before
// any member goes. A result it has already posted is discarded with the window, its receiver. The
// files table lets go of the run before the run is destroyed.
ScansWindow::~ScansWindow() {
  previewPool_.clear();
  previewPool_.waitForDone();
  files_->Show(nullptr);
  run_.reset();  // stops the run and waits for the files being measured
}

QWidget* ScansWindow::MakeSettings() {
  // Two rows: how pixels become leaf, then which leaves count.
  auto* settings = new QWidget;
  auto* rows = new QVBoxLayout(settings);
  rows->setContentsMargins(0, 0, 0, 0);
  auto* form = new QHBoxLayout;
  rows->addLayout(form);
  // Captures `form` by reference: once `form` is pointed at the second row below, the same helper
  // fills that row. The buddy makes the caption's & key move the focus to the control.
  const auto labelled = [&](const QString& label, QWidget* control) {
    auto* caption = new QLabel(label);
    caption->setBuddy(control);
    form->addWidget(caption);
    form->addWidget(control);
  };
  ChannelBox = new QComboBox;
  // Each item shows the engine's name and carries the engine's constant. SettingArguments passes
  // the shown text on as the option's value, so the text must stay a name the parser accepts.
  for (uint8_t c : {kChannelRed, kChannelGreen, kChannelBlue})
    ChannelBox->addItem(QString::fromLatin1(ChannelName(c).data()), c);
  ChannelBox->setCurrentIndex(ChannelBox->findData(MeasureRequest{}.channel));
  labelled(QStringLiteral("&Channel"), ChannelBox);
  MethodBox = new QComboBox;
  for (uint8_t m : {kMethodDiscriminant, kMethodIntermean, kMethodMinimumErr})
    MethodBox->addItem(QString::fromLatin1(MethodName(m).data()), m);
  MethodBox->setCurrentIndex(MethodBox->findData(MeasureRequest{}.method));
  labelled(QStringLiteral("&Method"), MethodBox);
  ResolutionBox = new QComboBox;
  ResolutionBox->addItem(QStringLiteral("dpi"), kDpiNumber);
  ResolutionBox->addItem(QStringLiteral("from the file"), kDpiFromFile);
  ResolutionBox->addItem(QStringLiteral("from a reference"), kDpiReference);
  labelled(QStringLiteral("&Resolution"), ResolutionBox);
  DpiBox = new QSpinBox;
  DpiBox->setRange(1, 32767);
  // Takes the default from a fresh MeasureRequest, as the channel and method do. The value is
  // dereferenced untested, so a default request must have a dpi.
  DpiBox->setValue(*MeasureRequest{}.dpi);
  form->addWidget(DpiBox);
  ReferenceXBox = new QSpinBox;
  ReferenceYBox = new QSpinBox;
  for (QSpinBox* box : {ReferenceXBox, ReferenceYBox}) {
    box->setRange(0, std::numeric_limits<int32_t>::max());
    box->setMaximumWidth(110);
  }
  ReferenceXBox->setPrefix(QStringLiteral("x "));
  ReferenceYBox->setPrefix(QStringLiteral("y "));
  ReferenceXBox->setToolTip(QStringLiteral("a pixel of the reference object, in picture coordinates"));
  ReferenceYBox->setToolTip(ReferenceXBox->toolTip());
  form->addWidget(ReferenceXBox);
  form->addWidget(ReferenceYBox);
  PickReferenceButton = new QPushButton(QStringLiteral("&Pick"));
  PickReferenceButton->setCheckable(true);
  PickReferenceButton->setToolTip(QStringLiteral("click the reference object on the preview"));
  form->addWidget(PickReferenceButton);
  ReferenceAreaEdit = new QLineEdit;
  ReferenceAreaEdit->setPlaceholderText(QStringLiteral("area mm²"));
  ReferenceAreaEdit->setToolTip(QStringLiteral("the reference object's area in mm²"));
  ReferenceAreaEdit->setMaximumWidth(80);
  form->addWidget(ReferenceAreaEdit);
  form->addStretch(1);
  form = new QHBoxLayout;
  rows->addLayout(form);
  RegionEdit = new QLineEdit;
  RegionEdit->setPlaceholderText(QStringLiteral("whole picture"));
  RegionEdit->setToolTip(QStringLiteral("LEFT,TOP,RIGHT,BOTTOM in picture pixels; drag on the preview"));
  labelled(QStringLiteral("Re&gion"), RegionEdit);
  MinAreaEdit = new QLineEdit;
  MaxAreaEdit = new QLineEdit;
  for (QLineEdit* edit : {MinAreaEdit, MaxAreaEdit}) {
    edit->setPlaceholderText(QStringLiteral("none"));
    edit->setMaximumWidth(80);
  }
  labelled(QStringLiteral("Leaf area mm² from"), MinAreaEdit);
  labelled(QStringLiteral("to"), MaxAreaEdit);
  ExcludeEdgeBox = new QCheckBox(QStringLiteral("E&xclude edge leaves"));
  form->addWidget(ExcludeEdgeBox);
  SampleSepEdit = new QLineEdit;
  SampleSepEdit->setPlaceholderText(QStringLiteral("none"));
  SampleSepEdit->setToolTip(QStringLiteral("a file's sample: its name up to the first of these characters"));
  SampleSepEdit->setMaximumWidth(60);
  labelled(QStringLiteral("Sample &separator"), SampleSepEdit);
  form->addStretch(1);

  // activated comes from the user's choice and not from setCurrentIndex, so code can set these
  // boxes without starting a run.
  connect(ChannelBox, &QComboBox::activated, this, &ScansWindow::MeasureAgain);
  connect(MethodBox, &QComboBox::activated, this, &ScansWindow::MeasureAgain);
  // Two signals on purpose: visibility follows every change of the index, also one made by code,
  // while measuring again waits for the user's choice.
  connect(ResolutionBox, &QComboBox::currentIndexChanged, this, &ScansWindow::ShowResolutionChoice);
  connect(ResolutionBox, &QComboBox::activated, this, &ScansWindow::MeasureAgain);
  for (QSpinBox* box : {DpiBox, ReferenceXBox, ReferenceYBox})
    connect(box, &QSpinBox::editingFinished, this, &ScansWindow::MeasureAgain);
  // The first item was already current before the connection was made, so the starting visibility
  // has to be set by hand.
  ShowResolutionChoice();
  for (QLineEdit* edit : {RegionEdit, MinAreaEdit, MaxAreaEdit, ReferenceAreaEdit, SampleSepEdit})
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
      // editingFinished comes on Enter and again when the focus leaves. The modified flag, cleared
      // below, keeps the second from measuring everything anew, and merely tabbing through a field
      // starts nothing.
      if (edit->isModified()) MeasureAgain();
      edit->setModified(false);
    });
  connect(ExcludeEdgeBox, &QCheckBox::toggled, this, &ScansWindow::MeasureAgain);
  return settings;
}

void ScansWindow::ShowResolutionChoice() {
  const int choice = ResolutionBox->currentData().toInt();
  DpiBox->setVisible(choice == kDpiNumber);
  // The list's type is spelled out because the controls are of different classes, from which a
  // braced list could not deduce a common pointer type.
  for (QWidget* control : std::initializer_list<QWidget*>{ReferenceXBox, ReferenceYBox, PickReferenceButton, ReferenceAreaEdit})
    control->setVisible(choice == kDpiReference);
  // A button left checked while hidden would still take the next preview click as a reference
  // point instead of selecting a leaf.
  if (choice != kDpiReference) PickReferenceButton->setChecked(false);
}

// Leaves out empty fields, so the command's own defaults apply, and checks nothing itself. A dpi
// of 600, the region 0,0,99,49 and the edge box checked give --leaves, the channel and method,
// then --dpi 600 --region 0,0,99,49 --exclude-edge.
QStringList ScansWindow::SettingArguments() const {
  QStringList arguments{QStringLiteral("--leaves"), QStringLiteral("--channel"), ChannelBox->currentText(),
                        QStringLiteral("--method"), MethodBox->currentText()};
  const auto optional = [&](const char* option, const QLineEdit* edit, bool trimmed = true) {
    if (const QString value = trimmed ? edit->text().trimmed() : edit->text(); !value.isEmpty())
      arguments << QString::fromLatin1(option) << value;
  };
  switch (ResolutionBox->currentData().toInt()) {
    case kDpiNumber: arguments << QStringLiteral("--dpi") << QString::number(DpiBox->value()); break;
    case kDpiFromFile: arguments << QStringLiteral("--dpi") << QStringLiteral("file"); break;
    case kDpiReference:
      arguments << QStringLiteral("--reference-at")
                << QStringLiteral("%1,%2").arg(ReferenceXBox->value()).arg(ReferenceYBox->value());
      optional("--reference-area", ReferenceAreaEdit);
      break;
  }
  optional("--region", RegionEdit);
  optional("--min-area", MinAreaEdit);
  optional("--max-area", MaxAreaEdit);
  if (ExcludeEdgeBox->isChecked()) arguments << QStringLiteral("--exclude-edge");
  optional("--sample-sep", SampleSepEdit, false);  // a space may end a sample's name
  return arguments;
}

// Sends the controls through the command's parser, so the rules for valid values live there and
// not in the window. A new control takes effect by adding its argument in SettingArguments.
cli::Options ScansWindow::Settings() const {
  std::vector<std::string> args;
  for (const QString& argument : SettingArguments()) args.push_back(QFile::encodeName(argument).toStdString());
  args.push_back(".");  // the command wants a PATH; the window's files are its own
  return cli::ParseArguments(args);
}

// Settings are parsed before anything is touched: if they are refused, the current run, its tables
// and runSettings_ stay as they are and the status line gives the reason.
void ScansWindow::MeasureAgain() {
  cli::Options settings;
  try {
    settings = Settings();
  } catch (const cli::UsageError& error) {
    StatusLine->setText(QString::fromStdString(error.what()));
    return;
  }
  StatusLine->setText(QStringLiteral("vrn-measure ") + SettingArguments().join(' ') + QStringLiteral(" …"));
  files_->Show(nullptr);
  // Kept because the controls may be edited after the run starts; exports and the sample column
  // must match what was measured, not what the fields now say.
  runSettings_ = settings;
  // The assignment destroys the previous run, and its signal connections go with it, so the new
  // run needs its own below. They are made before Start so that no signal is missed.
  run_ = std::make_unique<ScanRun>(paths_, settings.measure);
  files_->Show(run_.get(), settings.sampleSeparators);
  ExportSamplesAction->setEnabled(!settings.sampleSeparators.empty());
  connect(run_.get(), &ScanRun::FileMeasured, this, [this](int index) {
    ShowProgress();
    // Follows the file that was shown before the run began, or the first file if none was. Indices
    // carry over between runs because paths_ does not change.
    if (index == shownFile_ || (shownFile_ < 0 && index == 0)) {
      FilesView->selectRow(filesOrder_->mapFromSource(files_->index(index, 0)).row());
      // Selecting the row leads to ShowFile when the current row changes, but not when it is
      // already current, as after a click on a file still waiting to be measured. The direct call
      // covers that; a preview requested twice is settled by its number.
      ShowFile(index);
    }
  });
  connect(run_.get(), &ScanRun::Finished, this, [this] {
    ShowProgress();
    emit RunFinished();
  });
  Progress->setRange(0, static_cast<int>(paths_.size()));
  // ShowFile(-1) clears the old leaves and preview and makes previews still under way stale, but
  // it also resets shownFile_. Putting the index back lets the FileMeasured handler above return
  // to the same file once it is measured again.
  const int shown = shownFile_;
  ShowFile(-1);
  shownFile_ = shown;
  run_->Start();
  ShowProgress();
}

// Needs a run, and is called after each event that may change its state. With 3 of 12 files done
// the title reads "Scans (3 of 12)"; the Stop button goes off as soon as a stop is requested, even
// if files are still being finished.
void ScansWindow::ShowProgress() {
  const int done = run_->DoneCount();
  const int all = static_cast<int>(run_->Files().size());
  Progress->setValue(done);
  StopButton->setEnabled(run_->Running() && !run_->Stopped());
  setWindowTitle(QStringLiteral("Scans (%1 of %2)").arg(done).arg(all));
}

void ScansWindow::Stop() {
  if (!run_) return;
  run_->Stop();
  ShowProgress();
  files_->Show(run_.get(), runSettings_.sampleSeparators);  // rows not begun now say so
}

void ScansWindow::closeEvent(QCloseEvent* event) {
  // Asks the run to stop at once, so the destructor, which comes later, has less left to wait for.
  if (run_) run_->Stop();
  event->accept();
}

// Needs run_ even for -1, since the request is read from it. A file without a result yet is
// remembered as shown but leaves the tables and preview empty; the run's FileMeasured signal calls
// this again when its result arrives.
void ScansWindow::ShowFile(int index) {
  shownFile_ = index;
  // Makes any preview still being decoded stale. The number is changed and compared on the GUI
  // thread alone, so it needs no lock.
  ++previewNumber_;
  previewPool_.clear();  // a preview not begun is no longer wanted
  const ScannedFile* file = index >= 0 ? &run_->Files()[index] : nullptr;
  const MeasureResult* result = file != nullptr && file->result ? &*file->result : nullptr;
  leaves_->Show(result, run_->Request());
  Preview->Show({});
  Histogram->clear();
  if (result == nullptr) return;
  const std::optional<QRect> regionRect = RegionOf(*result);
  // The threshold has a meaning only for a successful measurement. Otherwise the picture is still
  // decoded, but without a leaf class and without label marks.
  const std::optional<LeafClass> leafClass =
      result->Ok() ? std::optional<LeafClass>(LeafClass{run_->Request().channel, result->figures.threshold})
                   : std::nullopt;
  // Decoded and marked off the GUI thread: a large picture takes a while.
  previewPool_.start([this, number = previewNumber_, path = file->path, request = run_->Request(),
                      marked = result->Ok(), regionRect, leafClass] {
    // Held by a shared pointer so that the posted call can take the picture over without copying
    // its pixels.
    auto preview = std::make_shared<PreviewPicture>(DecodePreview(path, kPreviewBytes, regionRect, leafClass));
    if (marked) PaintLabelMarks(*preview, path, request);
    // Widgets may be touched only on the GUI thread, so the result is queued to it. The number is
    // tested there, at the time of showing, since another file may have been chosen in the
    // meantime.
    QMetaObject::invokeMethod(
        this, [this, number, preview] { if (number == previewNumber_) ShowPreview(std::move(*preview)); },
        Qt::QueuedConnection);
  });
}

// Runs only for the preview last asked for, so shownFile_ is still the file it was decoded from,
// that file has a result, and the leaves table holds its leaves.
void ScansWindow::ShowPreview(PreviewPicture preview) {
  const ScannedFile& file = run_->Files()[shownFile_];
  const MeasureResult& result = *file.result;
  if (!preview.problem.isEmpty()) StatusLine->setText(ShownPath(file.path) + QStringLiteral(": ") + preview.problem);
  const uint8_t channel = run_->Request().channel;
  const int threshold = result.Ok() ? result.figures.threshold : -1;
  // The histograms are indexed from the red channel, so the channel constants must stay
  // consecutive. This has to come before the preview is moved into the view below; -1 stands for
  // no threshold.
  Histogram->setPixmap(QPixmap::fromImage(HistogramPicture(preview.histogram[channel - kChannelRed], threshold)));
  Histogram->setToolTip(QStringLiteral("%1 channel; threshold %2")
                            .arg(QString::fromLatin1(ChannelName(channel).data()))
                            .arg(result.Ok() ? QString::number(threshold) : QStringLiteral("none")));
  Preview->Show(std::move(preview));
  Preview->ShowRegion(RegionOf(result));
  std::vector<PreviewView::Label> labels;
  for (int row = 0; row < leaves_->rowCount(); ++row)
    labels.push_back({leaves_->Value(row, "leaf").toInt(),
                      QPointF(leaves_->Value(row, "centroid_x").toDouble(), leaves_->Value(row, "centroid_y").toDouble())});
  Preview->ShowLabels(std::move(labels));
  FitPreview();
  emit PreviewShown();
}

// Leaves two pixels free each way: a viewport of 600 by 400 fits the picture into 598 by 398.
void ScansWindow::FitPreview() { Preview->FitTo(PreviewArea->viewport()->size() - QSize(2, 2)); }

int ScansWindow::LeafAt(QPoint at) const {
  // The kept leaf whose box holds the point, the nearest centroid first.
  int best = 0;
  double bestDistance = 0;
  // Boxes of neighbouring leaves can overlap, so the squared distance to the centroid decides. At
  // (10,10), a centroid at (13,14) gives 9 + 16 = 25 and beats one at (10,16) with 36; on a tie
  // the earlier row stays. The 0 in `best` means none yet, which relies on leaf numbers starting
  // at 1.
  for (int row = 0; row < leaves_->rowCount(); ++row) {
    if (!LeafBox(*leaves_, row).contains(at)) continue;
    const double dx = leaves_->Value(row, "centroid_x").toDouble() - at.x();
    const double dy = leaves_->Value(row, "centroid_y").toDouble() - at.y();
    if (best == 0 || dx * dx + dy * dy < bestDistance) {
      best = leaves_->Value(row, "leaf").toInt();
      bestDistance = dx * dx + dy * dy;
    }
  }
  return best;
}

void ScansWindow::SelectLeaf(int number) {
  // Takes leaf n to stand in source row n - 1. LeafAt's 0 for a click beside the leaves ends here
  // and clears the selection; the outline is removed directly because clearSelection leaves the
  // current row unchanged and so does not reach LeafRowChosen.
  if (number <= 0 || number > leaves_->rowCount()) {
    LeavesView->clearSelection();
    Preview->Outline({});
    return;
  }
  LeavesView->selectRow(leavesOrder_->mapFromSource(leaves_->index(number - 1, 0)).row());
}

void ScansWindow::LeafRowChosen() {
  const QModelIndex current = leavesOrder_->mapToSource(LeavesView->selectionModel()->currentIndex());
  const MeasureResult* result = shownFile_ >= 0 && run_->Files()[shownFile_].result ? &*run_->Files()[shownFile_].result : nullptr;
  if (!current.isValid() || result == nullptr) {
    Preview->Outline({});
    return;
  }
  const int row = current.row();
  const QRect box = LeafBox(*leaves_, row);
  // The corner of the box is a fallback start for the outline and need not lie on the leaf. The
  // loop below replaces it with the leaf's own first point when a leaf in the result has the row's
  // number.
  QPoint first = box.topLeft();
  const int number = leaves_->Value(row, "leaf").toInt();
  result->leaves.ForEach([&](int n, const LeafShape& leaf) {
    if (n == number) first = QPoint(leaf.firstX, leaf.firstY);
  });
  Preview->Outline(LeafOutline(Preview->Preview(), first, box));
}

// While Pick is checked, one click sets the reference point and unchecks the button, so the next
// click selects leaves again. Setting the boxes from code does not emit editingFinished, hence the
// explicit MeasureAgain.
void ScansWindow::PreviewClicked(QPoint at) {
  if (!PickReferenceButton->isChecked()) {
    SelectLeaf(LeafAt(at));
    return;
  }
  PickReferenceButton->setChecked(false);
  ReferenceXBox->setValue(at.x());
  ReferenceYBox->setValue(at.y());
  MeasureAgain();
}

void ScansWindow::RegionDragged(QRect region) {
  // A drag from (10,20) over 100 by 50 pixels is written as 10,20,109,69. setText clears the
  // field's modified flag, so leaving the field later does not start a second run.
  RegionEdit->setText(
      QStringLiteral("%1,%2,%3,%4").arg(region.left()).arg(region.top()).arg(region.right()).arg(region.bottom()));
  MeasureAgain();
}

void ScansWindow::Export(ScanTable table) {
  const bool csv = table != ScanTable::kJsonLines;
  if (table == ScanTable::kSamples && runSettings_.sampleSeparators.empty()) return;
  const QString what = table == ScanTable::kLeaves    ? QStringLiteral("Leaves table")
                       : table == ScanTable::kFiles   ? QStringLiteral("Files table")
                       : table == ScanTable::kSamples ? QStringLiteral("Samples table")
                                                      : QStringLiteral("JSON Lines");
  const auto chosen = platform_.SaveFileName(this, what, csv ? QStringLiteral("*.csv") : QStringLiteral("*.jsonl"));
  // No choice means the dialog was cancelled: nothing is written and the status line keeps its
  // text.
  if (!chosen) return;
  if (const QString problem = ExportTo(*chosen, table); !problem.isEmpty())
    platform_.ShowError(this, *chosen + QStringLiteral(": ") + problem);
}

// Asks nothing and opens no error box, so it can be called without a user; the returned text is
// empty on success. It writes the run's files as they stand, so an export during a run covers what
// has been measured so far.
QString ScansWindow::ExportTo(const QString& path, ScanTable table) {
  const QString problem =
      table == ScanTable::kSamples && runSettings_.sampleSeparators.empty()
          ? QStringLiteral("the samples table needs a sample separator")
          : ExportScanTable(path, run_->Files(), runSettings_, table);
  StatusLine->setText(problem.isEmpty() ? QStringLiteral("written: ") + path : path + QStringLiteral(": ") + problem);
  return problem;
}

void ScansWindow::ExportLabels() {
  const auto folder = platform_.ExistingFolder(this, QStringLiteral("Folder for the label pictures"));
  if (!folder) return;
  // The pictures are written on the GUI thread, which blocks the window meanwhile. Override
  // cursors stack, so each set needs its restore; a return added between the two would leave the
  // wait cursor on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QString failures = ExportLabelPictures(*folder, *run_);
  QApplication::restoreOverrideCursor();
  StatusLine->setText(failures.isEmpty() ? QStringLiteral("label pictures written into ") + *folder : failures);
}

}  // namespace vrn
