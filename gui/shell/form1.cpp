/*
 * Runs the main window: its menus, its status bar and the MDI children that show a picture, its
 * figures and the scans. A menu command reaches its handler through Bind; the analysis handlers
 * set a field of LeafPicture, start a pass on the file FileName names, and on success ShowResults
 * copies the measurement into Form3. A refused pass leaves its reason in the status bar instead.
 * Scans windows take their own paths and share just the zoom commands and the Window menu. Form3
 * has to be added before the picture window, and both before any command runs.
 */
#include "gui/shell/form1.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QScreen>
#include <QIcon>
#include <QPixmap>
#include <QStatusBar>
#include <algorithm>

#include "gui/dialog/form3.h"
#include "engine/base/errors.h"
#include "engine/base/file_names.h"
#include "engine/report/report_text.h"
#include "gui/picture/leaf_picture.h"
#include "gui/platform/platform.h"
#include "gui/plot/histogram_plot.h"
#include "gui/scans/scans_window.h"
#include "gui/shell/program_icon.h"

namespace vrn {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// A field of the status bar at least as wide as `widest`, so that the fields
// after it do not move as its text changes.
QLabel* StatusField(QStatusBar* bar, const char* name, const QString& widest) {
  auto* field = new QLabel;
  field->setObjectName(QString::fromLatin1(name));
  field->setContentsMargins(4, 0, 8, 0);
  // The 12 pixels are the left and right margins set above, 4 + 8, so the widest text itself still
  // fits.
  field->setMinimumWidth(field->fontMetrics().horizontalAdvance(widest) + 12);
  bar->addWidget(field);
  return field;
}

}  // namespace

// Takes corners in the order they were dragged. A drag from 50,40 to 10,90 has SelLeft 50 above
// SelRight 10 and gives the message, as does a rectangle that has no columns or rows left once
// clipped to the picture.
QString SelectionStatusText(const LeafAnalysis& record, QSize picture) {
  const PassRegion r = ClipToPicture({record.SelLeft, record.SelTop, record.SelRight, record.SelBottom},
                                     picture.width(), picture.height());
  // Both axes must be equal: a selection from 7,7 to 7,7 is a click, while 7,7 to 7,20 is not and
  // is left to the column and row tests.
  const bool singleClick = record.SelLeft == record.SelRight && record.SelTop == record.SelBottom;
  if (record.SelLeft > record.SelRight || record.SelTop > record.SelBottom || singleClick || !r.HasColumns() ||
      !r.HasRows())
    return QStringLiteral("the selection covers no pixel: drag from its top-left corner");
  return QStringLiteral("region %1,%2,%3,%4").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
}

