#pragma once
// The records as text: the CSV table (one row per file, or per kept leaf),
// JSON Lines and the history export's lines, read from the typed result
// through the column table.

#include <functional>
#include <string>
#include <vector>

#include "run/columns.h"
#include "run/file_result.h"
#include "run/settings.h"

namespace vrn::run {

// Where the records go, a piece at a time: false when a write failed.
using TextWriter = std::function<bool(const std::string&)>;

// ---- CSV ----

// The table's header: the file's columns, arrays spread into one column per
// element (leaf_mean_red, region_left, ...); with leaves the leaf's after.
std::string TableHeader(const Settings& settings);

// The file's rows: one, or with leaves one per kept leaf (one with empty
// leaf fields when there is none). Empty fields where JSON has null, TRUE
// and FALSE where it has true and false; RFC 4180 quoting; LF line ends.
// Handed to `write` in pieces of about a mebibyte; false when a write failed.
bool WriteTableRows(const FileResult& result, const Settings& settings, const TextWriter& write,
                    const Spelling& spell = OwnSpelling);

// A line of the table's fields for `cells`, formatted as its rows are.
std::string TableLine(const std::vector<Cell>& cells);

// ---- JSON Lines ----

// The file's record as one line of JSON ended by "\n", with the list of
// leaves under "leaves" when the settings ask for it: valid UTF-8, numbers in
// their shortest round-trip form. Handed to `write` in pieces.
bool WriteJsonLine(const FileResult& result, const Settings& settings, const TextWriter& write,
                   const Spelling& spell = OwnSpelling);

// ---- The history export ----

std::string HistoryTitleLine();
// The export line of a measured file for history row `row` (from 1).
std::string HistoryLine(const FileResult& result, int row);

}  // namespace vrn::run
