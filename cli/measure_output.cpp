#include "cli/measure_output.h"

#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

#include "cli/samples_table.h"
#include "cli/terminal_text.h"
#include "engine/leaves/leaf_filter.h"
#include "engine/report/history_export.h"
#include "engine/report/report_text.h"

namespace vrn::cli {

using nlohmann::ordered_json;

std::string HistoryTitleLine() {
  return ExportLine(std::vector<std::string>(kHistoryTitles.begin(), kHistoryTitles.end()));
}

std::string HistoryLine(const MeasureResult& m, int row) {
  return ExportLine(MakeReportTexts(m.figures, row).HistoryCells());
}

namespace {

// U+REPLACEMENT CHARACTER, which stands for each byte of a text that is no
// part of a UTF-8 sequence.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// A JSON string, ASCII apart from the UTF-8 sequences of the text, with
// control characters and DEL escaped. Each byte that is no part of a UTF-8
// sequence is written as U+FFFD, so the text is always valid UTF-8; a record
// whose path needed that carries the path's bytes too (path_bytes).
std::string JsonString(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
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
      out += kReplacement;
    }
    ++i;
  }
  return out + "\"";
}

// The text as valid UTF-8: each byte that is no part of a UTF-8 sequence
// becomes U+FFFD.
std::string ValidUtf8(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t length = Utf8SequenceLength(text, i); length > 0) {
      out.append(text, i, length);
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = 0;
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    for (std::size_t k = 0; k < 3; ++k)
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

ordered_json Number(double value) { return std::isfinite(value) ? ordered_json(value) : ordered_json(); }

ordered_json Triple(const std::array<double, 3>& values) {
  return ordered_json::array({Number(values[0]), Number(values[1]), Number(values[2])});
}

std::string MethodKey(const Options& options) {
  return options.measure.total ? "total" : std::string(MethodName(options.measure.method));
}

// Adds `key` to an object whose keys are all different, without the search
// through the keys before it that operator[] makes: a leaf's record is made
// for every leaf.
void AddKey(ordered_json& object, const char* key, ordered_json value) {
  object.get_ref<ordered_json::object_t&>().emplace_back(key, std::move(value));
}

ordered_json LeafRecord(const LeafShape& leaf, int number, double dpi) {
  const double mmPerPixel = 25.4 / dpi;
  ordered_json out = ordered_json::object();
  const auto add = [&](const char* key, ordered_json value) { AddKey(out, key, std::move(value)); };
  add("leaf", number);
  add("area_px", leaf.areaPx);
  add("area_mm2", LeafAreaMm2(dpi, leaf));
  add("bbox", leaf.bbox);
  add("centroid", {leaf.centroidX, leaf.centroidY});
  add("perimeter_px", leaf.perimeterPx);
  add("perimeter_mm", leaf.perimeterPx * mmPerPixel);
  add("major_axis_px", leaf.majorAxisPx);
  add("major_axis_mm", leaf.majorAxisPx * mmPerPixel);
  add("minor_axis_px", leaf.minorAxisPx);
  add("minor_axis_mm", leaf.minorAxisPx * mmPerPixel);
  add("holes", leaf.holes);
  add("hole_px", leaf.holePx);
  add("hole_mm2", ReportLeafArea(dpi, static_cast<double>(leaf.holePx)));
  add("touches_edge", leaf.touchesEdge);
  add("feret_px", leaf.feretPx);
  add("feret_mm", leaf.feretPx * mmPerPixel);
  add("min_feret_px", leaf.minFeretPx);
  add("min_feret_mm", leaf.minFeretPx * mmPerPixel);
  add("convex_area_px", leaf.convexAreaPx);
  add("convex_area_mm2", ReportLeafArea(dpi, leaf.convexAreaPx));
  add("solidity", static_cast<double>(leaf.areaPx) / leaf.convexAreaPx);
  const double area = static_cast<double>(leaf.areaPx);
  add("circularity", leaf.perimeterPx > 0 ? ordered_json(4 * std::numbers::pi * area / (leaf.perimeterPx * leaf.perimeterPx))
                                            : ordered_json());
  add("aspect_ratio", leaf.minorAxisPx > 0 ? ordered_json(leaf.majorAxisPx / leaf.minorAxisPx) : ordered_json());
  return out;
}

// A key of the table with the names of its array's elements (none for a single value).
struct Column {
  const char* key;
  std::vector<const char*> parts;
};

const std::vector<Column>& FileColumns(const Options& options) {
  // The channels' names are literals, so their views end with a NUL.
  static const std::vector<const char*> kChannels{ChannelName(kChannelRed).data(), ChannelName(kChannelGreen).data(),
                                                  ChannelName(kChannelBlue).data()};
  static const std::vector<const char*> kSides{"left", "top", "right", "bottom"};
  static const std::vector<Column> kPlain{{"path", {}},          {"path_bytes", {}},
                                          {"ok", {}},
                                          {"error", {}},         {"channel", {}},
                                          {"method", {}},        {"threshold", {}},
                                          {"leaf_pixels", {}},   {"nonleaf_pixels", {}},
                                          {"leaf_area_mm2", {}}, {"dpi", {}},
                                          {"leaf_mean", kChannels}, {"leaf_sd", kChannels},
                                          {"nonleaf_mean", kChannels}, {"nonleaf_sd", kChannels},
                                          {"region", kSides}};
  static const std::vector<Column> kWithLeaves = [] {
    std::vector<Column> columns = kPlain;
    columns.push_back({"leaf_count", {}});
    columns.push_back({"leaves_area_mm2", {}});
    return columns;
  }();
  const auto withReference = [](std::vector<Column> columns) {
    columns.push_back({"reference_px", {}});
    return columns;
  };
  const auto withSample = [](std::vector<Column> columns) {
    columns.push_back({"sample", {}});
    return columns;
  };
  // By whether the record has leaves, a reference and a sample.
  static const std::vector<Column> kAll[2][2][2] = {
      {{kPlain, withSample(kPlain)}, {withReference(kPlain), withSample(withReference(kPlain))}},
      {{kWithLeaves, withSample(kWithLeaves)},
       {withReference(kWithLeaves), withSample(withReference(kWithLeaves))}}};
  return kAll[options.measure.ReportsLeaves()][options.measure.reference.has_value()]
             [!options.sampleSeparators.empty()];
}

const std::vector<Column> kLeafColumns{
    {"leaf", {}},          {"area_px", {}},       {"area_mm2", {}},      {"bbox", {"left", "top", "right", "bottom"}},
    {"centroid", {"x", "y"}}, {"perimeter_px", {}}, {"perimeter_mm", {}}, {"major_axis_px", {}},
    {"major_axis_mm", {}}, {"minor_axis_px", {}}, {"minor_axis_mm", {}}, {"holes", {}},
    {"hole_px", {}},       {"hole_mm2", {}},      {"touches_edge", {}},  {"feret_px", {}},
    {"feret_mm", {}},      {"min_feret_px", {}},  {"min_feret_mm", {}},  {"convex_area_px", {}},
    {"convex_area_mm2", {}}, {"solidity", {}},    {"circularity", {}},   {"aspect_ratio", {}}};

// Appends the shortest text that reads back as the same number.
template <typename Number>
void AppendNumber(Number value, std::string& out) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// JSON text of `value`, compact. Literals as the library writes them;
// strings by JsonString, which keeps a name's bytes that are not UTF-8 apart
// from the characters they stand for; numbers in their shortest round-trip
// form, which the library's own writer does not always find for floating ones.
void WriteJson(const ordered_json& value, std::string& out) {
  if (value.is_string()) {
    out += JsonString(value.get<std::string>());
  } else if (value.is_number_float()) {
    AppendNumber(value.get<double>(), out);
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      WriteJson(value[i], out);
    }
    out += ']';
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ',';
      first = false;
      // The keys are this file's own names, which need no escapes.
      out += '"';
      out += key;
      out += "\":";
      WriteJson(item, out);
    }
    out += '}';
  } else if (value.is_number_unsigned()) {
    AppendNumber(value.get<uint64_t>(), out);
  } else if (value.is_number_integer()) {
    AppendNumber(value.get<int64_t>(), out);
  } else {
    out += value.dump();
  }
}