TForm1::TForm1(Platform& platform, QWidget* parent)
    : QMainWindow(parent), platform_(platform) {
  // Creates the menu items, MdiArea and the status bar used below, so it has to come first.
  setupUi(this);

  MdiArea->setBackground(palette().dark());

  // A QActionGroup is exclusive by default: checking one item unchecks the others before the
  // handler runs. The choice in force is therefore kept apart, in checkedColour_ and
  // checkedMethod_.
  colourGroup_ = new QActionGroup(this);
  for (QAction* item : {smRed, smGreen, smBlue}) colourGroup_->addAction(item);
  methodGroup_ = new QActionGroup(this);
  for (QAction* item : {smDiscriminant, smIntermean, smMinimumErr}) methodGroup_->addAction(item);
  // From this start a first click on Blue changes nothing, and a first click on Intermean sets the
  // method but starts no pass.
  checkedColour_ = smBlue;
  checkedMethod_ = smIntermean;

  Bind(smOpen, &TForm1::smOpenClick);
  Bind(smEnd, &TForm1::smEndClick);
  Bind(smRed, &TForm1::smRedClick);
  Bind(smGreen, &TForm1::smGreenClick);
  Bind(smBlue, &TForm1::smBlueClick);
  Bind(smGetArea, &TForm1::smGetAreaClick);
  Bind(smFindEdge, &TForm1::smFindEdgeClick);
  Bind(smViewOriginal, &TForm1::smViewOriginalClick);
  Bind(smDiscriminant, &TForm1::smDiscriminantClick);
  Bind(smIntermean, &TForm1::smIntermeanClick);
  Bind(smMinimumErr, &TForm1::smMinimumErrClick);
  Bind(TotalArea, &TForm1::TotalAreaClick);

  // No menu is passed because AddItem would append the item at the end of the menu, after smEnd.
  smMeasureScans = AddItem(nullptr, "smMeasureScans", QStringLiteral("&Measure Scans…"), {QKeySequence("Ctrl+M")},
                           &TForm1::smMeasureScansClick);
  smMeasureFolder = AddItem(nullptr, "smMeasureFolder", QStringLiteral("Measure &Folder…"),
                            {QKeySequence("Ctrl+Shift+M")}, &TForm1::smMeasureFolderClick);
  // Both calls insert before smEnd, so the order becomes Measure Scans, Measure Folder, separator,
  // smEnd.
  mmFile->insertActions(smEnd, {smMeasureScans, smMeasureFolder});
  mmFile->insertSeparator(smEnd);
  MakeViewMenu();
  // Without this Qt delivers neither dragEnterEvent nor dropEvent to the window.
  setAcceptDrops(true);

  connect(smCascade, &QAction::triggered, MdiArea, &QMdiArea::cascadeSubWindows);
  connect(smTile, &QAction::triggered, MdiArea, &QMdiArea::tileSubWindows);
  connect(mmWindow, &QMenu::aboutToShow, this, &TForm1::UpdateWindowMenu);
  // Marks where the list of windows begins. UpdateWindowMenu deletes whatever follows it, so a
  // permanent item of this menu must be added before it.
  windowSeparator_ = mmWindow->addSeparator();
  // Ctrl+S saves the history from wherever the focus is, as its Save button does.
  addAction(smSaveHistory);
  // Form3 is read when the shortcut fires, not now, as it is not set until AddInformationDialog.
  // click() does nothing while the button is disabled.
  connect(smSaveHistory, &QAction::triggered, this, [this] { Form3->SaveButton->click(); });

  PointerStatus = StatusField(StatusBar1, "PointerStatus", QStringLiteral("pointer 00000,00000"));
  SelectionStatus = StatusField(StatusBar1, "SelectionStatus", QStringLiteral("region 0000,0000,0000,0000"));
  // Needs no reserved width: it is the last field, so a longer reason moves no other.
  ReasonStatus = StatusField(StatusBar1, "ReasonStatus", QString());
}

TForm1::~TForm1() = default;

// Puts RunGuarded around the handler, so the handlers bound here need no guard of their own. Code
// that is entered another way, such as OpenAtStartUp, has to call it itself.
void TForm1::Bind(QAction* action, void (TForm1::*handler)()) {
  connect(action, &QAction::triggered, this, [this, handler] { RunGuarded(platform_, this, [&] { (this->*handler)(); }); });
}

// The window owns the action. With a null menu the caller must add it to a widget, since a
// QAction's shortcut does not work until then.
QAction* TForm1::AddItem(QMenu* menu, const char* name, const QString& text, const QList<QKeySequence>& keys,
                         void (TForm1::*handler)()) {
  auto* item = new QAction(text, this);
  item->setObjectName(QString::fromLatin1(name));
  item->setShortcuts(keys);
  if (menu != nullptr) menu->addAction(item);
  Bind(item, handler);
  return item;
}

