#include "run/record_tables.h"

#include <charconv>

#include "engine/report/history_export.h"
#include "engine/report/report_text.h"
#include "run/utf8_text.h"

namespace vrn::run {

namespace {

// A JSON string, ASCII apart from the UTF-8 sequences of the text, with
// control characters and DEL escaped. Each byte that is no part of a UTF-8
// sequence is written as U+FFFD, so the text is always valid UTF-8; a record
// whose path needed that carries the path's bytes too (path_bytes).
void AppendJsonString(const std::string& text, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const std::size_t length = Utf8SequenceLength(text, i); length > 0) {
      out.append(text, i, length);
      i += length;
      continue;
    } else {
      out += kReplacementCharacter;
    }
    ++i;
  }
  out += '"';
}

// Appends the shortest text that reads back as the same number.
template <typename Number>
void AppendNumber(Number value, std::string& out) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// A number of a cell; nothing for a text or none.
bool AppendNumberCell(const Cell& cell, std::string& out) {
  if (const auto* value = std::get_if<double>(&cell)) {
    AppendNumber(*value, out);
  } else if (const auto* whole = std::get_if<int64_t>(&cell)) {
    AppendNumber(*whole, out);
  } else if (const auto* count = std::get_if<uint64_t>(&cell)) {
    AppendNumber(*count, out);
  } else {
    return false;
  }
  return true;
}

void AppendJsonCell(const Cell& cell, std::string& out) {
  if (AppendNumberCell(cell, out)) return;
  if (const auto* text = std::get_if<std::string>(&cell))
    AppendJsonString(*text, out);
  else if (const auto* truth = std::get_if<bool>(&cell))
    out += *truth ? "true" : "false";
  else
    out += "null";
}

// Appends the table's field for `cell`, followed by `,`.
void AppendField(const Cell& cell, std::string& line) {
  if (const auto* text = std::get_if<std::string>(&cell)) {
    line += ExportField(ValidUtf8(*text));
  } else if (const auto* truth = std::get_if<bool>(&cell)) {
    // R's read.csv takes TRUE and FALSE for logical values, not true and false.
    line += *truth ? "TRUE" : "FALSE";
  } else {
    AppendNumberCell(cell, line);
  }
  line += ',';  // after nothing for none
}

template <typename Row>
void AppendJsonObject(const std::vector<Column<Row>>& columns, const Row& row, std::string& out) {
  out += '{';
  bool first = true;
  for (const Column<Row>& column : columns) {
    const Field field = column.value(row);
    if (column.omittedWhenNull && field.IsNull()) continue;
    if (!first) out += ',';
    first = false;
    // The keys are the column table's own names, which need no escapes.
    out += '"';
    out += column.key;
    out += "\":";
    if (column.parts.empty()) {
      AppendJsonCell(field.cells[0], out);
    } else if (field.null) {
      out += "null";
    } else {
      out += '[';
      for (int i = 0; i < field.count; ++i) {
        if (i > 0) out += ',';
        AppendJsonCell(field.cells[i], out);
      }
      out += ']';
    }
  }
  out += '}';
}

// The fields of `columns` for `row` (none: all empty), each followed by `,`.
template <typename Row>
void AppendFields(const std::vector<Column<Row>>& columns, const Row* row, std::string& line) {
  for (const Column<Row>& column : columns) {
    const Field field = row != nullptr ? column.value(*row) : Field::Null();
    const std::size_t parts = column.parts.empty() ? 1 : column.parts.size();
    for (std::size_t i = 0; i < parts; ++i) AppendField(field.null ? Cell() : field.cells[i], line);
  }
}

template <typename Row>
void AppendNames(const std::vector<Column<Row>>& columns, std::string& line) {
  for (const Column<Row>& column : columns) {
    if (column.parts.empty()) line += std::string(column.key) + ",";
    for (const char* part : column.parts) line += std::string(column.key) + "_" + part + ",";
  }
}

std::string EndLine(std::string line) {
  line.back() = '\n';
  return line;
}

// Text handed to `write` in pieces of about a mebibyte, so that a record of
// many leaves is never held whole; after a failed write nothing more is tried.
class PieceWriter {
 public:
  explicit PieceWriter(const TextWriter& write) : write_(write) {}
  std::string& Text() { return text_; }
  void Flush(bool whenFull = false) {
    if (whenFull && text_.size() < (std::size_t{1} << 20)) return;
    if (ok_ && !text_.empty()) ok_ = write_(text_);
    text_.clear();
  }
  bool Done() {
    Flush();
    return ok_;
  }

 private:
  const TextWriter& write_;
  std::string text_;
  bool ok_ = true;
};

}  // namespace

std::string TableHeader(const Settings& settings) {
  std::string line;
  AppendNames(FileColumns(settings), line);
  if (settings.leaves) AppendNames(LeafColumns(settings), line);
  return EndLine(line);
}

std::string TableLine(const std::vector<Cell>& cells) {
  std::string line;
  for (const Cell& cell : cells) AppendField(cell, line);
  return EndLine(line);
}

bool WriteTableRows(const FileResult& result, const Settings& settings, const TextWriter& write,
                    const Spelling& spell) {
  std::string fileFields;
  const FileView view{result, settings, spell};
  AppendFields(FileColumns(settings), &view, fileFields);
  if (!settings.leaves) return write(EndLine(fileFields));
  const MeasureResult& m = result.measured;
  if (m.leaves.Empty()) {
    std::string line = fileFields;
    AppendFields<LeafRow>(LeafColumns(settings), nullptr, line);
    return write(EndLine(line));
  }
  PieceWriter out(write);
  m.leaves.ForEach([&](int number, const LeafShape& leaf) {
    std::string& text = out.Text();
    text += fileFields;
    const LeafRow row = MakeLeafRow(number, leaf, *m.dpi);
    AppendFields(LeafColumns(settings), &row, text);
    text.back() = '\n';
    out.Flush(true);
  });
  return out.Done();
}

bool WriteJsonLine(const FileResult& result, const Settings& settings, const TextWriter& write,
                   const Spelling& spell) {
  PieceWriter out(write);
  std::string& line = out.Text();
  const FileView view{result, settings, spell};
  AppendJsonObject(FileColumns(settings), view, line);
  if (settings.leaves) {
    // The leaves go after the record's keys one at a time, so that a picture
    // with many leaves is never held whole as text.
    line.pop_back();
    line += ",\"leaves\":";
    const MeasureResult& m = result.measured;
    if (m.Ok()) {
      line += '[';
      m.leaves.ForEach([&](int number, const LeafShape& leaf) {
        if (number > 1) line += ',';
        AppendJsonObject(LeafColumns(settings), MakeLeafRow(number, leaf, *m.dpi), line);
        out.Flush(true);
      });
      line += ']';
    } else {
      line += "null";
    }
    line += '}';
  }
  line += '\n';
  return out.Done();
}

std::string HistoryTitleLine() {
  return ExportLine(std::vector<std::string>(kHistoryTitles.begin(), kHistoryTitles.end()));
}

std::string HistoryLine(const FileResult& result, int row) {
  return ExportLine(MakeReportTexts(result.measured.figures, row).HistoryCells());
}

}  // namespace vrn::run
