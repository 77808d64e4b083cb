/*
 * Describes a shard's file as one line of JSON and reads that line back. RecordOptionsText and
 * FormatName give the texts that stand for a run's settings, CountRecord gathers the counts,
 * CompanionText serializes them, and WriteCompanion puts the line beside the output.
 * ParseCompanion reverses this and accepts only a consistent description, so its callers can rely
 * on the ranges and the order of what it returns.
 */
#include "cli/shard_companion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "cli/record_output.h"
#include "cli/terminal_text.h"

namespace vrn::cli {

namespace {

// Without a precision, to_chars gives the shortest text that reads back as the same double,
// whatever the locale: 300.0 becomes "300" and 0.1 becomes "0.1". The longest such text fits well
// within 64 characters.
std::string Shortest(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

const char* MarkName(MarkMode mark) {
  switch (mark) {
    case MarkMode::kFill: return "fill";
    case MarkMode::kEdge: return "edge";
    case MarkMode::kLabel: return "label";
    case MarkMode::kNone: break;
  }
  return "";
}

// `value` of `record[key]` when it is there with the type T; else `problem` names the key.
template <typename T>
bool Take(const nlohmann::json& record, const char* key, T& value, std::string& problem) {
  // A count must be a non-negative JSON integer: -1 and 1.0 are both refused. `value` keeps what
  // it had when the key does not fit.
  const auto found = record.find(key);
  bool fits = found != record.end();
  if constexpr (std::is_same_v<T, std::string>)
    fits = fits && found->is_string();
  else
    fits = fits && found->is_number_unsigned();
  if (fits) {
    value = found->get<T>();
  } else if (problem.empty()) {
    problem = std::string("no ") + key + (std::is_same_v<T, std::string> ? " text" : " count");
  }
  return fits;
}

// Whether `text` nests objects and lists deeper than `depth`, strings aside.
bool NestsDeeperThan(std::string_view text, int depth) {
  int level = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      // With a depth of 3, {"record_lines":[[2,3]]} reaches level 3 and passes; a fourth opening
      // bracket inside it ends the scan.
      if (++level > depth) return true;
    } else if (c == '}' || c == ']') {
      --level;
    }
  }
  return false;
}

}  // namespace

// One-line records are only counted. Records of 1, 3 and 1 lines give `records` 3 and the single
// pair (2, 3). `lines` must be at least 1, as ParseCompanion refuses a listed count below 2.
void ShardCompanion::CountRecord(uint64_t lines) {
  ++records;
  if (lines != 1) multiLineRecords.emplace_back(records, lines);
}

// ShardNumberOf in the merge recognizes this suffix by its text and length, so the two must change
// together.
std::string CompanionPath(const std::string& output) { return output + ".shard"; }

std::string FormatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::kJson: return "json";
    case OutputFormat::kHistory: return "history";
    case OutputFormat::kSamples: return "samples";
    case OutputFormat::kCsv: break;
  }
  return "csv";
}

// The options are appended in a fixed order, because resuming and merging compare the whole text
// byte for byte. An option that changes records must appear here, or runs that differ in it would
// pass as alike; rewording one makes companions already written mismatch.
std::string RecordOptionsText(const Options& options) {
  const run::Settings& settings = options.settings;
  const MeasureRequest request = settings.Request();
  std::string text = "--channel " + std::string(ChannelName(request.channel));
  text += request.total ? " --total" : " --method " + std::string(MethodName(request.method));
  if (const auto& r = request.region)
    text += " --region " + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) +
            "," + std::to_string(r->bottom);
  if (request.trim > 0) text += " --trim " + std::to_string(request.trim);
  const auto& reference = request.reference;
  if (reference && reference->kind == ReferenceKind::kColour)
    text += " --reference-color " + std::string(ChannelName(reference->colour.channel)) + " --reference-margin " +
            std::to_string(reference->colour.margin);
  if (reference && reference->kind == ReferenceKind::kLargest) text += " --reference-largest";
  if (reference && reference->kind == ReferenceKind::kPoint)
    text += " --reference-at " + std::to_string(reference->x) + "," + std::to_string(reference->y);
  // The reference's area takes the place of the dpi; "file" stands for no dpi given.
  if (reference)
    text += " --reference-area " + Shortest(reference->areaMm2);
  else
    text += " --dpi " + (request.dpi ? Shortest(*request.dpi) : std::string("file"));
  if (request.leaves) text += " --leaves";
  if (settings.HasSamples()) text += " --sample-sep " + QuotedName(settings.sampleSeparators);
  if (request.filter.minAreaMm2) text += " --min-area " + Shortest(*request.filter.minAreaMm2);
  if (request.filter.maxAreaMm2) text += " --max-area " + Shortest(*request.filter.maxAreaMm2);
  // The suffix keeps the units apart: 5 mm² reads "--min-area 5", 5 pixels "--min-area 5px".
  if (request.filter.minAreaPx) text += " --min-area " + Shortest(*request.filter.minAreaPx) + "px";
  if (request.filter.maxAreaPx) text += " --max-area " + Shortest(*request.filter.maxAreaPx) + "px";
  if (request.filter.excludeEdge) text += " --exclude-edge";
  // A marked picture that cannot be written fails its file's record, with
  // the folder's name in the reason.
  if (request.mark != MarkMode::kNone)
    text += std::string(" --mark ") + MarkName(request.mark) + " --out " + QuotedName(settings.markFolder);
  return text;
}

