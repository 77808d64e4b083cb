/*
 * Two table models: one has a row for each file of a run, the other a row for each leaf of one
 * result. The files model reads the run itself and refreshes a row when the run reports that file;
 * the leaves model copies the leaves, so later changes to the result do not reach it. A leaf cell
 * is made by building the leaf's row, taking a column's field and turning one part of it into a
 * QVariant, or into a double for sorting. Sorting rearranges a list of leaf indices and leaves the
 * leaves and their numbers alone.
 */
#include "gui/scans/scan_tables.h"

#include <QFile>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <numeric>

#include "gui/scans/setting_labels.h"
#include "run/columns.h"
#include "run/samples.h"

namespace vrn {

namespace {

QString ShownText(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

QVariant Maybe(const std::optional<double>& value) { return value ? QVariant(*value) : QVariant(); }

// A file's column: its title and its value for a measured file.
struct FileColumn {
  QString title;
  QVariant (*value)(const MeasureResult& m);
};

// Entry i stands at table column i + 2, after the name and the result, so data() and headerData()
// must shift by the same amount. Most getters leave the cell blank for a failed measurement, but
// the dpi ones do not ask, so a failed file can still show a dpi.
const std::vector<FileColumn>& FileTableColumns() {
  using M = const MeasureResult&;
  static const std::vector<FileColumn> kColumns{
      {QStringLiteral("Threshold"), [](M m) { return m.Ok() ? QVariant(m.figures.threshold) : QVariant(); }},
      {QStringLiteral("Leaves"), [](M m) { return m.Ok() ? QVariant(qulonglong(m.leaves.Count())) : QVariant(); }},
      {QStringLiteral("Kept leaves mm²"), [](M m) { return m.Ok() ? QVariant(m.leavesAreaMm2) : QVariant(); }},
      {QStringLiteral("Leaf area mm²"), [](M m) { return m.Ok() ? QVariant(m.LeafAreaMm2()) : QVariant(); }},
      {QStringLiteral("dpi"), [](M m) { return Maybe(m.dpi); }},
      {QStringLiteral("File's dpi"), [](M m) { return Maybe(m.statedDpi); }},
      {QStringLiteral("Scale warning"),
       [](M m) { return m.referenceWarning.empty() ? QVariant() : QVariant(QString::fromStdString(m.referenceWarning)); }},
  };
  return kColumns;
}

// A leaf column of ours: a column of the column table, or one part of it.
struct LeafColumn {
  // Not owned: the tables built below last as long as the program, so the column pointed at must
  // too.
  const run::Column<run::LeafRow>* column;
  int part;
  QString title;  // as the CSV header names it: the key, or key_part
};

// The leaf columns of a run with or without lesions and the split.
const std::vector<LeafColumn>& LeafTableColumns(bool lesions, bool split) {
  const auto make = [](bool withLesions, bool withSplit) {
    run::Settings settings;
    settings.leaves = true;
    settings.lesions = withLesions;
    settings.splitTouching = withSplit;
    std::vector<LeafColumn> columns;
    for (const run::Column<run::LeafRow>& column : run::LeafColumns(settings)) {
      const QString key = QString::fromLatin1(column.key);
      // A column without parts becomes one entry; one with parts becomes an entry for each, so key
      // k with parts a and b gives k_a and k_b.
      if (column.parts.empty()) columns.push_back({&column, 0, key});
      for (std::size_t part = 0; part < column.parts.size(); ++part)
        columns.push_back({&column, static_cast<int>(part), key + '_' + QString::fromLatin1(column.parts[part])});
    }
    return columns;
  };
  static const std::vector<LeafColumn> kColumns[4] = {make(false, false), make(true, false), make(false, true),
                                                      make(true, true)};
  // Lesions count 1 and the split 2, matching the order above: lesions alone is entry 1, the split
  // alone 2, both 3.
  return kColumns[2 * split + lesions];
}

run::Cell CellOf(const LeafColumn& column, const run::LeafRow& row) {
  const run::Field field = column.column->value(row);
  // The null test comes first, so the parts of a null field are not read.
  return field.null ? run::Cell() : field.cells[column.part];
}

QVariant ValueOf(const run::Cell& cell) {
  if (const auto* truth = std::get_if<bool>(&cell)) return *truth;
  // Cast to Qt's own 64-bit types, which QVariant takes whichever type int64_t is on the platform.
  if (const auto* whole = std::get_if<int64_t>(&cell)) return qlonglong{*whole};
  if (const auto* count = std::get_if<uint64_t>(&cell)) return qulonglong{*count};
  if (const auto* number = std::get_if<double>(&cell)) return *number;
  if (const auto* text = std::get_if<std::string>(&cell)) return QString::fromStdString(*text);
  return {};
}

// A cell's place in a sort: none before every number.
double SortKey(const run::Cell& cell) {
  if (const auto* truth = std::get_if<bool>(&cell)) return *truth;
  // Whole numbers beyond 2^53 may round to the same double and then sort as equal.
  if (const auto* whole = std::get_if<int64_t>(&cell)) return static_cast<double>(*whole);
  if (const auto* count = std::get_if<uint64_t>(&cell)) return static_cast<double>(*count);
  if (const auto* number = std::get_if<double>(&cell)) return *number;
  return -std::numeric_limits<double>::infinity();  // no leaf column holds a text
}

}  // namespace

// ---- Files ----

FilesTable::FilesTable(QObject* parent) : QAbstractTableModel(parent) {}

void FilesTable::Show(const ScanRun* run) {
  beginResetModel();
  // Disconnected before the swap, or the previous run's signals would refresh rows that now show
  // another run. A null run leaves the table empty.
  if (run_ != nullptr) disconnect(run_, nullptr, this, nullptr);
  run_ = run;
  if (run_ != nullptr) connect(run_, &ScanRun::FileMeasured, this, &FilesTable::FileMeasured);
  endResetModel();
}

void FilesTable::FileMeasured(int index) {
  // The result, the figures and possibly the sample change together, so the whole row is reported.
  emit dataChanged(this->index(index, 0), this->index(index, columnCount() - 1));
}

int FilesTable::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children.
  return parent.isValid() || run_ == nullptr ? 0 : static_cast<int>(run_->Files().size());
}

int FilesTable::columnCount(const QModelIndex& parent) const {
  // With seven figures this makes ten columns: name 0, result 1, figures 2 to 8, sample 9.
  return parent.isValid() ? 0 : 3 + static_cast<int>(FileTableColumns().size());  // name, result, ..., sample
}

QVariant FilesTable::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const ScannedFile& file = run_->Files()[index.row()];
  if (index.column() == 0) return ShownText(std::filesystem::path(file.path).filename().string());
  // Handled before the check for a missing result, because a waiting file's sample can already be
  // worked out from its path.
  if (index.column() == columnCount() - 1) {
    const std::string& separators = run_->Settings().sampleSeparators;
    if (separators.empty()) return {};
    return ShownText(file.result ? file.result->sample : run::SampleOf(file.path, separators));
  }
  if (!file.result) {
    if (index.column() != 1) return {};
    // After a stop, a file still being measured also reads as stopped until its result arrives and
    // refreshes the row.
    return run_->Stopped() ? QStringLiteral("not measured: stopped") : QStringLiteral("waiting");
  }
  const MeasureResult& m = file.result->measured;
  if (index.column() == 1)
    return m.Ok() ? QStringLiteral("ok") : QString::fromStdString(run::ProblemText(m.problem, SettingLabel));
  return FileTableColumns()[index.column() - 2].value(m);
}