void TForm1::MakeViewMenu() {
  mmView = new QMenu(QStringLiteral("&View"), MainMenu1);
  mmView->setObjectName(QStringLiteral("mmView"));
  MainMenu1->insertMenu(mmWindow->menuAction(), mmView);
  smFitToWindow = AddItem(mmView, "smFitToWindow", QStringLiteral("&Fit to Window"), {QKeySequence("Ctrl+0")},
                          &TForm1::smFitToWindowClick);
  smActualSize = AddItem(mmView, "smActualSize", QStringLiteral("&100 %"), {QKeySequence("Ctrl+1")},
                         &TForm1::smActualSizeClick);
  // Ctrl+= is there for keyboards where plus is the shifted = key, so that zooming in needs no
  // Shift.
  smZoomIn = AddItem(mmView, "smZoomIn", QStringLiteral("Zoom &In"), {QKeySequence("Ctrl++"), QKeySequence("Ctrl+=")},
                     &TForm1::smZoomInClick);
  smZoomOut = AddItem(mmView, "smZoomOut", QStringLiteral("Zoom &Out"), {QKeySequence("Ctrl+-")},
                      &TForm1::smZoomOutClick);
}

// Null when no child is active or the active one is of another class. The zoom commands then act
// on LeafPicture, even while Form3 is the active window.
ScansWindow* TForm1::ActiveScans() const { return qobject_cast<ScansWindow*>(MdiArea->activeSubWindow()); }

void TForm1::smFitToWindowClick() {
  if (ScansWindow* scans = ActiveScans()) return scans->FitPreview();
  LeafPicture->FitToWindow();
}

void TForm1::smActualSizeClick() {
  // The two windows state 100 % differently: ZoomPreview takes 0 for it, SetZoom takes the scale
  // 1.
  if (ScansWindow* scans = ActiveScans()) return scans->ZoomPreview(0);
  LeafPicture->SetZoom(1);
}

void TForm1::smZoomInClick() {
  if (ScansWindow* scans = ActiveScans()) return scans->ZoomPreview(1.25);
  LeafPicture->ZoomIn();
}

void TForm1::smZoomOutClick() {
  // The inverse of the zoom-in factor, 0.8, so one step in and one step out return from 125 % to
  // 100 %.
  if (ScansWindow* scans = ActiveScans()) return scans->ZoomPreview(1 / 1.25);
  LeafPicture->ZoomOut();
}

// Form3 starts minimised and stays so until a command or the Window menu brings it forward. The
// tool tip reads the shortcut from the action, so the two cannot differ.
void TForm1::AddInformationDialog(TForm3* form3) {
  Form3 = form3;
  MdiArea->addSubWindow(form3);
  form3->showMinimized();
  form3->SaveButton->setToolTip(smSaveHistory->shortcut().toString(QKeySequence::NativeText));
}

void TForm1::AddPictureWindow(TLeafPicture* leafPicture) {
  LeafPicture = leafPicture;
  MdiArea->addSubWindow(leafPicture);
  leafPicture->show();
  // Skipped when Form3 is not set yet, and nothing attaches the record later; hence the order of
  // calls in CreateWindows.
  if (Form3 != nullptr) Form3->AttachRecord(*leafPicture);
  connect(leafPicture, &TLeafPicture::PointerMoved, this, &TForm1::ShowPointer);
  connect(leafPicture, &TLeafPicture::PointerLeft, PointerStatus, &QLabel::clear);
  connect(leafPicture, &TLeafPicture::SelectionChanged, this, &TForm1::ShowSelection);
  // Fills the field now, as SelectionChanged has not yet reported anything through the connection
  // just made.
  ShowSelection();
}

// Restores the child before activating it, because a minimised child would otherwise become active
// without showing its contents.
void TForm1::BringToFront(QMdiSubWindow* child) {
  if (child == Form3)
    Form3->ShowNormalCentred();
  else
    child->showNormal();
  MdiArea->setActiveSubWindow(child);
  child->raise();
}

