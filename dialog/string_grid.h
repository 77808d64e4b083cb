#pragma once
// A read-only text table addressed as cell (column, row) from 0, with a title
// row 0 and a title column 0 drawn in the fixed-cell style.

#include <QString>
#include <QTableWidget>

namespace vrn {

class StringGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit StringGrid(QWidget* parent = nullptr);

  int ColCount() const { return columnCount(); }
  int RowCount() const { return rowCount(); }
  void SetColCount(int count) { setColumnCount(count); }
  void SetRowCount(int count);
  void SetColWidth(int column, int width) { setColumnWidth(column, width); }
  int ColWidth(int column) const { return columnWidth(column); }
  void SetDefaultColWidth(int width);
  void SetDefaultRowHeight(int height);

  QString Cell(int column, int row) const;
  void SetCell(int column, int row, const QString& text);

 private:
  void StyleFixedCells();
};

}  // namespace vrn
