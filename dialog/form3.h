#pragma once
// The information dialog: the Results page (scan resolution, leaf area,
// counts, threshold, statistics, the three histograms) and the History page
// (one row per measurement, Clear, Clear Line, Save).

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <cstdint>
#include <memory>

#include "dialog/resolution_edit.h"
#include "dialog/string_grid.h"
#include "engine/leaf_analysis.h"
#include "engine/window/mdi_child.h"

namespace Ui {
class Form3;
}

namespace vrn {

class Platform;

inline constexpr int kHistoryColumns = 10;
inline constexpr int kHistoryRowsAtStart = 21;

class TForm3 : public MdiChild {
  Q_OBJECT
 public:
  TForm3(Platform& platform, QWidget* parent = nullptr);
  ~TForm3() override;

  // The analysis record whose LeafCount and ScanDpi the resolution box uses.
  void AttachRecord(LeafAnalysis& record) { record_ = &record; }

  // The controls, named as in the layout.
  QTabWidget* TabbedNotebook1;
  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label7, *Label8, *Label9, *Label12, *Label14, *Label16,
      *Label17;
  ResolutionEdit* Edit1;
  StringGrid *StringGrid1, *StringGrid2;
  QLabel *Image1, *Image2, *Image3;
  QPushButton *ClrButton, *SaveButton, *ClrNowButton;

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
  // Window state normal; the first time, centred in the frame's client area.
  void ShowNormalCentred();

 private:
  void ApplyFonts();
  void BindHandlers();

  Platform& platform_;
  LeafAnalysis* record_ = nullptr;
  std::unique_ptr<Ui::Form3> ui_;
  bool resultsAreRecord_ = false;
  bool latestRowIsRecord_ = false;
  bool writingResolution_ = false;
  bool placed_ = false;
};

}  // namespace vrn