std::string CompanionText(const ShardCompanion& companion) {
  nlohmann::ordered_json record;
  record["shard"] = companion.shard;
  record["shards"] = companion.shards;
  record["inputs"] = companion.inputs;
  record["input_list_fnv1a"] = companion.inputDigest;
  record["vrn_measure"] = companion.version;
  record["format"] = companion.format;
  record["options"] = companion.options;
  record["records"] = companion.records;
  // Set before the loop so that a shard of one-line records still gets an empty list, which
  // ParseCompanion requires.
  record["record_lines"] = nlohmann::ordered_json::array();
  for (const auto& [number, lines] : companion.multiLineRecords) record["record_lines"].push_back({number, lines});
  record["bytes"] = companion.bytes;
  record["fnv1a"] = companion.checksum;
  return record.dump() + "\n";
}

std::optional<ShardCompanion> ParseCompanion(const std::string& text, std::string& problem) {
  // A companion nests three deep, {"record_lines":[[record, lines]]}; parsed,
  // each level of a text nested deeper would take some 400 bytes.
  if (NestsDeeperThan(text, 3)) {
    problem = "nested deeper than a companion is";
    return std::nullopt;
  }
  // With exceptions off, malformed text yields a discarded value, which is no object and so fails
  // the next test.
  const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  if (!record.is_object()) {
    problem = "not one JSON object";
    return std::nullopt;
  }
  ShardCompanion companion;
  uint64_t shard = 0, shards = 0;
  // The results of Take go unused because `problem` keeps the first failure and is tested once
  // after the last key. It must therefore be empty on entry.
  Take(record, "shard", shard, problem);
  Take(record, "shards", shards, problem);
  Take(record, "inputs", companion.inputs, problem);
  Take(record, "input_list_fnv1a", companion.inputDigest, problem);
  Take(record, "vrn_measure", companion.version, problem);
  Take(record, "format", companion.format, problem);
  Take(record, "options", companion.options, problem);
  Take(record, "records", companion.records, problem);
  Take(record, "bytes", companion.bytes, problem);
  Take(record, "fnv1a", companion.checksum, problem);
  if (!problem.empty()) return std::nullopt;
  // Checked while still 64 bits wide, so the casts to int below cannot overflow. Shard 0 of 4 and
  // shard 3 of 2 are both refused.
  if (shard < 1 || shard > shards || shards > (1u << 30)) {
    problem = "shard " + std::to_string(shard) + " of " + std::to_string(shards) + " is no shard";
    return std::nullopt;
  }
  companion.shard = static_cast<int>(shard);
  companion.shards = static_cast<int>(shards);
  // The records of more than one line, in the file's order.
  const auto lines = record.find("record_lines");
  if (lines == record.end() || !lines->is_array()) {
    problem = "no record_lines list";
    return std::nullopt;
  }
  for (const nlohmann::json& pair : *lines) {
    // Record numbers must rise strictly from 1, since the merge walks this list once alongside the
    // records. With 5 records, [[2,3],[2,4]] fails on the repeat and [[6,2]] on the range.
    const uint64_t after = companion.multiLineRecords.empty() ? 0 : companion.multiLineRecords.back().first;
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_unsigned() || !pair[1].is_number_unsigned() ||
        pair[0].get<uint64_t>() <= after || pair[0].get<uint64_t>() > companion.records ||
        pair[1].get<uint64_t>() < 2) {
      problem = "record_lines is not a list of [record, lines] in the records' order";
      return std::nullopt;
    }
    companion.multiLineRecords.emplace_back(pair[0].get<uint64_t>(), pair[1].get<uint64_t>());
  }
  return companion;
}

// Call this once FILE has its final bytes: the merge takes a missing companion for an unfinished
// run and refuses a shard whose size or checksum differs.
std::string WriteCompanion(const std::string& output, const ShardCompanion& companion) {
  return ReplaceFile(CompanionPath(output), CompanionText(companion));
}

// An absent companion counts as removed. The reason does not name the path.
std::string RemoveCompanion(const std::string& output) {
  if (::unlink(CompanionPath(output).c_str()) == 0 || errno == ENOENT) return std::string();
  return std::string("cannot be removed: ") + std::strerror(errno);
}

}  // namespace vrn::cli
