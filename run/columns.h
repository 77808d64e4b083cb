#pragma once
// The columns of the records, their names and order in one table: the file's
// and the leaf's. Every table (CSV, JSON Lines, the scans window's, Python's
// dicts) reads a record through these, so a column is named and computed in
// one place.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "run/file_result.h"
#include "run/leaf_row.h"
#include "run/settings.h"

namespace vrn::run {

// One value: none (null, an empty field), a truth, a number or a text.
using Cell = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string>;

// A column's value: one cell, or for a column with parts one cell a part;
// `null` when the whole value is missing (a failed file's region).
struct Field {
  bool null = false;
  int count = 1;
  Cell cells[4];

  static Field Of(Cell cell) {
    Field field;
    field.cells[0] = std::move(cell);
    return field;
  }
  static Field Null() {
    Field field;
    field.null = true;
    return field;
  }
  bool IsNull() const { return null || (count == 1 && std::holds_alternative<std::monostate>(cells[0])); }
};

// What a file's columns read.
struct FileView {
  const FileResult& result;
  const Settings& settings;
  const Spelling& spell;
};

template <typename Row>
struct Column {
  const char* key;
  std::vector<const char*> parts;  // the names of an array's elements; none for one value
  Field (*value)(const Row& row);
  bool omittedWhenNull = false;    // JSON leaves the key out where it has no value
};

// The file's columns for these settings: the leaves' count and area where
// the records report leaves, their lesion pixels and area with lesions, the
// reference's pixels with a reference, the sample with a sample separator.
const std::vector<Column<FileView>>& FileColumns(const Settings& settings);
// A kept leaf's columns for these settings: its lesions' with lesions.
const std::vector<Column<LeafRow>>& LeafColumns(const Settings& settings);

}  // namespace vrn::run
