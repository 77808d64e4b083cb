#pragma once
// A read-only text table addressed as cell (column, row) from 0, whose title
// row 0 and title column 0 are fixed: they are drawn as headers and do not
// scroll with the other cells. Cell (0, 0) is the corner.

#include <QLabel>
#include <QString>
#include <QTableWidget>

namespace vrn {

class StringGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit StringGrid(QWidget* parent = nullptr);

  int ColCount() const { return columnCount() + 1; }
  int RowCount() const { return rowCount() + 1; }
  void SetColCount(int count);
  void SetRowCount(int count);
  void SetColWidth(int column, int width);
  int ColWidth(int column) const;
  void SetDefaultColWidth(int width);
  void SetDefaultRowHeight(int height);

  QString Cell(int column, int row) const;
  void SetCell(int column, int row, const QString& text);

 private:
  QLabel* corner_;
};

}  // namespace vrn
