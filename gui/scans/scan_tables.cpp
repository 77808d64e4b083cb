/*
 * Two flat table models, one with a row for each file of a run and one with a row for each leaf of
 * a result. The files table keeps a pointer to the run, reads its results afresh on request and
 * refreshes a row when the run signals it. The leaves table instead copies one result into its own
 * rows, reading back the text the batch command writes. Show swaps the contents of either within a
 * model reset.
 */
#include "gui/scans/scan_tables.h"

#include <QFile>
#include <filesystem>

#include "cli/measure_output.h"
#include "cli/samples_table.h"

namespace vrn {

namespace {

QVariant Maybe(const std::optional<double>& value) { return value ? QVariant(*value) : QVariant(); }

// A field of the tidy table as a value that sorts: numbers as numbers.
QVariant FieldValue(const QString& field) {
  // Whole numbers are tried first: "12" becomes an integer, "12.5" a double, and what is neither
  // stays text. As text, 10 would sort before 9.
  bool isNumber = false;
  if (const qlonglong whole = field.toLongLong(&isNumber); isNumber) return whole;
  if (const double number = field.toDouble(&isNumber); isNumber) return number;
  return field;
}

}  // namespace

// ---- Files ----

FilesTable::FilesTable(QObject* parent) : QAbstractTableModel(parent) {}

const std::vector<FilesTable::Column>& FilesTable::Columns() {
  using F = const ScannedFile&;
  using M = const MeasureResult&;
  // The middle columns of the files table, built once. A file that failed leaves its figures
  // blank, while the two resolutions show whenever they are known.
  static const std::vector<Column> kColumns{
      {QStringLiteral("Threshold"), [](F, M m) { return m.Ok() ? QVariant(m.figures.threshold) : QVariant(); }},
      {QStringLiteral("Leaves"), [](F, M m) { return m.Ok() ? QVariant(qulonglong(m.leaves.Count())) : QVariant(); }},
      {QStringLiteral("Kept leaves mm²"), [](F, M m) { return m.Ok() ? QVariant(m.leavesAreaMm2) : QVariant(); }},
      {QStringLiteral("Leaf area mm²"), [](F, M m) { return m.Ok() ? QVariant(m.LeafAreaMm2()) : QVariant(); }},
      {QStringLiteral("dpi"), [](F, M m) { return Maybe(m.dpi); }},
      {QStringLiteral("File's dpi"), [](F file, M) { return Maybe(file.statedDpi); }},
  };
  return kColumns;
}

void FilesTable::Show(const ScanRun* run, std::string sampleSeparators) {
  beginResetModel();
  sampleSeparators_ = std::move(sampleSeparators);
  // A late signal of the old run would otherwise refresh a row of the new one.
  if (run_ != nullptr) disconnect(run_, nullptr, this, nullptr);
  run_ = run;
  if (run_ != nullptr) connect(run_, &ScanRun::FileMeasured, this, &FilesTable::FileMeasured);
  endResetModel();
}

void FilesTable::FileMeasured(int index) {
  // A run's number of files never changes, so a result alters cells and no row needs inserting.
  emit dataChanged(this->index(index, 0), this->index(index, columnCount() - 1));
}

int FilesTable::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || run_ == nullptr ? 0 : static_cast<int>(run_->Files().size());
}

int FilesTable::columnCount(const QModelIndex& parent) const {
  // With the six entries that makes nine columns: name 0, result 1, the entries 2 to 7, sample 8.
  // Hence the - 2 wherever an entry is looked up.
  return parent.isValid() ? 0 : 3 + static_cast<int>(Columns().size());  // name, result, ..., sample
}

QVariant FilesTable::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const ScannedFile& file = run_->Files()[index.row()];
  if (index.column() == 0)
    return QFile::decodeName(QByteArray::fromStdString(std::filesystem::path(file.path).filename().string()));
  // Ahead of the test for a result, as the sample comes from the path alone and shows for waiting
  // files too.
  if (index.column() == columnCount() - 1)
    return sampleSeparators_.empty()
               ? QVariant()
               : QVariant(QFile::decodeName(QByteArray::fromStdString(cli::SampleOf(file.path, sampleSeparators_))));
  if (!file.result) {
    if (index.column() != 1) return {};
    return run_->Stopped() ? QStringLiteral("not measured: stopped") : QStringLiteral("waiting");
  }
  const MeasureResult& m = *file.result;
  if (index.column() == 1) return m.Ok() ? QStringLiteral("ok") : QString::fromStdString(m.problem.Text());
  return Columns()[index.column() - 2].value(file, m);
}

QVariant FilesTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section == 0) return QStringLiteral("File");
  if (section == 1) return QStringLiteral("Result");
  if (section == columnCount() - 1) return QStringLiteral("Sample");
  return Columns()[section - 2].title;
}

// ---- Leaves ----

LeavesTable::LeavesTable(QObject* parent) : QAbstractTableModel(parent) {}

void LeavesTable::Show(const MeasureResult* result, const MeasureRequest& request) {
  beginResetModel();
  titles_.clear();
  rows_.clear();
  // A failed or absent result leaves the table without rows and columns.
  if (result != nullptr && result->Ok()) {
    // The columns and their values are the tidy table's own: the fields
    // from its "leaf" column on, which hold no commas.
    cli::Options options;
    options.measure = request;
    options.measure.leaves = true;
    const QStringList header = QString::fromStdString(cli::TableHeader(options)).trimmed().split(',');
    const qsizetype first = header.indexOf(QStringLiteral("leaf"));
    titles_ = header.mid(first);
    cli::WriteTableRows(*result, options, [&](const std::string& text) {
      // Each piece is split by itself, so it must hold whole lines.
      for (const QString& line : QString::fromStdString(text).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(',');
        // Counted from the end, as a comma in the file's name would shift a count from the front.
        // With 5 titles and 9 fields the leaf takes fields 4 to 8, counting from 0.
        const QStringList leaf = fields.mid(fields.size() - titles_.size());
        if (leaf.front().isEmpty()) continue;  // the row of a file without leaves
        std::vector<QVariant>& row = rows_.emplace_back();
        for (const QString& field : leaf) row.push_back(FieldValue(field));
      }
      return true;
    });
  }
  endResetModel();
}

int LeavesTable::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LeavesTable::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant LeavesTable::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return rows_[index.row()][index.column()];
}

QVariant LeavesTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  return orientation == Qt::Horizontal ? QVariant(titles_[section]) : QVariant(section + 1);
}

QVariant LeavesTable::Value(int row, const QString& name) const {
  // The title must match exactly; an unknown name or a row out of range gives an empty value.
  const qsizetype column = titles_.indexOf(name);
  if (row < 0 || row >= rowCount() || column < 0) return {};
  return rows_[row][column];
}

}  // namespace vrn