void TForm1::UpdateWindowMenu() {
  const QList<QAction*> items = mmWindow->actions();
  // The list is a copy, so its indexes hold while the menu shrinks: deleting a QAction also
  // removes it from the menu.
  for (qsizetype i = items.indexOf(windowSeparator_) + 1; i < items.size(); ++i) delete items[i];
  int number = 1;
  for (QMdiSubWindow* child : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
    // The title is substituted last, so a %1 or %2 inside a file name stays as it is. Creation
    // order keeps a window's number the same when another is activated.
    QAction* item = mmWindow->addAction(QStringLiteral("&%1 %2").arg(number++).arg(child->windowTitle()));
    item->setCheckable(true);
    item->setChecked(child == MdiArea->activeSubWindow());
    connect(item, &QAction::triggered, this, [this, child] { BringToFront(child); });
  }
}

// ---- Status bar ----

void TForm1::ShowPointer(int x, int y) {
  const QSize picture = LeafPicture->Image1->Picture().size();
  // Coordinates count from 0, so in an 800 by 600 picture 799,599 is shown and 800,0 clears the
  // field. A picture of size 0 by 0 clears it for every position.
  if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
    PointerStatus->clear();
  else
    PointerStatus->setText(QStringLiteral("pointer %1,%2").arg(x).arg(y));
}

void TForm1::ShowSelection() {
  SelectionStatus->setText(SelectionStatusText(*LeafPicture, LeafPicture->Image1->Picture().size()));
}

// Reads the problem kept by LeafPicture, so it has to follow the pass it reports on before another
// one starts.
void TForm1::ShowRefusal(bool succeeded) {
  ReasonStatus->setText(succeeded ? QString() : Text(LeafPicture->PassProblem().Text()));
}

std::string TForm1::EnginePath() const { return QFile::encodeName(FileName).toStdString(); }

// ---- File ----

void TForm1::smOpenClick() {
  const auto chosen = platform_.OpenFileName(this, QStringLiteral("bmp"), QStringLiteral("*.BMP"));
  if (chosen) OpenFile(*chosen);
}

void TForm1::OpenAtStartUp(const QStringList& arguments) {
  // The first argument is the program's own path, so fewer than two means that no file was given.
  // One .bmp goes on to the picture window; a.bmp with b.bmp, or a.tif alone, goes to OpenScans.
  if (arguments.size() < 2) return;
  // The picture window shows bitmaps only: a folder, several files or one
  // file of another kind open in the scans window, which says what it finds.
  if (arguments.size() > 2 || QFileInfo(arguments[1]).isDir() ||
      !PassesBmpExtensionTest(QFile::encodeName(arguments[1]).toStdString())) {
    OpenScans(arguments.mid(1));
    return;
  }
  RunGuarded(platform_, this, [&] { OpenFile(arguments[1]); });
}

ScansWindow* TForm1::OpenScans(const QStringList& paths) {
  auto* scans = new ScansWindow(platform_, paths);
  // The MDI area becomes the owner of the new window, so the returned pointer is for use, not for
  // deletion.
  MdiArea->addSubWindow(scans);
  // The whole frame's room, as it is once maximised, whatever its size now:
  // the tables' columns and the preview want every pixel.
  const QSize room = screen()->availableGeometry().size() - QSize(40, 140);
  // A 1920 by 1080 desktop gives 1880 by 940. A 500 by 400 one would give 460 by 260 and is raised
  // to the least size, 480 by 360.
  scans->setGeometry(0, 0, std::max(room.width(), 480), std::max(room.height(), 360));
  scans->show();
  BringToFront(scans);
  return scans;
}

void TForm1::smMeasureScansClick() {
  const QStringList chosen =
      platform_.OpenFileNames(this, QStringLiteral("Scans"), QStringLiteral("*.bmp *.BMP *.tif *.tiff *.TIF *.TIFF "
                                                                            "*.png *.PNG *.jpg *.jpeg *.JPG *.JPEG"));
  if (!chosen.isEmpty()) OpenScans(chosen);
}

