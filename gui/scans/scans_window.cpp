/*
 * Measures a list of picture files and shows the results in an MDI subwindow: settings on top, the
 * file and leaf tables beside a preview and a histogram. A changed setting reaches MeasureAgain,
 * which reads the controls into run settings and, if they hold, replaces the ScanRun; the run's
 * signals then update the progress bar, the status line and the shown file. A chosen file row
 * leads to ShowFile, which fills the leaves table at once and has the preview decoded on a pool
 * thread; ShowPreview takes the picture back on the GUI thread. The files table points into the
 * current run, so it is detached before that run is destroyed. A second ScanRun writes label
 * pictures and shares the progress bar and the Stop button.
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
#include <algorithm>
#include <limits>

#include "gui/platform/platform.h"
#include "gui/scans/setting_labels.h"
#include "run/inputs.h"
#include "run/quantity_text.h"

namespace vrn {

namespace {

// Paths go to the engine as bytes in the encoding Qt uses for file names, and ShownPath turns them
// back for display. Using toStdString directly would give UTF-8, which need not be what the file
// system expects.
std::string EnginePath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString ShownPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The measured region in picture coordinates; none when the file was refused first.
std::optional<QRect> RegionOf(const MeasureResult& result) {
  if (!result.region) return std::nullopt;
  // QRect's two-point constructor counts both corners as inside: left 0 and right 99 give a width
  // of 100.
  return QRect(QPoint(result.region->left, result.region->top), QPoint(result.region->right, result.region->bottom));
}

// The order is left, top, right, bottom, with right and bottom being the last pixels inside the
// box.
QRect BoxOf(const std::array<int, 4>& bbox) { return QRect(QPoint(bbox[0], bbox[1]), QPoint(bbox[2], bbox[3])); }

QString FileCount(int count) { return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count); }

constexpr char kExpectedLesionBound[] = "a number from -1 to 1";
constexpr char kExpectedTolerance[] = "a distance in pixels, a number of at least 0";

// Why the text of a number field is no number: empty when it is one, or
// empty (the setting's default).
QString ReadNumber(const QLineEdit* edit, run::Setting setting, const char* expected, double& number) {
  const QString text = edit->text().trimmed();
  // `number` stays untouched for an empty field, so the default already in the settings holds.
  if (text.isEmpty()) return {};
  bool ok = false;
  number = text.toDouble(&ok);
  if (ok) return {};
  // One arg call with three strings fills the places in a single pass, so a typed %3 is shown as
  // typed and not replaced by the expected text.
  return QStringLiteral("bad %1 '%2': expected %3")
      .arg(QString::fromStdString(SettingLabel(setting, false)), text, QString::fromLatin1(expected));
}

// Why the text of an area field is no area: empty when it is one, read as
// the command reads it (0.7cm2, 70mm2, a bare number mm2; with `px`, 500px
// too), or empty. An area in pixels goes to `px`, dropping `mm2`.
QString ReadArea(const QLineEdit* edit, run::Setting setting, std::optional<double>& mm2,
                 std::optional<double>* px = nullptr) {
  const QString text = edit->text().trimmed();
  if (text.isEmpty()) return {};
  std::string why;
  // The second argument says whether a pixel unit is accepted; without a `px` to receive it, such
  // an area is refused with a reason in `why`.
  const std::optional<run::Area> area = run::ReadArea(text.toStdString(), px != nullptr, why);
  if (!area)
    return QStringLiteral("bad %1 '%2': %3")
        .arg(QString::fromStdString(SettingLabel(setting, false)), text, QString::fromStdString(why));
  // The two limits are alternatives, so both are handed over and the area's unit decides which one
  // is set. Without `px` the value can go straight to `mm2`.
  if (px != nullptr)
    run::SetAreaLimit(*area, mm2, *px);
  else
    mm2 = area->value;
  return {};
}

// Why the region's text is no region: empty when it is one or empty.
QString ReadRegion(const QLineEdit* edit, std::optional<PassRegion>& region) {
  const QString text = edit->text().trimmed();
  if (text.isEmpty()) return {};
  const QStringList sides = text.split(',');
  int corners[4];
  // The count is tested first, so sides[i] stays in range below.
  bool whole = sides.size() == 4;
  // toInt writes its success into `whole`, which ends the loop at the first bad side: 10,20,x,40
  // stops at the third. Spaces around a number are allowed.
  for (int i = 0; whole && i < 4; ++i) corners[i] = sides[i].trimmed().toInt(&whole);
  if (!whole)
    return QStringLiteral("bad %1 '%2': expected LEFT,TOP,RIGHT,BOTTOM, four whole numbers")
        .arg(QString::fromStdString(SettingLabel(run::Setting::kRegion, false)), text);
  // Assigned once the four sides are read, so a refused text leaves the region as it was, without
  // a half-read one.
  region = PassRegion{corners[0], corners[1], corners[2], corners[3]};
  return {};
}

}  // namespace

// Expands the given paths into the files to measure. `problems` is overwritten with one line per
// path passed over, and is empty when there were none.
std::vector<std::string> CollectScanPaths(const QStringList& paths, QString& problems) {
  std::vector<std::string> names;
  for (const QString& path : paths) names.push_back(EnginePath(path));
  const run::Inputs inputs = run::CollectInputs(names);
  QStringList reasons;
  for (const run::PassedOver& passed : inputs.passedOver)
    reasons << ShownPath(passed.path) + QStringLiteral(": ") + QString::fromStdString(passed.reason);
  problems = reasons.join('\n');
  std::vector<std::string> files;
  for (const run::Input& input : inputs.files) files.push_back(input.path);
  return files;
}

ScansWindow::ScansWindow(Platform& platform, const QStringList& paths, QWidget* parent)
    : QMdiSubWindow(parent), platform_(platform) {
  // Closing deletes the window, so the destructor is where running work is waited for.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("ScansWindow"));
  setWindowIcon(QApplication::windowIcon());
  // With one thread, previews are decoded one after another; together with the clear() in
  // ShowFile, at most one unwanted decode delays the wanted one.
  previewPool_.setMaxThreadCount(1);

  files_ = new FilesTable(this);
  leaves_ = new LeavesTable(this);
  filesOrder_ = new QSortFilterProxyModel(this);
  filesOrder_->setSourceModel(files_);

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
  // The shortcut acts while the focus is inside this window, so two scans windows can both have it
  // without becoming ambiguous.
  exportLeaves->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Added to the window as well as the menu, because the shortcut's context is judged by the
  // widgets that hold the action, and the focus is not within the closed menu.
  addAction(exportLeaves);
  connect(exportLeaves, &QAction::triggered, this, [this] { Export(ScanTable::kLeaves); });
  connect(exportMenu->addAction(QStringLiteral("Files Table (CSV)…")), &QAction::triggered, this,
          [this] { Export(ScanTable::kFiles); });
  connect(exportMenu->addAction(QStringLiteral("JSON Lines…")), &QAction::triggered, this,
          [this] { Export(ScanTable::kJsonLines); });
  ExportSamplesAction = exportMenu->addAction(QStringLiteral("Samples Table (CSV)…"));
  ExportSamplesAction->setToolTip(QStringLiteral("needs a sample separator"));
  connect(ExportSamplesAction, &QAction::triggered, this, [this] { Export(ScanTable::kSamples); });
  ExportLabelsAction = exportMenu->addAction(QStringLiteral("Label Pictures into a Folder…"));
  connect(ExportLabelsAction, &QAction::triggered, this, &ScansWindow::ExportLabels);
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
  // The files sort through a proxy; the leaves, which may be millions, sort themselves.
  for (auto [view, model] : {std::pair<QTableView*, QAbstractItemModel*>{FilesView, filesOrder_},
                             std::pair<QTableView*, QAbstractItemModel*>{LeavesView, leaves_}}) {
    view->setModel(model);
    view->setSortingEnabled(true);
    // Has to follow setSortingEnabled, which itself sorts at once by the header's current section.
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
  // The sizes act as weights, so the tables and the preview start with equal shares of the width.
  split->setSizes({1, 1});
  layout->addWidget(split, 1);
  setWidget(body);

  connect(StopButton, &QPushButton::clicked, this, &ScansWindow::Stop);
  // Binds a key to a command without a menu entry. Without addAction the shortcut would belong to
  // no widget and stay dead.
  const auto key = [this](const char* keys, auto command) {
    auto* action = new QAction(this);
    action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    connect(action, &QAction::triggered, this, command);
  };
  key("Esc", [this] { Stop(); });  // the frame's View menu zooms the preview
  // The two factors are inverses, so a step in and a step out return to the same zoom.
  connect(Preview, &PreviewView::ZoomWheel, this, [this](int steps) { ZoomPreview(steps > 0 ? 1.25 : 1 / 1.25); });
  // The preview follows its pane's size until the user zooms it.
  PreviewArea->installEventFilter(this);
  connect(Preview, &PreviewView::Clicked, this, &ScansWindow::PreviewClicked);
  connect(Preview, &PreviewView::RegionDragged, this, &ScansWindow::RegionDragged);
  // Connected after setModel, which gives the view a new selection model; an earlier connection
  // would listen to the old one. The row comes from the sorting proxy and is mapped back to the
  // file's index in the run, with -1 for no row.
  connect(FilesView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            ShowFile(current.isValid() ? filesOrder_->mapToSource(current).row() : -1);
          });
  connect(LeavesView->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &ScansWindow::LeafRowChosen);

  paths_ = CollectScanPaths(paths, passedOver_);
  // Comes last: it reads the controls, fills both tables and clears the preview, so these must
  // exist before it.
  MeasureAgain();
}

ScansWindow::~ScansWindow() {
  // Previews not begun are dropped and the one being decoded is waited for, since its task uses
  // this window to post its result.
  previewPool_.clear();
  previewPool_.waitForDone();
  // The table holds a plain pointer to the run and, as a child object, outlives run_; it must let
  // go first.
  files_->Show(nullptr);
  // Each stops its run and waits for the files being measured.
  labelRun_.reset();
  run_.reset();
}

// Builds the controls that ReadSettings reads back; each combo box entry carries its setting as
// item data, so the shown texts can change freely. Signals are connected after the start values
// are set, so that filling the controls starts no run while the constructor is still at work.
QWidget* ScansWindow::MakeSettings() {
  // Two rows: how pixels become leaf, then which leaves count.
  auto* settings = new QWidget;
  auto* rows = new QVBoxLayout(settings);
  rows->setContentsMargins(0, 0, 0, 0);
  auto* form = new QHBoxLayout;
  rows->addLayout(form);
  // `form` is captured by reference: once it is pointed at the second row below, the same lambda
  // fills that row.
  const auto labelled = [&](const QString& label, QWidget* control) {
    auto* caption = new QLabel(label);
    // The buddy makes the caption's Alt key move the focus to the control.
    caption->setBuddy(control);
    form->addWidget(caption);
    form->addWidget(control);
  };
  ChannelBox = new QComboBox;
  for (uint8_t c : {kChannelRed, kChannelGreen, kChannelBlue})
    ChannelBox->addItem(QString::fromLatin1(ChannelName(c).data()), c);
  // The start value is taken from a default-made Settings, so the window and the engine's defaults
  // cannot drift apart.
  ChannelBox->setCurrentIndex(ChannelBox->findData(run::Settings{}.channel));
  labelled(QStringLiteral("&Channel"), ChannelBox);
  MethodBox = new QComboBox;
  for (uint8_t m : {kMethodDiscriminant, kMethodIntermean, kMethodMinimumErr})
    MethodBox->addItem(QString::fromLatin1(MethodName(m).data()), m);
  MethodBox->setCurrentIndex(MethodBox->findData(run::Settings{}.method));
  labelled(QStringLiteral("&Method"), MethodBox);
  ResolutionBox = new QComboBox;
  ResolutionBox->addItem(QStringLiteral("dpi"), kDpiNumber);
  ResolutionBox->addItem(QStringLiteral("from the file"), kDpiFromFile);
  ResolutionBox->addItem(QStringLiteral("from a reference"), kDpiReference);
  ResolutionBox->addItem(QStringLiteral("from a red reference"), kDpiRedReference);
  ResolutionBox->addItem(QStringLiteral("from a blue reference"), kDpiBlueReference);
  ResolutionBox->addItem(QStringLiteral("from the largest object"), kDpiLargestReference);
  labelled(QStringLiteral("&Resolution"), ResolutionBox);
  DpiBox = new QSpinBox;
  DpiBox->setRange(1, run::kMostDpi);
  DpiBox->setValue(run::kDefaultDpi);
  form->addWidget(DpiBox);
  ReferenceXBox = new QSpinBox;
  ReferenceYBox = new QSpinBox;
  for (QSpinBox* box : {ReferenceXBox, ReferenceYBox}) {
    // A spin box shows its special text at its minimum. With kNoPoint as the minimum, a point not
    // given yet reads "x ?" and no separate flag is needed.
    box->setRange(kNoPoint, std::numeric_limits<int32_t>::max());
    box->setValue(kNoPoint);
    box->setMaximumWidth(110);
  }
  ReferenceXBox->setPrefix(QStringLiteral("x "));
  ReferenceYBox->setPrefix(QStringLiteral("y "));
  ReferenceXBox->setSpecialValueText(QStringLiteral("x ?"));
  ReferenceYBox->setSpecialValueText(QStringLiteral("y ?"));
  ReferenceXBox->setToolTip(QStringLiteral("a pixel of the reference object, in picture coordinates"));
  ReferenceYBox->setToolTip(ReferenceXBox->toolTip());
  form->addWidget(ReferenceXBox);
  form->addWidget(ReferenceYBox);
  PickReferenceButton = new QPushButton(QStringLiteral("&Pick"));
  PickReferenceButton->setCheckable(true);
  PickReferenceButton->setToolTip(QStringLiteral("click the reference object on the preview"));
  form->addWidget(PickReferenceButton);
  ReferenceMarginBox = new QSpinBox;
  // Levels differ by at most 255 and a pixel must exceed the margin, so 254 is the largest margin
  // that one can still pass.
  ReferenceMarginBox->setRange(0, 254);
  ReferenceMarginBox->setValue(kDefaultColourMargin);
  ReferenceMarginBox->setPrefix(QStringLiteral("margin "));
  ReferenceMarginBox->setToolTip(
      QStringLiteral("a reference pixel's red (blue) level exceeds its other two by more than this"));
  form->addWidget(ReferenceMarginBox);
  ReferenceAreaEdit = new QLineEdit;
  ReferenceAreaEdit->setPlaceholderText(QStringLiteral("area mm²"));
  ReferenceAreaEdit->setToolTip(QStringLiteral("the reference object's area: a bare number is mm², or 4cm2, 1in2"));
  ReferenceAreaEdit->setMaximumWidth(80);
  form->addWidget(ReferenceAreaEdit);
  form->addStretch(1);
  // From here the controls go into the second row.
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
    edit->setToolTip(QStringLiteral("an area: a bare number is mm², or with its unit: 0.7cm2, 70mm2, 1in2, 500px"));
    edit->setMaximumWidth(80);
  }
  labelled(QStringLiteral("Leaf area mm² from"), MinAreaEdit);
  labelled(QStringLiteral("to"), MaxAreaEdit);
  ExcludeEdgeBox = new QCheckBox(QStringLiteral("E&xclude edge leaves"));
  form->addWidget(ExcludeEdgeBox);
  SplitTouchingBox = new QCheckBox(QStringLiteral("Spli&t touching leaves"));
  SplitTouchingBox->setToolTip(QStringLiteral(
      "leaves that touch or overlap split into pieces, each a leaf; a piece needs a point farther from its outline "
      "than where it meets a larger one by more than this many pixels and 15 % of that distance"));
  form->addWidget(SplitTouchingBox);
  SplitToleranceEdit = new QLineEdit;
  SplitToleranceEdit->setPlaceholderText(QString::number(kDefaultSplitTolerancePx));
  SplitToleranceEdit->setToolTip(SplitTouchingBox->toolTip());
  SplitToleranceEdit->setMaximumWidth(50);
  form->addWidget(SplitToleranceEdit);
  LesionsBox = new QCheckBox(QStringLiteral("Lesio&ns below"));
  LesionsBox->setToolTip(QStringLiteral("a leaf pixel is a lesion pixel where its (G - R) / (G + R) is below this"));
  form->addWidget(LesionsBox);
  LesionBelowEdit = new QLineEdit;
  LesionBelowEdit->setPlaceholderText(QStringLiteral("0"));
  LesionBelowEdit->setToolTip(LesionsBox->toolTip());
  LesionBelowEdit->setMaximumWidth(60);
  form->addWidget(LesionBelowEdit);
  SampleSepEdit = new QLineEdit;
  SampleSepEdit->setPlaceholderText(QStringLiteral("none"));
  SampleSepEdit->setToolTip(QStringLiteral("a file's sample: its name up to the first of these characters"));
  SampleSepEdit->setMaximumWidth(60);
  labelled(QStringLiteral("Sample &separator"), SampleSepEdit);
  form->addStretch(1);

  // `activated` comes from a choice by the user and not from setCurrentIndex, so a change made in
  // code starts no run.
  connect(ChannelBox, &QComboBox::activated, this, &ScansWindow::MeasureAgain);
  connect(MethodBox, &QComboBox::activated, this, &ScansWindow::MeasureAgain);
  // The visible controls follow changes made in code too, hence the other signal.
  connect(ResolutionBox, &QComboBox::currentIndexChanged, this, &ScansWindow::ShowResolutionChoice);
  connect(ResolutionBox, &QComboBox::activated, this, &ScansWindow::MeasureAgain);
  // editingFinished waits for Enter or for the focus to leave; valueChanged would start a run at 3
  // and at 30 on the way to 300.
  for (QSpinBox* box : {DpiBox, ReferenceXBox, ReferenceYBox, ReferenceMarginBox})
    connect(box, &QSpinBox::editingFinished, this, &ScansWindow::MeasureAgain);
  // The signal was not connected when the first entry became current, so the controls are brought
  // in line once by hand.
  ShowResolutionChoice();
  for (QLineEdit* edit :
       {RegionEdit, MinAreaEdit, MaxAreaEdit, ReferenceAreaEdit, SampleSepEdit, LesionBelowEdit, SplitToleranceEdit})
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
      // editingFinished also comes when the focus merely passes through. The modified flag is set
      // by typing and cleared by setText, so an untouched field, or one filled by RegionDragged,
      // does not measure again.
      if (edit->isModified()) MeasureAgain();
      // Cleared by hand, or the next loss of focus would start the same run once more.
      edit->setModified(false);
    });
  connect(ExcludeEdgeBox, &QCheckBox::toggled, this, &ScansWindow::MeasureAgain);
  connect(LesionsBox, &QCheckBox::toggled, this, &ScansWindow::MeasureAgain);
  connect(SplitTouchingBox, &QCheckBox::toggled, this, &ScansWindow::MeasureAgain);
  return settings;
}

void ScansWindow::ShowResolutionChoice() {
  const int choice = ResolutionBox->currentData().toInt();
  DpiBox->setVisible(choice == kDpiNumber);
  for (QWidget* control : std::initializer_list<QWidget*>{ReferenceXBox, ReferenceYBox, PickReferenceButton})
    control->setVisible(choice == kDpiReference);
  ReferenceMarginBox->setVisible(choice == kDpiRedReference || choice == kDpiBlueReference);
  // Relies on the order of the choice values: kDpiReference and those above it are the ones that
  // need an area, while kDpiNumber and kDpiFromFile lie below.
  ReferenceAreaEdit->setVisible(choice >= kDpiReference);
  // A point not given yet waits for a click on the preview.
  PickReferenceButton->setChecked(choice == kDpiReference && ReferenceXBox->value() == kNoPoint);
}

// Fills `settings` from the controls and returns the first reason against them, or an empty text.
// After a refusal `settings` is partly filled and must not be used.
QString ScansWindow::ReadSettings(run::Settings& settings) const {
  settings = {};
  // The leaves table is filled from the kept leaves, so this window asks for them whatever the
  // controls say.
  settings.leaves = true;
  settings.channel = static_cast<uint8_t>(ChannelBox->currentData().toUInt());
  settings.method = static_cast<uint8_t>(MethodBox->currentData().toUInt());
  QString problem;
  switch (ResolutionBox->currentData().toInt()) {
    case kDpiNumber:
      settings.dpiSource = run::DpiSource::kNumber;
      settings.dpi = DpiBox->value();
      break;
    case kDpiFromFile: settings.dpiSource = run::DpiSource::kFile; break;
    case kDpiReference:
      // Half a point is no point: x without y is refused as well.
      if (ReferenceXBox->value() == kNoPoint || ReferenceYBox->value() == kNoPoint)
        return QStringLiteral("Pick the reference object on the preview, or give its x and y");
      settings.referenceAt = {ReferenceXBox->value(), ReferenceYBox->value()};
      break;
    case kDpiRedReference:
    case kDpiBlueReference:
      settings.referenceColour = ResolutionBox->currentData().toInt() == kDpiRedReference ? kChannelRed : kChannelBlue;
      settings.referenceMargin = ReferenceMarginBox->value();
      break;
    case kDpiLargestReference: settings.referenceLargest = true; break;
  }
  // The reference area is read just when a reference is used; a bad text left in the hidden field
  // then cannot block a run.
  if (settings.HasReference())
    problem = ReadArea(ReferenceAreaEdit, run::Setting::kReferenceArea, settings.referenceAreaMm2);
  // The fields are all read while this list is built, left to right, and the loop returns the
  // first refusal: with a bad region and a bad minimum area, the region is reported. Empty fields
  // give no reason and leave their defaults.
  for (const QString& refused : {problem, ReadRegion(RegionEdit, settings.region),
                                 ReadArea(MinAreaEdit, run::Setting::kMinArea, settings.minAreaMm2, &settings.minAreaPx),
                                 ReadArea(MaxAreaEdit, run::Setting::kMaxArea, settings.maxAreaMm2, &settings.maxAreaPx),
                                 ReadNumber(LesionBelowEdit, run::Setting::kLesionBelow, kExpectedLesionBound,
                                            settings.lesionBelow),
                                 ReadNumber(SplitToleranceEdit, run::Setting::kSplitTolerance, kExpectedTolerance,
                                            settings.splitTolerancePx)})
    if (!refused.isEmpty()) return refused;
  settings.excludeEdge = ExcludeEdgeBox->isChecked();
  settings.lesions = LesionsBox->isChecked();
  settings.splitTouching = SplitTouchingBox->isChecked();
  settings.sampleSeparators = EnginePath(SampleSepEdit->text());  // a space may end a sample's name
  // The readers above judge one text at a time; this judges the settings as a whole. SettingLabel
  // is passed so the reason names a setting as the window does.
  if (const Problem refused = settings.Check(SettingLabel)) return QString::fromStdString(refused.detail);
  return {};
}

// Starts a new run over the same paths with the controls' present settings. When these are
// refused, the reason is shown and the earlier run stays with its tables and preview.
void ScansWindow::MeasureAgain() {
  run::Settings settings;
  if (const QString problem = ReadSettings(settings); !problem.isEmpty()) {
    StatusLine->setText(problem);
    return;
  }
  // Detached first, because the assignment below destroys the old run that the table points to.
  files_->Show(nullptr);
  // The new run is built before the old one goes. Destroying the old one waits for the files it is
  // measuring, so this can hold the GUI for a moment.
  run_ = std::make_unique<ScanRun>(paths_, settings);
  files_->Show(run_.get());
  ExportSamplesAction->setEnabled(settings.HasSamples());
  // Signals are connected before Start, so that the first file to end is not missed.
  connect(run_.get(), &ScanRun::FileMeasured, this, &ScansWindow::FileMeasured);
  connect(run_.get(), &ScanRun::Finished, this, [this] {
    ShowProgress();
    ShowRunState();
    emit RunFinished();
  });
  // ShowFile(-1) empties the leaves and the preview but also forgets the file. Its index is put
  // back so FileMeasured shows it again: with file 3 shown before, nothing appears until file 3 is
  // measured anew.
  const int shown = shownFile_;
  ShowFile(-1);
  shownFile_ = shown;
  run_->Start();
  ShowProgress();
  ShowRunState();
}

void ScansWindow::FileMeasured(int index) {
  ShowProgress();
  // Lets through the file being shown or, when there is none, the first of the list. At the start
  // shownFile_ is below 0: file 1 ending early is passed by, and file 0 is shown when it ends.
  if (index != shownFile_ && !(shownFile_ < 0 && index == 0)) return;
  // Selecting its row shows it; a row already current is shown here.
  const int row = filesOrder_->mapFromSource(files_->index(index, 0)).row();
  if (FilesView->currentIndex().row() != row)
    FilesView->selectRow(row);
  else
    ShowFile(index);
}

void ScansWindow::ShowRunState() {
  const int all = static_cast<int>(run_->Files().size());
  QString state;
  // Failures are counted once the run has ended in full; for three files with one refused the line
  // reads "3 files measured, 1 failed".
  if (run_->Running()) {
    state = QStringLiteral("Measuring %1…").arg(FileCount(all));
  } else if (run_->Stopped()) {
    state = QStringLiteral("Stopped: %1 of %2 measured").arg(run_->DoneCount()).arg(FileCount(all));
  } else {
    const auto failed = std::count_if(run_->Files().begin(), run_->Files().end(),
                                      [](const ScannedFile& file) { return file.result && !file.result->Ok(); });
    state = FileCount(all) + QStringLiteral(" measured");
    if (failed > 0) state += QStringLiteral(", %1 failed").arg(failed);
  }
  // setText replaces the whole line, so the paths passed over are appended in each state.
  StatusLine->setText(passedOver_.isEmpty() ? state : state + '\n' + passedOver_);
}

void ScansWindow::ShowProgress() {
  // A stopped run may still be running while its last files end. It no longer counts as busy, so
  // the Stop button goes grey at once.
  const auto busy = [](const std::unique_ptr<ScanRun>& run) { return run && run->Running() && !run->Stopped(); };
  // The bar follows the label pictures while they are written.
  const ScanRun& shown = labelRun_ && labelRun_->Running() ? *labelRun_ : *run_;
  Progress->setRange(0, static_cast<int>(shown.Files().size()));
  Progress->setValue(shown.DoneCount());
  StopButton->setEnabled(busy(run_) || busy(labelRun_));
  // The title keeps to the measuring run even while the bar follows the label pictures.
  setWindowTitle(QStringLiteral("Scans (%1 of %2)").arg(run_->DoneCount()).arg(run_->Files().size()));
}

void ScansWindow::Stop() {
  if (labelRun_) labelRun_->Stop();
  // Taken before run_->Stop(), after which it could no longer be told whether this call stopped
  // the measuring.
  const bool measuring = run_->Running() && !run_->Stopped();
  run_->Stop();
  ShowProgress();
  // When measuring had already ended, the status line and the rows stay as they are; just the
  // label pictures were stopped.
  if (!measuring) return;
  ShowRunState();
  files_->Show(run_.get());  // rows not begun now say so
}

void ScansWindow::closeEvent(QCloseEvent* event) {
  // Both runs are told to stop before the destructor waits for either, so they wind down side by
  // side.
  if (labelRun_) labelRun_->Stop();
  if (run_) run_->Stop();
  event->accept();
}

// Shows the file at `index` in the run, -1 for none. The leaves and the histogram change at once
// and the old preview is cleared; the new one arrives later through ShowPreview. A file not
// measured yet shows empty, and FileMeasured calls again when its result is there.
void ScansWindow::ShowFile(int index) {
  shownFile_ = index;
  // Marks a decode already under way as out of date. If file 2 was started under number 7 and file
  // 5 is chosen, the number becomes 8 and the picture of file 2 is dropped on arrival.
  ++previewNumber_;
  previewPool_.clear();  // a preview not begun is no longer wanted
  const ScannedFile* file = index >= 0 ? &run_->Files()[index] : nullptr;
  const run::FileResult* result = file != nullptr && file->result ? &*file->result : nullptr;
  leaves_->Show(result, run_->Settings());
  Preview->Show({});
  Preview->ShowLabels(nullptr);
  Preview->ShowReference(std::nullopt);
  ShowHistogram(result);
  if (result == nullptr) return;
  const MeasureResult& measured = result->measured;
  // Leaf pixels are told by the channel and threshold of the measurement. A file that failed has
  // no threshold to use, so it is still previewed but without a leaf mask or marks.
  const std::optional<LeafClass> leafClass =
      measured.Ok() ? std::optional<LeafClass>(LeafClass{run_->Settings().channel, measured.figures.threshold})
                    : std::nullopt;
  // Decoded and marked off the GUI thread: a large picture takes a while.
  // The marks are the result's own kept leaves, painted on the preview's
  // leaf mask: the file is read once for the preview.
  std::optional<LesionTest> lesions;
  if (run_->Settings().lesions) lesions.emplace(run_->Settings().lesionBelow);
  // The task gets copies of what it needs, and a shared hold on the leaves keeps them alive if the
  // table moves on to another file meanwhile. It reads no member of the window, so no lock is
  // needed.
  previewPool_.start([this, number = previewNumber_, path = file->path, leafClass, region = measured.region,
                      regionRect = RegionOf(measured), leaves = leaves_->Leaves(),
                      reference = measured.referenceObject, lesions] {
    // Held by a shared pointer so that the queued call carries the picture along without copying
    // it.
    auto preview = std::make_shared<PreviewPicture>(DecodePreview(path, kPreviewBytes, regionRect, leafClass));
    if (leafClass && region)
      PaintLabelMarks(*preview, *leaves, reference, *region, LabelNumbers::kLeftOut, lesions ? &*lesions : nullptr);
    // Posted to the window's own thread, where previewNumber_ is also changed; comparing the
    // numbers there leaves no gap between the test and the showing.
    QMetaObject::invokeMethod(
        this, [this, number, preview] { if (number == previewNumber_) ShowPreview(std::move(*preview)); },
        Qt::QueuedConnection);
  });
}

void ScansWindow::ShowHistogram(const run::FileResult* result) {
  Histogram->clear();
  Histogram->setToolTip({});
  if (result == nullptr) return;
  const std::array<uint64_t, 256>& counts = result->measured.histogram;
  // With no pixel counted there is nothing to draw, and the label stays empty.
  if (std::all_of(counts.begin(), counts.end(), [](uint64_t count) { return count == 0; })) return;
  const uint8_t channel = run_->Settings().channel;
  // -1 stands for no threshold, since 0 is a level like the others; the tooltip then says "none".
  const int threshold = result->Ok() ? result->measured.figures.threshold : -1;
  Histogram->setPixmap(QPixmap::fromImage(HistogramPicture(counts, threshold)));
  Histogram->setToolTip(QStringLiteral("%1 channel; threshold %2")
                            .arg(QString::fromLatin1(ChannelName(channel).data()))
                            .arg(threshold >= 0 ? QString::number(threshold) : QStringLiteral("none")));
}

// Reached while previewNumber_ is still the one ShowFile gave, so shownFile_ is the decoded file
// and its result exists. Calling it from elsewhere would need the same to hold.
void ScansWindow::ShowPreview(PreviewPicture preview) {
  const ScannedFile& file = run_->Files()[shownFile_];
  // The problem is read here because the next line moves the picture away.
  if (!preview.problem.isEmpty()) StatusLine->setText(ShownPath(file.path) + QStringLiteral(": ") + preview.problem);
  Preview->Show(std::move(preview));
  Preview->ShowRegion(RegionOf(file.result->measured));
  Preview->ShowLabels(leaves_->Leaves());
  Preview->ShowReference(file.result->measured.referenceObject);
  if (followsFit_) FitPreview();
  emit PreviewShown();
}

void ScansWindow::FitPreview() {
  // Fitting also turns following on: from now on eventFilter refits at each resize, until
  // ZoomPreview ends it.
  followsFit_ = true;
  // The room without scroll bars: a picture that fits shows none.
  Preview->FitTo(PreviewArea->maximumViewportSize() - QSize(2, 2));
}

// A factor of 0 asks for zoom 1; others multiply the present zoom, so 0.5 by 1.25 gives 0.625.
void ScansWindow::ZoomPreview(double factor) {
  followsFit_ = false;
  Preview->SetZoom(factor == 0 ? 1 : Preview->Zoom() * factor);
}

bool ScansWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PreviewArea && event->type() == QEvent::Resize && followsFit_) FitPreview();
  // The event is passed on, so the scroll area still handles its own resize.
  return QMdiSubWindow::eventFilter(watched, event);
}

// Returns a leaf number, counted from 1, or 0 when no box holds the point.
int ScansWindow::LeafAt(QPoint at) const {
  // The kept leaf whose box holds the point, the nearest centroid first.
  const std::vector<LeafShape>& leaves = *leaves_->Leaves();
  int best = 0;
  double bestDistance = 0;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    if (!BoxOf(leaves[i].bbox).contains(at)) continue;
    const double dx = leaves[i].centroidX - at.x(), dy = leaves[i].centroidY - at.y();
    // Squared distances order as the distances do, so no root is taken. For a click at 10,10,
    // centroids at 13,14 and 10,16 give 25 and 36, and the first wins. On a tie the lower number
    // stays.
    if (best == 0 || dx * dx + dy * dy < bestDistance) {
      best = static_cast<int>(i) + 1;
      bestDistance = dx * dx + dy * dy;
    }
  }
  return best;
}

void ScansWindow::SelectLeaf(int number) {
  const int row = leaves_->RowOf(number);
  if (row < 0) {
    LeavesView->clearSelection();
    // clearSelection leaves the current row alone, so no row signal comes to remove the outline.
    Preview->Outline({});
    return;
  }
  LeavesView->selectRow(row);
}

void ScansWindow::LeafRowChosen() {
  const QModelIndex current = LeavesView->selectionModel()->currentIndex();
  if (!current.isValid()) {
    Preview->Outline({});
    return;
  }
  // Asked by table row and not by leaf number, so the outline fits the row the user sees however
  // the table is sorted.
  const run::LeafRow leaf = leaves_->Row(current.row());
  Preview->Outline(LeafOutline(Preview->Preview(), QPoint(leaf.firstX, leaf.firstY), BoxOf(leaf.bbox)));
}

void ScansWindow::PreviewClicked(QPoint at) {
  // Clicks have two meanings: with Pick down, the point becomes the reference; otherwise the leaf
  // there is selected.
  if (!PickReferenceButton->isChecked()) {
    SelectLeaf(LeafAt(at));
    return;
  }
  // One click gives one point, and the next click selects a leaf again.
  PickReferenceButton->setChecked(false);
  // setValue does not send editingFinished, so the run is started once below, after both
  // coordinates are in.
  ReferenceXBox->setValue(at.x());
  ReferenceYBox->setValue(at.y());
  MeasureAgain();
}

// Writes the region as text, so a drag and typing go through the same ReadRegion. Right and bottom
// are the last pixels inside: a region of 100 by 50 at 10,20 becomes 10,20,109,69.
void ScansWindow::RegionDragged(QRect region) {
  RegionEdit->setText(
      QStringLiteral("%1,%2,%3,%4").arg(region.left()).arg(region.top()).arg(region.right()).arg(region.bottom()));
  MeasureAgain();
}

void ScansWindow::Export(ScanTable table) {
  const bool csv = table != ScanTable::kJsonLines;
  // Leaves before a file name is asked for that could not be used.
  if (table == ScanTable::kSamples && !run_->Settings().HasSamples()) return;
  const QString what = table == ScanTable::kLeaves    ? QStringLiteral("Leaves table")
                       : table == ScanTable::kFiles   ? QStringLiteral("Files table")
                       : table == ScanTable::kSamples ? QStringLiteral("Samples table")
                                                      : QStringLiteral("JSON Lines");
  const auto chosen = platform_.SaveFileName(this, what, csv ? QStringLiteral("*.csv") : QStringLiteral("*.jsonl"));
  if (!chosen) return;
  // ExportTo has put the problem in the status line already; the dialog is added for a user who
  // has just chosen the file.
  if (const QString problem = ExportTo(*chosen, table); !problem.isEmpty())
    platform_.ShowError(this, *chosen + QStringLiteral(": ") + problem);
}

// Writes from the run's own settings and not from the controls, so the table matches the measured
// figures even while a field holds a refused text. Returns the problem, or an empty text.
QString ScansWindow::ExportTo(const QString& path, ScanTable table) {
  const QString problem = table == ScanTable::kSamples && !run_->Settings().HasSamples()
                              ? QStringLiteral("the samples table needs a sample separator")
                              : ExportScanTable(path, run_->Files(), run_->Settings(), table);
  StatusLine->setText(problem.isEmpty() ? QStringLiteral("written: ") + path : path + QStringLiteral(": ") + problem);
  return problem;
}

// Measures the files a second time with the same settings plus label marking, in a run of its own;
// the tables keep showing run_.
void ScansWindow::ExportLabels() {
  // One label run at a time, since a new one would take the place of labelRun_ while it works.
  if (labelRun_ && labelRun_->Running()) return;
  const auto folder = platform_.ExistingFolder(this, QStringLiteral("Folder for the label pictures"));
  if (!folder) return;
  std::vector<std::string> measured;
  for (const ScannedFile& file : run_->Files())
    if (file.result) measured.push_back(file.path);
  run::Settings settings = run_->Settings();
  settings.mark = MarkMode::kLabel;
  settings.markFolder = EnginePath(*folder);
  labelFolder_ = *folder;
  // The leaves table reads from run_, so this run need not hold on to its leaves.
  labelRun_ = std::make_unique<ScanRun>(std::move(measured), settings, ScanRun::Keep::kAllButLeaves);
  connect(labelRun_.get(), &ScanRun::FileMeasured, this, &ScansWindow::ShowProgress);
  connect(labelRun_.get(), &ScanRun::Finished, this, &ScansWindow::LabelPicturesDone);
  // Enabled again in LabelPicturesDone, which also runs the progress bar back to the measuring
  // run.
  ExportLabelsAction->setEnabled(false);
  StatusLine->setText(QStringLiteral("Writing label pictures into ") + labelFolder_ + QStringLiteral("…"));
  labelRun_->Start();
  ShowProgress();
}

void ScansWindow::LabelPicturesDone() {
  QStringList failures;
  for (const ScannedFile& file : labelRun_->Files())
    if (file.result && !file.result->Ok())
      failures << ShownPath(file.path) + QStringLiteral(": ") +
                      QString::fromStdString(run::ProblemText(file.result->measured.problem, SettingLabel));
  const int all = static_cast<int>(labelRun_->Files().size());
  // A stop goes first in the list, ahead of the files that failed: "2 of 5 done", then one line
  // per failure.
  if (labelRun_->Stopped())
    failures.prepend(QStringLiteral("Label pictures stopped: %1 of %2 done").arg(labelRun_->DoneCount()).arg(all));
  // The message of success needs an empty list, so neither a stop nor a failed file can pass for a
  // finished export.
  StatusLine->setText(failures.isEmpty() ? QStringLiteral("label pictures written into ") + labelFolder_
                                         : failures.join('\n'));
  ExportLabelsAction->setEnabled(true);
  ShowProgress();
  emit LabelPicturesWritten();
}

}  // namespace vrn
