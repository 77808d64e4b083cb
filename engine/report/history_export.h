#pragma once
// Lines of the history export file: the ten cells of a row joined by ",",
// ended by CR LF.

#include <string>
#include <vector>

namespace vrn {

// A cell as it stands, or in double quotes with inner quotes doubled when it
// holds a comma, a double quote, a CR or an LF (so it cannot shift the columns).
std::string ExportField(const std::string& cell);

// The fields of one row joined by "," and followed by "\r\n".
std::string ExportLine(const std::vector<std::string>& cells);

}  // namespace vrn
