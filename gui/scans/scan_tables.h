#pragma once
// The scans window's tables: one row per file, and one row per kept leaf of
// the selected file with the tidy table's leaf columns.

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <string>
#include <vector>

#include "engine/measure/measure.h"
#include "gui/scans/scan_run.h"

namespace vrn {

class FilesTable : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit FilesTable(QObject* parent = nullptr);

  // Shows the files of `run` (none: no file), each with its sample by
  // `sampleSeparators` (none: no sample); rows change as its files end.
  void Show(const ScanRun* run, std::string sampleSeparators = {});

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  struct Column {
    QString title;
    std::function<QVariant(const ScannedFile&, const MeasureResult&)> value;  // of a measured file
  };
  static const std::vector<Column>& Columns();
  void FileMeasured(int index);

  const ScanRun* run_ = nullptr;
  std::string sampleSeparators_;
};

class LeavesTable : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit LeavesTable(QObject* parent = nullptr);

  // The kept leaves of `result`, measured with `request` (none: no leaves).
  void Show(const MeasureResult* result, const MeasureRequest& request);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The value of column `name` in `row`, or an invalid QVariant.
  QVariant Value(int row, const QString& name) const;

 private:
  QStringList titles_;
  std::vector<std::vector<QVariant>> rows_;
};

}  // namespace vrn
