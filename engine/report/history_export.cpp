/*
 * Turns cells into rows: ExportLine passes each cell through ExportField before joining, so a
 * comma outside quotes is always a separator.
 */
#include "engine/report/history_export.h"

namespace vrn {

std::string ExportField(const std::string& cell) {
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char ch : cell) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  quoted += '"';
  return quoted;
}

std::string ExportLine(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += ExportField(cells[i]);
  }
  // An empty list gives this ending alone.
  line += "\r\n";
  return line;
}

}  // namespace vrn
