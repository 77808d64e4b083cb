#pragma once
// The two output forms: the history export's CSV lines and JSON Lines.

#include <string>

#include "cli/measure_file.h"
#include "cli/measure_options.h"

namespace vrn::cli {

// The title line of the history export.
std::string CsvTitleLine();

// The export line of a measured file for history row `row` (counted from 1),
// made by the engine's own report texts.
std::string CsvLine(const Measurement& m, int row);

// One JSON object with the measurement's keys, ended by "\n".
std::string JsonLine(const Measurement& m, const Options& options);

// The shortest text that reads back as the same double.
std::string ShortestDouble(double value);

}  // namespace vrn::cli
