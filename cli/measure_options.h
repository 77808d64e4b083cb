#pragma once
// The command line of vrn-measure: options, their values and the usage text.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/settings.h"

namespace vrn::cli {

enum class OutputFormat { kCsv, kJson, kHistory, kSamples };

// Measure only the inputs at positions index, index + count, ... (from 1).
struct Shard {
  int index = 1;
  int count = 1;
};

struct Options {
  // What each file's measurement asks for, its marks' folder, the jobs and
  // the memory budget.
  run::Settings settings;
  OutputFormat format = OutputFormat::kCsv;
  std::string output;     // the table's file; empty: standard output
  bool resume = false;    // keep output's complete records and add the rest
  std::string filesFrom;  // a list of paths, one a line ("-": standard input)
  bool nullSeparated = false;  // the list's paths end with NUL bytes instead
  std::optional<Shard> shard;  // none: every input
  std::string mergeShards;  // the folder of shards to merge instead of measuring
  bool progress = false;    // the progress line on standard error even when it is no terminal
  bool help = false;
  bool version = false;
  std::vector<std::string> paths;
};

// The command's words for a setting: "--dpi", with a value "--dpi N".
std::string CommandSpelling(run::Setting setting, bool withValue);

// A command line that cannot be run; exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses argv[1..]; throws UsageError.
Options ParseArguments(const std::vector<std::string>& args);

std::string UsageText();
std::string VersionText();

}  // namespace vrn::cli
