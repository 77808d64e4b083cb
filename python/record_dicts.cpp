#include "python/record_dicts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "python/keyword_settings.h"
#include "run/columns.h"
#include "run/leaf_row.h"
#include "run/utf8_text.h"

namespace py = pybind11;

namespace vrn::python {

namespace {

// The command writes a number as the shortest text that reads back as it,
// and json.loads reads a text without a point or an exponent as an int.
py::object NumberObject(double value) {
  if (std::isfinite(value) && value == std::floor(value)) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    if (std::find(text, end, 'e') == end) {
      py::object whole = py::reinterpret_steal<py::object>(PyLong_FromString(text, nullptr, 10));
      if (!whole) throw py::error_already_set();
      return whole;
    }
  }
  return py::float_(value);
}

py::object CellObject(const run::Cell& cell) {
  return std::visit(
      [](const auto& value) -> py::object {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return py::none();
        else if constexpr (std::is_same_v<T, bool>)
          return py::bool_(value);
        else if constexpr (std::is_same_v<T, double>)
          return NumberObject(value);
        else if constexpr (std::is_same_v<T, std::string>)
          return py::str(run::ValidUtf8(value));  // as the command writes text: valid UTF-8
        else
          return py::int_(value);
      },
      cell);
}

// A column's value: its cell, or for a column with parts the list of them.
py::object FieldObject(const run::Field& field, bool hasParts) {
  if (!hasParts) return CellObject(field.cells[0]);
  if (field.null) return py::none();
  py::list cells;
  for (int i = 0; i < field.count; ++i) cells.append(CellObject(field.cells[i]));
  return cells;
}

template <typename Row>
py::dict DictOf(const std::vector<run::Column<Row>>& columns, const Row& row) {
  py::dict dict;
  for (const run::Column<Row>& column : columns) {
    const run::Field field = column.value(row);
    if (column.omittedWhenNull && field.IsNull()) continue;
    dict[column.key] = FieldObject(field, !column.parts.empty());
  }
  return dict;
}

// The kept leaves of a measured file, each a dict; None for a file that failed.
py::object LeavesOf(const MeasureResult& measured, const run::Settings& settings) {
  if (!measured.Ok()) return py::none();
  py::list leaves;
  const auto& columns = run::LeafColumns(settings);
  measured.leaves.ForEach([&](int number, const LeafShape& leaf) {
    leaves.append(DictOf(columns, run::MakeLeafRow(number, leaf, *measured.dpi)));
  });
  return leaves;
}

}  // namespace

py::dict RecordDict(const run::FileResult& result, const run::Settings& settings) {
  const run::Spelling spell = KeywordSpelling;
  py::dict record = DictOf(run::FileColumns(settings), run::FileView{result, settings, spell});
  if (settings.leaves) record["leaves"] = LeavesOf(result.measured, settings);
  return record;
}

}  // namespace vrn::python