QVariant FilesTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section == 0) return QStringLiteral("File");
  if (section == 1) return QStringLiteral("Result");
  if (section == columnCount() - 1) return QStringLiteral("Sample");
  return FileTableColumns()[section - 2].title;
}

// ---- Leaves ----

LeavesTable::LeavesTable(QObject* parent)
    : QAbstractTableModel(parent), leaves_(std::make_shared<const std::vector<LeafShape>>()) {}

void LeavesTable::Show(const run::FileResult* result, const run::Settings& settings) {
  beginResetModel();
  // A new list is filled on every call instead of changing the old one, so a holder of the earlier
  // pointer keeps its leaves. A null or failed result gives an empty table.
  auto leaves = std::make_shared<std::vector<LeafShape>>();
  if (result != nullptr && result->Ok()) {
    const MeasureResult& m = result->measured;
    leaves->reserve(m.leaves.Count());
    m.leaves.ForEach([&](int, const LeafShape& leaf) { leaves->push_back(leaf); });
    dpi_ = m.dpi.value_or(run::kDefaultDpi);
  }
  leaves_ = std::move(leaves);
  lesions_ = settings.lesions;
  split_ = settings.splitTouching;
  // The chosen sort survives a new result if its column still exists. This has to follow the two
  // flags above, since columnCount() depends on them.
  if (sortColumn_ >= columnCount()) sortColumn_ = -1;
  SortRows();
  endResetModel();
}

