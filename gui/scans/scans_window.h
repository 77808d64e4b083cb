#pragma once
// The scans window: files and folders measured as vrn-measure measures them,
// off the GUI thread, with their files and leaves in sortable tables, a
// preview of the selected file, and the batch command's tables and label
// pictures to export.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStringList>
#include <QTableView>
#include <QThreadPool>
#include <memory>
#include <string>
#include <vector>

#include "gui/scans/preview_view.h"
#include "gui/scans/scan_export.h"
#include "gui/scans/scan_run.h"
#include "gui/scans/scan_tables.h"

namespace vrn {

class Platform;

class ScansWindow : public QMdiSubWindow {
  Q_OBJECT
 public:
  // The window measuring `paths` (files, and folders standing for their
  // picture files as vrn-measure takes them); the run starts at once.
  ScansWindow(Platform& platform, const QStringList& paths, QWidget* parent = nullptr);
  ~ScansWindow() override;

  // The settings, defaulting to vrn-measure's; in messages each is named by
  // its field's label (SettingLabel).
  QComboBox* ChannelBox;
  QComboBox* MethodBox;
  // Where the scale comes from: the number in DpiBox, the resolution the
  // file states, or an object of known area: at a point of the picture,
  // found in each file by its colour, or the largest object of each file.
  enum Resolution { kDpiNumber, kDpiFromFile, kDpiReference, kDpiRedReference, kDpiBlueReference, kDpiLargestReference };
  QComboBox* ResolutionBox;
  QSpinBox* DpiBox;
  // The point: none (kNoPoint, "?") until it is picked on the preview or given.
  static constexpr int kNoPoint = -1;
  QSpinBox* ReferenceXBox;
  QSpinBox* ReferenceYBox;
  QSpinBox* ReferenceMarginBox;  // of a colour reference
  QPushButton* PickReferenceButton;  // checked: the next click on the preview picks the point
  QLineEdit* ReferenceAreaEdit;      // mm2
  QLineEdit* RegionEdit;  // LEFT,TOP,RIGHT,BOTTOM; empty: the whole picture
  QLineEdit* MinAreaEdit;  // mm2; empty: no least area
  QLineEdit* MaxAreaEdit;
  QCheckBox* ExcludeEdgeBox;
  QCheckBox* LesionsBox;      // each kept leaf's lesions, its pixels below LesionBelowEdit
  QLineEdit* LesionBelowEdit;  // -1 to 1; empty: 0
  QCheckBox* SplitTouchingBox;     // leaves that touch split into pieces, by SplitToleranceEdit
  QLineEdit* SplitToleranceEdit;   // pixels; empty: the default
  QLineEdit* SampleSepEdit;  // the characters that end a sample's name; empty: no samples

  QProgressBar* Progress;
  QPushButton* StopButton;
  QPushButton* ExportButton;
  QAction* ExportSamplesAction;  // enabled when the run has a sample separator
  QAction* ExportLabelsAction;   // disabled while label pictures are written
  QLabel* StatusLine;  // what the run does, or why the settings are refused
  QTableView* FilesView;
  QTableView* LeavesView;
  QScrollArea* PreviewArea;
  PreviewView* Preview;
  QLabel* Histogram;  // the threshold channel's, the threshold marked

  // Fills `settings` from the fields: the window's files measured with
  // every kept leaf listed. Empty, or why they cannot be measured.
  QString ReadSettings(run::Settings& settings) const;

  const ScanRun* Run() const { return run_.get(); }
  const FilesTable& Files() const { return *files_; }
  const LeavesTable& Leaves() const { return *leaves_; }
  // The files measured: those of the folders and the files given.
  const std::vector<std::string>& Paths() const { return paths_; }

  // Measures every file again with the settings.
  void MeasureAgain();
  void Stop();
  // Asks for a file and writes the table there; ExportTo writes it to `path`.
  void Export(ScanTable table);
  QString ExportTo(const QString& path, ScanTable table);
  // Asks for a folder and writes there the label picture of each file the
  // run has measured, under the name vrn-measure --out gives it, measuring
  // the files again off the GUI thread (LabelPicturesWritten); a file
  // already there is not replaced.
  void ExportLabels();

  // Shows file `index` of the run: its leaves and histogram at once, its
  // preview once it is decoded (PreviewShown); -1: none.
  void ShowFile(int index);
  // Selects the leaf numbered `number` of the shown file in the leaves table.
  void SelectLeaf(int number);
  // The number of the shown file's kept leaf at picture point `at`, or 0.
  int LeafAt(QPoint at) const;

  // Fits the preview to its pane, now and whenever the pane's size or the
  // shown picture changes, until ZoomPreview.
  void FitPreview();
  // Zooms the preview by `factor` (0: to 100 %); it stays at that zoom.
  void ZoomPreview(double factor);
  bool FollowsFit() const { return followsFit_; }

 signals:
  // The run ended: every file measured, or stopped.
  void RunFinished();
  // The shown file's preview is decoded, marked and shown.
  void PreviewShown();
  // The label pictures' run ended: every file written or refused, or stopped.
  void LabelPicturesWritten();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* MakeSettings();
  void ShowProgress();
  void ShowRunState();
  void FileMeasured(int index);
  void LabelPicturesDone();
  void LeafRowChosen();
  void RegionDragged(QRect region);
  void PreviewClicked(QPoint at);
  void ShowResolutionChoice();
  void ShowHistogram(const run::FileResult* result);
  void ShowPreview(PreviewPicture preview);

  Platform& platform_;
  std::vector<std::string> paths_;
  QString passedOver_;  // why folders given hold no file to measure
  std::unique_ptr<ScanRun> run_;
  std::unique_ptr<ScanRun> labelRun_;  // the label pictures' last run
  QString labelFolder_;
  FilesTable* files_;
  LeavesTable* leaves_;
  QSortFilterProxyModel* filesOrder_;
  int shownFile_ = -1;  // the file asked for, kept across runs
  bool followsFit_ = true;  // the preview is fitted to its pane until the user zooms
  int previewNumber_ = 0;     // of the preview last asked for; an older one is dropped
  QThreadPool previewPool_;   // one thread
};

// The picture files `paths` stand for, as vrn-measure collects them; why a
// folder gives none goes to `problems`, a line each.
std::vector<std::string> CollectScanPaths(const QStringList& paths, QString& problems);

}  // namespace vrn
