#pragma once
// The scans window's tables: one row per file, and one row per kept leaf of
// the shown file with the column table's leaf columns.

#include <QAbstractTableModel>
#include <QVariant>
#include <memory>
#include <vector>

#include "engine/leaves/leaf_labelling.h"
#include "gui/scans/scan_run.h"
#include "run/leaf_row.h"

namespace vrn {

class FilesTable : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit FilesTable(QObject* parent = nullptr);

  // Shows the files of `run` (none: no file); rows change as its files end.
  void Show(const ScanRun* run);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  void FileMeasured(int index);

  const ScanRun* run_ = nullptr;
};

// The kept leaves of one file, held once as the engine gives them; each
// row's figures are made from its leaf when the view asks for them, so a
// file of a million leaves shows as fast as one of ten.
class LeavesTable : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit LeavesTable(QObject* parent = nullptr);

  // The kept leaves of `result` in the order of their numbers (none, or a
  // file that failed: no leaves), with the lesions' and the split's columns
  // when `settings` measure them.
  void Show(const run::FileResult* result, const run::Settings& settings);

  // The shown leaves, leaf n at n - 1; never null.
  const std::shared_ptr<const std::vector<LeafShape>>& Leaves() const { return leaves_; }
  // The leaf in table row `row`, in the order the table is sorted in.
  run::LeafRow Row(int row) const;
  // The table row of leaf `number`, or -1.
  int RowOf(int number) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // Sorts by a column's values, leaves without one first, this file's and
  // those shown after it; column -1: by number.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  // The leaf index of table row `row`.
  int LeafIndex(int row) const { return order_.empty() ? row : order_[row]; }
  // Orders the rows by the sort column.
  void SortRows();

  std::shared_ptr<const std::vector<LeafShape>> leaves_;
  double dpi_ = 0;
  bool lesions_ = false;
  bool split_ = false;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  std::vector<int> order_;  // leaf indices in table order; empty: by number
};

}  // namespace vrn