// Appends the table's field for `value`, followed by `,`.
void AppendField(const ordered_json& value, std::string& line) {
  if (value.is_string()) {
    line += ExportField(ValidUtf8(value.get<std::string>()));
  } else if (value.is_boolean()) {
    // R's read.csv takes TRUE and FALSE for logical values, not true and false.
    line += value.get<bool>() ? "TRUE" : "FALSE";
  } else if (value.is_number_float()) {
    AppendNumber(value.get<double>(), line);
  } else if (value.is_number_unsigned()) {
    AppendNumber(value.get<uint64_t>(), line);
  } else if (value.is_number()) {
    AppendNumber(value.get<int64_t>(), line);
  }
  line += ',';  // after nothing for null
}

// The fields of `columns` taken from `record` (null record: all empty), each followed by `,`.
// A record's keys mostly come in the columns' order, so each is looked for
// first where the one before was found.
void AddFields(std::string& line, const std::vector<Column>& columns, const ordered_json& record) {
  static const ordered_json kNull;
  auto next = record.is_object() ? record.begin() : record.end();
  for (const Column& column : columns) {
    auto found = next != record.end() && next.key() == column.key ? next : record.find(column.key);
    if (found != record.end()) next = std::next(found);
    const ordered_json& value = found != record.end() ? *found : kNull;
    if (column.parts.empty()) {
      AppendField(value, line);
      continue;
    }
    for (std::size_t i = 0; i < column.parts.size(); ++i) AppendField(value.is_array() ? value[i] : kNull, line);
  }
}

