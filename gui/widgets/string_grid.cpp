/*
 * Presents a table whose row 0 and column 0 are title cells, on top of a QTableWidget that keeps
 * titles in its headers. Callers count the titles in, so cell (column, row) is the table's item
 * (row - 1, column - 1), and cell (0, 0) is a label laid over the corner button. Writing a cell
 * creates its item when needed and widens the column to fit the text.
 */
#include "gui/widgets/string_grid.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>

namespace vrn {

namespace {

QTableWidgetItem* TextItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  // Leaves out the editable flag, so cells can be selected but not changed by the user.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

}  // namespace

StringGrid::StringGrid(QWidget* parent) : QTableWidget(parent), corner_(new QLabel) {
  for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
    // Lets callers set narrow columns and low rows that the style's own minimum would refuse.
    header->setMinimumSectionSize(1);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setTextElideMode(Qt::ElideNone);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
  }
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setShowGrid(true);
  setWordWrap(false);
  // Texts longer than their cell are cut at the cell's edge, not shortened with "...".
  setTextElideMode(Qt::ElideNone);
  // The corner cell's text, shown over the corner button.
  if (auto* button = findChild<QAbstractButton*>()) {
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(3, 0, 0, 0);
    layout->addWidget(corner_);
  }
}

void StringGrid::changeEvent(QEvent* event) {
  QTableWidget::changeEvent(event);
  // The title cells share the grid's font: under a style sheet it would not
  // pass to the headers and their viewports by itself.
  if (event->type() == QEvent::FontChange)
    for (QWidget* part : std::initializer_list<QWidget*>{horizontalHeader(), horizontalHeader()->viewport(),
                                                         verticalHeader(), verticalHeader()->viewport(), corner_})
      part->setFont(font());
}

void StringGrid::SetColCount(int count) {
  const int before = columnCount();
  // The title column is included in the count: 5 means a header and 4 table columns.
  setColumnCount(count - 1);
  // Only the added columns get an empty title, which replaces Qt's default number; existing titles
  // are kept.
  for (int c = before; c < columnCount(); ++c) setHorizontalHeaderItem(c, TextItem(QString()));
}

void StringGrid::SetRowCount(int count) {
  const int before = rowCount();
  setRowCount(count - 1);
  // A new row's title cell is empty, not numbered.
  for (int r = before; r < rowCount(); ++r) setVerticalHeaderItem(r, TextItem(QString()));
}

void StringGrid::SetColWidth(int column, int width) {
  // The title column is the vertical header, whose width is set on the widget itself.
  if (column == 0)
    verticalHeader()->setFixedWidth(width);
  else
    setColumnWidth(column - 1, width);
}

int StringGrid::ColWidth(int column) const {
  return column == 0 ? verticalHeader()->width() : columnWidth(column - 1);
}

void StringGrid::SetDefaultColWidth(int width) {
  horizontalHeader()->setDefaultSectionSize(width);
  // The default size serves sections added later; the loop sets the existing ones, including those
  // widened by a text.
  for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, width);
  verticalHeader()->setFixedWidth(width);
}

void StringGrid::SetDefaultRowHeight(int height) {
  verticalHeader()->setDefaultSectionSize(height);
  // As with the widths, existing rows are set one by one, and the title row is the horizontal
  // header's height.
  for (int r = 0; r < rowCount(); ++r) setRowHeight(r, height);
  horizontalHeader()->setFixedHeight(height);
}

QString StringGrid::Cell(int column, int row) const {
  const QTableWidgetItem* cell = nullptr;
  if (column == 0 && row == 0) return corner_->text();
  if (row == 0)
    cell = horizontalHeaderItem(column - 1);
  else if (column == 0)
    cell = verticalHeaderItem(row - 1);
  else
    cell = item(row - 1, column - 1);
  // A cell that was never written has no item and reads as empty text.
  return cell ? cell->text() : QString();
}

void StringGrid::SetCell(int column, int row, const QString& text) {
  if (column == 0 && row == 0) {
    corner_->setText(text);
    return;
  }
  QTableWidgetItem* cell = row == 0 ? horizontalHeaderItem(column - 1)
                           : column == 0 ? verticalHeaderItem(row - 1)
                                         : item(row - 1, column - 1);
  // The table takes ownership of the new item, so it is created once and reused by later writes.
  if (cell == nullptr) {
    cell = TextItem(text);
    if (row == 0)
      setHorizontalHeaderItem(column - 1, cell);
    else if (column == 0)
      setVerticalHeaderItem(row - 1, cell);
    else
      setItem(row - 1, column - 1, cell);
  }
  cell->setText(text);
  // A column only grows here: a shorter text later does not narrow it again.
  WidenToShow(column, row, text);
}

int StringGrid::TextWidth(int column, int row, const QString& text) const {
  // Header sections are measured with the header's font and margin, which can differ from those of
  // the cells.
  if (row == 0 || column == 0) {
    const QHeaderView* header = row == 0 ? horizontalHeader() : verticalHeader();
    return header->fontMetrics().horizontalAdvance(text) + 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  }
  // The item's text margins on both sides, and the grid line the cell gives up.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  // With a focus margin of 2 the side margin is 3, so a text 50 pixels wide needs 50 + 6 + 1 = 57
  // with the grid shown.
  return fontMetrics().horizontalAdvance(text) + 2 * margin + (showGrid() ? 1 : 0);
}

void StringGrid::WidenToShow(int column, int row, const QString& text) {
  const int needed = TextWidth(column, row, text);
  if (needed > ColWidth(column)) SetColWidth(column, needed);
}

}  // namespace vrn