void TForm1::smMeasureFolderClick() {
  if (const auto folder = platform_.ExistingFolder(this, QStringLiteral("Measure Folder"))) OpenScans({*folder});
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Qt sends no drop unless the drag was accepted here. Links to remote files get this far too;
  // dropEvent leaves them out.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  // The program path fills the place OpenAtStartUp skips, so dropped files are sorted between the
  // two kinds of window just as command-line arguments are.
  OpenAtStartUp(QStringList{QCoreApplication::applicationFilePath()} + paths);
}

void TForm1::OpenFile(const QString& chosen) {
  const std::string path = QFile::encodeName(chosen).toStdString();
  if (!PassesBmpExtensionTest(path)) {
    FileName = chosen;
    return;
  }
  // A picture that cannot be shown leaves FileName naming the picture shown,
  // so that no command measures a file the user has not seen.
  LeafPicture->LoadPicture(chosen);
  FileName = chosen;
  ReasonStatus->clear();  // it spoke of the previous file
  LeafPicture->FitToPicture();
  // The title is the name without its folders, with ASCII letters raised: scans/leaf.bmp shows as
  // LEAF.BMP.
  LeafPicture->setWindowTitle(QFile::decodeName(QByteArray::fromStdString(ToUpperAscii(FileNamePart(path)))));
}

void TForm1::smEndClick() {
  if (platform_.AskOkCancel(this, QStringLiteral("Quit"), QStringLiteral("Quit VRN ?"))) close();
}

void TForm1::smViewOriginalClick() {
  if (!PassesBmpExtensionTest(EnginePath())) return;
  // Reads the file again instead of keeping a copy of the picture, so it shows what the disk holds
  // now.
  LeafPicture->LoadPicture(FileName);
  LeafPicture->FitToPicture();
}

// ---- Colour ----

void TForm1::ChooseChannel(QAction* item, uint8_t channel) {
  // Compares with the recorded item because the clicked one is already checked. Unlike a new
  // method, a new channel starts no pass; it waits for the next command.
  if (checkedColour_ == item) return;
  LeafPicture->Channel = channel;
  checkedColour_ = item;
  item->setChecked(true);
}

void TForm1::smRedClick() { ChooseChannel(smRed, kChannelRed); }
void TForm1::smGreenClick() { ChooseChannel(smGreen, kChannelGreen); }
void TForm1::smBlueClick() { ChooseChannel(smBlue, kChannelBlue); }

// ---- Analysis ----

void TForm1::smGetAreaClick() {
  // Set before the pass, as it is all that distinguishes this command from smFindEdgeClick. It
  // keeps its value afterwards, so a pass started by a change of method runs in the mode last
  // used.
  LeafPicture->FillMode = true;
  RunAnalysis();
  BringToFront(Form3);
}

void TForm1::smFindEdgeClick() {
  LeafPicture->FillMode = false;
  RunAnalysis();
  BringToFront(Form3);
}

void TForm1::ChooseMethod(QAction* item, uint8_t method) {
  LeafPicture->Method = method;
  // The menu has already moved the check mark; what counts is where it stood.
  if (checkedMethod_ == item) {
    item->setChecked(true);
    return;
  }
  checkedMethod_ = item;
  item->setChecked(true);
  // Going from Intermean to Discriminant measures at once; clicking Discriminant again returns
  // above without a pass.
  RunAnalysis();
}

void TForm1::smDiscriminantClick() { ChooseMethod(smDiscriminant, kMethodDiscriminant); }
void TForm1::smIntermeanClick() { ChooseMethod(smIntermean, kMethodIntermean); }
void TForm1::smMinimumErrClick() { ChooseMethod(smMinimumErr, kMethodMinimumErr); }

void TForm1::TotalAreaClick() {
  // Comes before the pass so that a refusal does not leave the earlier report standing as the
  // current one; MarkReported, at the end of ShowResults, is its counterpart.
  Form3->ForgetReport();
  ReasonStatus->clear();
  const bool measured = LeafPicture->TotalStatistics(EnginePath());
  ShowRefusal(measured);
  if (measured) ShowResults();
}

