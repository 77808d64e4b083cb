/*
 * Adapts Qt's table, which takes (row, column), to cells given as (column, row), with row 0 and
 * column 0 as titles. Items are made on demand: Cell reads a missing one as empty text, and
 * SetCell creates it with flags and background chosen by position. Set the columns before
 * SetRowCount, because only that call fills in the title cells.
 */
#include "dialog/string_grid.h"

#include <QHeaderView>

namespace vrn {

namespace {
bool IsFixed(int column, int row) { return column == 0 || row == 0; }
}  // namespace

StringGrid::StringGrid(QWidget* parent) : QTableWidget(parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // Lets columns and rows be made smaller than the style's usual minimum.
  horizontalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setShowGrid(true);
  setWordWrap(false);
  // Texts longer than their cell are cut at the cell's edge, not shortened with "...".
  setTextElideMode(Qt::ElideNone);
  setCornerButtonEnabled(false);
}

void StringGrid::SetDefaultColWidth(int width) {
  horizontalHeader()->setDefaultSectionSize(width);
  // Reaches columns already given a width of their own; columns added later start from the
  // default.
  for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, width);
}

void StringGrid::SetDefaultRowHeight(int height) {
  verticalHeader()->setDefaultSectionSize(height);
  for (int r = 0; r < rowCount(); ++r) setRowHeight(r, height);
}

void StringGrid::SetRowCount(int count) {
  setRowCount(count);
  StyleFixedCells();
}

QString StringGrid::Cell(int column, int row) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell ? cell->text() : QString();
}

void StringGrid::SetCell(int column, int row, const QString& text) {
  QTableWidgetItem* cell = item(row, column);
  if (cell == nullptr) {
    cell = new QTableWidgetItem;
    // Flags are set only on creation, and none of them allows editing. Title cells also lose
    // selection.
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (IsFixed(column, row)) {
      cell->setFlags(Qt::ItemIsEnabled);
      cell->setBackground(palette().button());
    }
    setItem(row, column, cell);
  }
  cell->setText(text);
}

void StringGrid::StyleFixedCells() {
  // Title cells exist from the start so that they show in the fixed style even
  // while empty.
  for (int r = 0; r < rowCount(); ++r)
    for (int c = 0; c < columnCount(); ++c)
      if (IsFixed(c, r) && item(r, c) == nullptr) SetCell(c, r, QString());
}

}  // namespace vrn
