#pragma once
// The information dialog: the Results page (scan resolution, leaf area,
// counts, threshold, statistics, the three histograms) and the History page
// (one row per measurement, Clear, Clear Line, Save).

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/passes/leaf_analysis.h"
#include "gui/widgets/mdi_child.h"
#include "gui/widgets/resolution_edit.h"
#include "gui/widgets/string_grid.h"
#include "ui_Form3.h"

namespace vrn {

class Platform;

inline constexpr int kHistoryColumns = 10;
inline constexpr int kHistoryRowsAtStart = 21;

// The controls of the layout (TabbedNotebook1, the labels, Edit1, the grids,
// the plots and the buttons) are members of the generated form class,
// inherited as they are named there.
class TForm3 : public MdiChild, public Ui::Form3 {
  Q_OBJECT
 public:
  TForm3(Platform& platform, QWidget* parent = nullptr);
  ~TForm3() override;

  // The analysis record whose LeafCount and ScanDpi the resolution box uses.
  void AttachRecord(LeafAnalysis& record) { record_ = &record; }

  // The next history row to fill; rows 1..HistoryRow-1 hold measurements.
  int16_t HistoryRow = 0;

  void InitSetting();
  void InitGridsTitle();
  void Edit1Change();
  void ClrButtonClick();
  void SaveButtonClick();
  void ClrNowButtonClick();

  // The report's writing of the resolution box, which does not run Edit1Change.
  void SetResolutionText(const QString& text);
  // The report has shown the measurement the record holds, on the Results page
  // and in the latest history row. Forgotten when an analysis starts to change
  // the record; Clear and Clear Line forget only the row.
  void MarkReported() { resultsAreRecord_ = latestRowIsRecord_ = true; }
  void ForgetReport() { resultsAreRecord_ = latestRowIsRecord_ = false; }
  // Each label as large as its laid-out box, or larger where its text needs it.
  void FitLabelsToTexts();
  // Window state normal; the first time, centred in the frame's client area,
  // after that where it was, moved back whole inside the client area.
  void ShowNormalCentred();

 private:
  void ApplyFonts();
  void BindHandlers();

  Platform& platform_;
  std::vector<std::pair<QLabel*, QSize>> laidOutSizes_;
  LeafAnalysis* record_ = nullptr;
  bool resultsAreRecord_ = false;
  bool latestRowIsRecord_ = false;
  bool writingResolution_ = false;
  bool placed_ = false;
};

}  // namespace vrn