void TForm1::RunAnalysis() {
  // Same order as in TotalAreaClick: forget, clear, measure, then give the reason or the results.
  // The message comes last, when the figures are already in Form3.
  Form3->ForgetReport();
  ReasonStatus->clear();
  const bool measured = LeafPicture->Segment(EnginePath());
  ShowRefusal(measured);
  if (!measured) return;
  ShowResults();
  ShowSimpleMessage(platform_, this, QStringLiteral("Segmentation finished !"));
}

// Call it only after a successful pass, since it takes the histograms and the measurement from
// LeafPicture as they stand.
void TForm1::ShowResults() {
  TForm3& dialog = *Form3;
  dialog.InitGridsTitle();
  DrawHistogram(dialog.Image1, 1);
  DrawHistogram(dialog.Image2, 2);
  DrawHistogram(dialog.Image3, 3);
  // Read once, so that the report texts and the history cells use the same row; HistoryRow itself
  // moves on at the end.
  const int row = dialog.HistoryRow;
  const ReportTexts texts = MakeReportTexts(LeafPicture->CurrentMeasurement(EnginePath()), row);
  StringGrid& history = *dialog.StringGrid2;
  StringGrid& statistics = *dialog.StringGrid1;
  const std::vector<std::string> cells = texts.HistoryCells();
  for (std::size_t c = 0; c < cells.size(); ++c) history.SetCell(static_cast<int>(c), row, Text(cells[c]));
  dialog.SetResolutionText(Text(texts.dpi));
  dialog.Label9->setText(Text(texts.leafAreaLabel));
  dialog.Label2->setText(Text(texts.leafPixels));
  dialog.Label4->setText(Text(texts.nonLeafPixels));
  dialog.Label17->setText(Text(texts.threshold));
  // Channel c fills row c of the grid, columns 1 to 4, from index c - 1 of the texts: channel 1
  // reads element 0. Row 0 and column 0 are not written here.
  for (int c = 1; c <= 3; ++c) {
    const auto i = static_cast<std::size_t>(c - 1);
    statistics.SetCell(1, c, Text(texts.leafMean[i]));
    statistics.SetCell(2, c, Text(texts.leafSD[i]));
    statistics.SetCell(3, c, Text(texts.nonLeafMean[i]));
    statistics.SetCell(4, c, Text(texts.nonLeafSD[i]));
  }
  // Has to follow the setText calls, because it works from the new texts.
  dialog.FitLabelsToTexts();
  // Advances after a written report only, so a refused pass leaves no empty row in the history.
  dialog.HistoryRow = AddInt16(dialog.HistoryRow, 1);
  dialog.MarkReported();
}

void TForm1::DrawHistogram(QLabel* image, int channel) {
  image->setFixedSize(kPlotWidth, kPlotHeight);
  // One drawing surface is kept per label; the first use creates an empty one. The pixmap is made
  // from it, so painting the next histogram does not disturb what the label shows.
  QImage& surface = plotSurfaces_[image];
  PaintHistogram(surface, LeafPicture->RegionHist, LeafPicture->LeafHist, channel);
  image->setPixmap(QPixmap::fromImage(surface));
}

// Needs a running QApplication. The children are created with plain new because the MDI area takes
// them over, so destroying the returned window destroys them too.
std::unique_ptr<TForm1> CreateWindows(Platform& platform) {
  QCoreApplication::setApplicationName(QStringLiteral("VRN"));
  QApplication::setWindowIcon(ProgramIcon());
  auto form1 = std::make_unique<TForm1>(platform);
  form1->showMaximized();
  form1->AddInformationDialog(new TForm3(platform));
  form1->AddPictureWindow(new TLeafPicture(platform));
  return form1;
}

}  // namespace vrn
