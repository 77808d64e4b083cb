#include "gui/dialog/form3.h"

#include <QFont>
#include <QMdiArea>
#include <array>
#include <string>
#include <vector>

#include "engine/report/whole_number.h"
#include "engine/base/errors.h"
#include "engine/report/history_export.h"
#include "engine/report/number_text.h"
#include "engine/report/report_text.h"
#include "gui/platform/files.h"
#include "gui/platform/platform.h"

namespace vrn {

namespace {

// The layout names "Terminal" 13 and "Century" 13 and 12, which a Linux
// desktop lacks: its stand-ins for them would not fit the boxes. These are the
// DejaVu faces that Debian installs, at the largest pixel sizes whose texts
// fit the boxes (line height 13 in the 13-pixel boxes).
QFont PixelFont(const QStringList& families, int pixels) {
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(pixels);
  return font;
}
QFont TerminalFont() { return PixelFont({"DejaVu Sans Condensed", "DejaVu Sans"}, 11); }
QFont CenturyFont() { return PixelFont({"DejaVu Serif Condensed", "DejaVu Serif"}, 12); }
QFont SmallCenturyFont() { return PixelFont({"DejaVu Serif Condensed", "DejaVu Serif"}, 11); }

}  // namespace

TForm3::TForm3(Platform& platform, QWidget* parent)
    : MdiChild(parent), platform_(platform) {
  setObjectName(QStringLiteral("Form3"));
  auto* client = new QWidget;
  setupUi(client);
  setWidget(client);
  setWindowTitle(QStringLiteral("Information Dialog"));
  // A fixed dialog border: no maximise button, no resizing.
  setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

  ApplyFonts();
  StringGrid1->SetColCount(5);
  StringGrid1->SetRowCount(4);
  StringGrid1->SetDefaultColWidth(50);
  StringGrid1->SetDefaultRowHeight(18);
  StringGrid2->SetColCount(kHistoryColumns);
  StringGrid2->SetRowCount(kHistoryRowsAtStart);
  StringGrid2->SetDefaultColWidth(50);
  StringGrid2->SetDefaultRowHeight(16);
  for (QLabel* label : {Label7, Label8, Label9, Label16, Label17, Label3, Label1, Label2, Label4, Label5, Label14,
                        Label12})
    laidOutSizes_.emplace_back(label, label->size());
  BindHandlers();
  InitSetting();
}

TForm3::~TForm3() = default;

void TForm3::ApplyFonts() {
  ResultsPage->setFont(CenturyFont());
  HistoryPage->setFont(CenturyFont());
  TabbedNotebook1->tabBar()->setFont(TerminalFont());
  for (QWidget* control : std::initializer_list<QWidget*>{Label7, Label8, Label16, Label3, Label1, Label2, Label4,
                                                          StringGrid1})
    control->setFont(TerminalFont());
  // 11 pixels: line height 13, the room inside the edit box's frame.
  Edit1->setFont(SmallCenturyFont());
  StringGrid2->setFont(SmallCenturyFont());
}

void TForm3::FitLabelsToTexts() {
  for (const auto& [label, laidOut] : laidOutSizes_) {
    const QSize text = label->fontMetrics().size(Qt::TextSingleLine, label->text());
    label->resize(std::max(laidOut.width(), text.width()), std::max(laidOut.height(), text.height()));
  }
}

void TForm3::BindHandlers() {
  connect(Edit1, &QLineEdit::textChanged, this, [this] {
    if (writingResolution_) return;
    RunGuarded(platform_, this, [this] { Edit1Change(); });
  });
  connect(ClrButton, &QPushButton::clicked, this, [this] { RunGuarded(platform_, this, [this] { ClrButtonClick(); }); });
  connect(SaveButton, &QPushButton::clicked, this,
          [this] { RunGuarded(platform_, this, [this] { SaveButtonClick(); }); });
  connect(ClrNowButton, &QPushButton::clicked, this,
          [this] { RunGuarded(platform_, this, [this] { ClrNowButtonClick(); }); });
}

void TForm3::InitSetting() {
  StringGrid1->SetCell(0, 1, QStringLiteral("Red"));
  StringGrid1->SetCell(0, 2, QStringLiteral("Green"));
  StringGrid1->SetCell(0, 3, QStringLiteral("Blue"));
  StringGrid1->SetCell(1, 0, QStringLiteral("Average"));
  StringGrid1->SetCell(2, 0, QStringLiteral("SD"));
  StringGrid1->SetCell(3, 0, QStringLiteral("Average"));
  StringGrid1->SetCell(4, 0, QStringLiteral("SD"));
  StringGrid2->SetColWidth(0, 75);
  for (int c = 0; c < kHistoryColumns; ++c)
    StringGrid2->SetCell(c, 0, QString::fromStdString(kHistoryTitles[static_cast<std::size_t>(c)]));
  HistoryRow = 1;
}

void TForm3::InitGridsTitle() {
  const int16_t needed = AddInt16(HistoryRow, 1);
  if (needed > StringGrid2->RowCount()) StringGrid2->SetRowCount(needed);
}

void TForm3::Edit1Change() {
  if (HistoryRow < 2 || record_ == nullptr) return;
  const auto number = ReadResolution(Edit1->text().toStdString());
  if (!number || *number <= 0) return;
  record_->ScanDpi = *number;
  // Re-express the area only where the record still holds the measurement shown.
  const double area = ResolutionLeafArea(record_->ScanDpi, record_->LeafCount);
  if (resultsAreRecord_) {
    Label9->setText(QString::fromStdString(LeafAreaLabelText(area)));
    FitLabelsToTexts();
  }
  // The row keeps an area together with the resolution it is expressed in.
  if (latestRowIsRecord_) {
    StringGrid2->SetCell(1, HistoryRow - 1, QString::fromStdString(FormatFixed(record_->ScanDpi, 4, 0)));
    StringGrid2->SetCell(2, HistoryRow - 1, QString::fromStdString(LeafAreaCellText(area)));
  }
}

void TForm3::SetResolutionText(const QString& text) {
  writingResolution_ = true;
  Edit1->setText(text);
  writingResolution_ = false;
}

void TForm3::ClrButtonClick() {
  StringGrid2->SetRowCount(kHistoryRowsAtStart);
  for (int c = 0; c < kHistoryColumns; ++c)
    for (int r = 1; r < kHistoryRowsAtStart; ++r) StringGrid2->SetCell(c, r, QString());
  HistoryRow = 1;
  latestRowIsRecord_ = false;
}

void TForm3::ClrNowButtonClick() {
  if (HistoryRow < 2) return;
  HistoryRow = static_cast<int16_t>(HistoryRow - 1);
  for (int c = 0; c < kHistoryColumns; ++c) StringGrid2->SetCell(c, HistoryRow, QString());
  latestRowIsRecord_ = false;
}

void TForm3::SaveButtonClick() {
  const auto path = platform_.SaveFileName(this, QStringLiteral("Test"), QStringLiteral("*.TXT"));
  if (!path) return;
  // The whole export replaces the file only once it is written: a full disk
  // leaves an earlier file as it was and no partial one.
  ReplacingFile out(*path);
  std::string text;
  for (int r = 0; r < HistoryRow; ++r) {
    std::vector<std::string> cells;
    for (int c = 0; c < kHistoryColumns; ++c) cells.push_back(StringGrid2->Cell(c, r).toStdString());
    text += ExportLine(cells);
  }
  out.Write(text);
  out.Commit();
}

void TForm3::ShowNormalCentred() {
  showNormal();
  QMdiArea* area = mdiArea();
  if (area == nullptr) return;
  const QSize room = area->viewport()->size();
  if (!placed_) {
    placed_ = true;
    move(std::max(0, (room.width() - width()) / 2), std::max(0, (room.height() - height()) / 2));
    return;
  }
  // Where the user left it, moved back whole inside the frame if it lies
  // partly outside (a maximised child restored can push it there).
  move(std::clamp(x(), 0, std::max(0, room.width() - width())), std::clamp(y(), 0, std::max(0, room.height() - height())));
}

}  // namespace vrn
