#pragma once
// The output forms: the table of --format csv, JSON Lines, and the history
// export's CSV lines.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/measure_options.h"
#include "engine/measure/measure.h"

namespace vrn::cli {

// ---- --format history ----

// The title line of the history export.
std::string HistoryTitleLine();

// The export line of a measured file for history row `row` (counted from 1),
// made by the engine's own report texts.
std::string HistoryLine(const MeasureResult& m, int row);

// ---- --format json ----

// The file's record without its list of leaves: its keys in order, null
// where a failed file has no value.
nlohmann::ordered_json FileRecord(const MeasureResult& m, const Options& options);

// Where the records go, a piece at a time: false when a write failed.
using TextWriter = std::function<bool(const std::string&)>;

// The file's record as one line of JSON, ended by "\n", with the list of
// leaves under "leaves" when the options ask for it: valid UTF-8, numbers in
// their shortest round-trip form. Handed to `write` in pieces; false when a
// write failed.
bool WriteJsonLine(const MeasureResult& m, const Options& options, const TextWriter& write);

// ---- --format csv ----

// The table's header: the record's keys, arrays spread into one column per
// element (leaf_mean_red, region_left, ...); with --leaves the leaf's keys after.
std::string TableHeader(const Options& options);

// The file's rows of the table: one, or with --leaves one per kept leaf (one
// with empty leaf fields when there is none). Empty fields where JSON has
// null, TRUE and FALSE where it has true and false; RFC 4180 quoting; LF
// line ends. Handed to `write` in pieces; false when a write failed.
bool WriteTableRows(const MeasureResult& m, const Options& options, const TextWriter& write);

// A line of the table's fields for `values`, formatted as its rows are.
std::string TableLine(const std::vector<nlohmann::ordered_json>& values);

}  // namespace vrn::cli
