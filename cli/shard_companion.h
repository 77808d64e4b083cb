#pragma once
// The companion file of a shard: --shard K/N with --output FILE writes
// FILE.shard, one JSON object, once FILE is complete. It says how the shard
// was made (K, N, the input list, the format and the options that change the
// records) and what FILE holds (its records, their lines, its size and
// checksum), so that the shards of one run are merged exactly or not at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/measure_options.h"

namespace vrn::cli {

struct ShardCompanion {
  // How the shard was made: the same in every shard of one run but `shard`.
  int shard = 1;             // K
  int shards = 1;            // N
  uint64_t inputs = 0;       // the inputs before sharding
  std::string inputDigest;   // FNV-1a of their paths in order, each ended by NUL
  std::string version;       // of vrn-measure
  std::string format;        // csv, json or history
  std::string options;       // RecordOptionsText
  // What the shard's file holds.
  uint64_t records = 0;
  std::vector<std::pair<uint64_t, uint64_t>> multiLineRecords;  // (record from 1, its lines), more than one
  uint64_t bytes = 0;
  std::string checksum;      // FNV-1a of the file's bytes

  // Counts one record of the file, of `lines` lines.
  void CountRecord(uint64_t lines);
};

// FILE.shard for FILE.
std::string CompanionPath(const std::string& output);

// The name of an output format: csv, json or history.
std::string FormatName(OutputFormat format);

// The options that change the records, apart from the format, in one
// canonical form: the same text for the same records however the command
// line spelled them (--dpi '$12C' and --dpi 300 alike).
std::string RecordOptionsText(const Options& options);

// The companion as one JSON line.
std::string CompanionText(const ShardCompanion& companion);
// The companion a text holds; empty with `problem` set when it is not one.
std::optional<ShardCompanion> ParseCompanion(const std::string& text, std::string& problem);

// Writes FILE.shard through a temporary file renamed into place. Returns an
// empty string, or the reason it cannot be written.
std::string WriteCompanion(const std::string& output, const ShardCompanion& companion);
// Removes a FILE.shard left from an earlier run. Returns an empty string, or
// the reason it cannot be removed.
std::string RemoveCompanion(const std::string& output);

}  // namespace vrn::cli