run::LeafRow LeavesTable::Row(int row) const {
  const int index = LeafIndex(row);
  // A leaf's number is its index plus one, wherever sorting has put its row.
  return run::MakeLeafRow(index + 1, (*leaves_)[index], dpi_);
}

// The inverse of the row order: with order_ {2, 0, 1}, number 1 is index 0 and stands in row 1.
// The search cannot miss, as a filled order_ holds each index once; numbers out of range give -1.
int LeavesTable::RowOf(int number) const {
  if (number < 1 || number > rowCount()) return -1;
  if (order_.empty()) return number - 1;
  return static_cast<int>(std::find(order_.begin(), order_.end(), number - 1) - order_.begin());
}

int LeavesTable::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(leaves_->size());
}

int LeavesTable::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(LeafTableColumns(lesions_, split_).size());
}

QVariant LeavesTable::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return ValueOf(CellOf(LeafTableColumns(lesions_, split_)[index.column()], Row(index.row())));
}

QVariant LeavesTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  return orientation == Qt::Horizontal ? QVariant(LeafTableColumns(lesions_, split_)[section].title) : QVariant(section + 1);
}

void LeavesTable::sort(int column, Qt::SortOrder order) {
  sortColumn_ = column;
  sortOrder_ = order;
  // Sent before the persistent indexes are read, since views may create some in answer to it.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<int> leafOf;  // the leaf index of each persistent index
  // Must be noted before SortRows() replaces the order that LeafIndex() goes by.
  for (const QModelIndex& index : before) leafOf.push_back(LeafIndex(index.row()));
  SortRows();
  std::vector<int> rowOf(leaves_->size());
  // Inverts the new order: {2, 0, 1} gives rowOf {1, 2, 0}, so a selection on leaf index 1 moves
  // to row 2.
  for (int row = 0; row < rowCount(); ++row) rowOf[LeafIndex(row)] = row;
  QModelIndexList after;
  for (qsizetype i = 0; i < before.size(); ++i) after.push_back(index(rowOf[leafOf[i]], before[i].column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void LeavesTable::SortRows() {
  // An empty order means the leaves' own order, which is what a column of -1 restores.
  order_.clear();
  if (sortColumn_ < 0 || sortColumn_ >= columnCount()) return;
  const int count = rowCount();
  // Keys are worked out once a leaf, not at every comparison, because each one builds a whole leaf
  // row.
  std::vector<double> keys(count);
  for (int i = 0; i < count; ++i)
    keys[i] = SortKey(CellOf(LeafTableColumns(lesions_, split_)[sortColumn_], run::MakeLeafRow(i + 1, (*leaves_)[i], dpi_)));
  order_.resize(count);
  std::iota(order_.begin(), order_.end(), 0);
  // Stable, so that equal values keep the leaves' order.
  if (sortOrder_ == Qt::AscendingOrder)
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return keys[a] < keys[b]; });
  else
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return keys[b] < keys[a]; });
}

}  // namespace vrn