std::string EndLine(std::string line) {
  line.back() = '\n';
  return line;
}

}  // namespace

ordered_json FileRecord(const MeasureResult& m, const Options& options) {
  const Measurement& figures = m.figures;
  ordered_json out;
  out["path"] = figures.path;
  if (ValidUtf8(figures.path) != figures.path) out["path_bytes"] = Base64(figures.path);
  out["ok"] = m.Ok();
  out["error"] = m.Ok() ? ordered_json() : ordered_json(m.problem.Text());
  out["channel"] = std::string(ChannelName(figures.channel));
  out["method"] = MethodKey(options);
  const auto whenOk = [&](ordered_json value) { return m.Ok() ? value : ordered_json(); };
  out["threshold"] = options.measure.total ? ordered_json() : whenOk(figures.threshold);
  out["leaf_pixels"] = whenOk(static_cast<uint64_t>(figures.leafCount));
  out["nonleaf_pixels"] = whenOk(static_cast<uint64_t>(figures.nonLeafCount));
  out["leaf_area_mm2"] = whenOk(Number(m.LeafAreaMm2()));
  // A whole number when it is one.
  out["dpi"] = !m.dpi                           ? ordered_json()
               : *m.dpi == std::floor(*m.dpi) ? ordered_json(std::llround(*m.dpi))
                                               : ordered_json(*m.dpi);
  out["leaf_mean"] = whenOk(Triple(figures.leafMean));
  out["leaf_sd"] = whenOk(Triple(figures.leafSD));
  out["nonleaf_mean"] = whenOk(Triple(figures.nonLeafMean));
  out["nonleaf_sd"] = whenOk(Triple(figures.nonLeafSD));
  out["region"] = m.region ? ordered_json(std::array<int, 4>{m.region->left, m.region->top, m.region->right,
                                                             m.region->bottom})
                           : ordered_json();
  if (options.measure.ReportsLeaves()) {
    out["leaf_count"] = whenOk(m.leaves.Count());
    out["leaves_area_mm2"] = whenOk(m.leavesAreaMm2);
  }
  if (options.measure.reference) out["reference_px"] = whenOk(m.referencePx);
  if (!options.sampleSeparators.empty()) out["sample"] = SampleOf(figures.path, options.sampleSeparators);
  return out;
}

namespace {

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

bool WriteJsonLine(const MeasureResult& m, const Options& options, const TextWriter& write) {
  PieceWriter out(write);
  std::string& line = out.Text();
  WriteJson(FileRecord(m, options), line);
  if (options.measure.leaves) {
    // The leaves go after the record's keys one at a time, so that a picture
    // with many leaves never holds all of them as JSON values.
    line.pop_back();
    line += ",\"leaves\":";
    if (m.Ok()) {
      line += '[';
      m.leaves.ForEach([&](int number, const LeafShape& leaf) {
        if (number > 1) line += ',';
        WriteJson(LeafRecord(leaf, number, *m.dpi), line);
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

std::string TableHeader(const Options& options) {
  std::string line;
  const auto addNames = [&](const std::vector<Column>& columns) {
    for (const Column& column : columns) {
      if (column.parts.empty()) line += std::string(column.key) + ",";
      for (const char* part : column.parts) line += std::string(column.key) + "_" + part + ",";
    }
  };
  addNames(FileColumns(options));
  if (options.measure.leaves) addNames(kLeafColumns);
  return EndLine(line);
}

std::string TableLine(const std::vector<ordered_json>& values) {
  std::string line;
  for (const ordered_json& value : values) AppendField(value, line);
  return EndLine(line);
}

bool WriteTableRows(const MeasureResult& m, const Options& options, const TextWriter& write) {
  const ordered_json record = FileRecord(m, options);
  std::string fileFields;
  AddFields(fileFields, FileColumns(options), record);
  if (!options.measure.leaves) return write(EndLine(fileFields));
  if (m.leaves.Empty()) {
    std::string line = fileFields;
    AddFields(line, kLeafColumns, ordered_json());
    return write(EndLine(line));
  }
  PieceWriter out(write);
  m.leaves.ForEach([&](int number, const LeafShape& leaf) {
    std::string line = fileFields;
    AddFields(line, kLeafColumns, LeafRecord(leaf, number, *m.dpi));
    out.Text() += EndLine(line);
    out.Flush(true);
  });
  return out.Done();
}

}  // namespace vrn::cli
