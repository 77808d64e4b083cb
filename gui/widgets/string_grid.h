#pragma once
// A read-only text table addressed as cell (column, row) from 0, whose title
// row 0 and title column 0 are fixed: they are drawn as headers and do not
// scroll with the other cells. Cell (0, 0) is the corner. The column widths
// set are the least: a column grows to a text that would not fit it.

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
  // Sets a cell's text; a column too narrow for it grows to show it whole.
  void SetCell(int column, int row, const QString& text);
  // Width a column needs to show `text` whole in row `row`.
  int TextWidth(int column, int row, const QString& text) const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void WidenToShow(int column, int row, const QString& text);

  QLabel* corner_;
};

}  // namespace vrn
