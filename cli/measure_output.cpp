#include "cli/measure_output.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "engine/history_export.h"
#include "engine/number_text.h"
#include "engine/report_text.h"

namespace vrn::cli {

std::string CsvTitleLine() { return ExportLine(std::vector<std::string>(kHistoryTitles.begin(), kHistoryTitles.end())); }

std::string CsvLine(const Measurement& m, int row) {
  vrn::Measurement figures;
  figures.path = m.path;
  figures.dpi = m.dpi.value_or(0);
  figures.channel = m.channel;
  figures.threshold = m.threshold;
  figures.leafCount = m.leafCount;
  figures.nonLeafCount = m.nonLeafCount;
  figures.leafMean = m.leafMean;
  figures.leafSD = m.leafSD;
  figures.nonLeafMean = m.nonLeafMean;
  figures.nonLeafSD = m.nonLeafSD;
  return ExportLine(MakeReportTexts(figures, row).HistoryCells());
}

std::string ShortestDouble(double value) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  uint32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
    return 0;
  return length;
}

// A JSON string. Bytes of the path that are not UTF-8 are written as the
// characters U+0080..U+00FF of the same number.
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
    } else if (const std::size_t length = Utf8Length(text, i); length > 0) {
      out.append(text, i, length);
      i += length;
      continue;
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    ++i;
  }
  return out + "\"";
}

std::string Triple(const std::array<double, 3>& values) {
  return "[" + ShortestDouble(values[0]) + "," + ShortestDouble(values[1]) + "," + ShortestDouble(values[2]) + "]";
}

const char* ChannelKey(uint8_t channel) {
  switch (channel) {
    case 1: return "red";
    case 2: return "green";
    default: return "blue";
  }
}

const char* MethodKey(const Options& options) {
  if (options.total) return "total";
  switch (options.method) {
    case 0: return "discriminant";
    case 2: return "minimumerr";
    default: return "intermean";
  }
}

}  // namespace

std::string JsonLine(const Measurement& m, const Options& options) {
  std::string out = "{\"path\":" + JsonString(m.path);
  out += m.ok ? ",\"ok\":true,\"error\":null" : ",\"ok\":false,\"error\":" + JsonString(m.error);
  out += ",\"channel\":\"" + std::string(ChannelKey(m.channel)) + "\",\"method\":\"" + MethodKey(options) + "\"";
  if (m.ok) {
    out += ",\"threshold\":" + (options.total ? std::string("null") : std::to_string(m.threshold));
    out += ",\"leaf_pixels\":" + WholeNumber(m.leafCount);
    out += ",\"nonleaf_pixels\":" + WholeNumber(m.nonLeafCount);
    out += ",\"leaf_area_mm2\":" + ShortestDouble(m.leafAreaMm2);
  } else {
    out += ",\"threshold\":null,\"leaf_pixels\":null,\"nonleaf_pixels\":null,\"leaf_area_mm2\":null";
  }
  out += ",\"dpi\":" + (m.dpi ? std::to_string(*m.dpi) : std::string("null"));
  if (m.ok) {
    out += ",\"leaf_mean\":" + Triple(m.leafMean) + ",\"leaf_sd\":" + Triple(m.leafSD) +
           ",\"nonleaf_mean\":" + Triple(m.nonLeafMean) + ",\"nonleaf_sd\":" + Triple(m.nonLeafSD);
  } else {
    out += ",\"leaf_mean\":null,\"leaf_sd\":null,\"nonleaf_mean\":null,\"nonleaf_sd\":null";
  }
  if (m.region) {
    const auto& r = *m.region;
    out += ",\"region\":[" + std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]) + "," +
           std::to_string(r[3]) + "]";
  } else {
    out += ",\"region\":null";
  }
  return out + "}\n";
}

}  // namespace vrn::cli
