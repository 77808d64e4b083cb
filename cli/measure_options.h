#pragma once
// The command line of vrn-measure: options, their values and the usage text.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/measure/measure.h"

namespace vrn::cli {

using vrn::MarkMode;

enum class OutputFormat { kCsv, kJson, kHistory, kSamples };

// Measure only the inputs at positions index, index + count, ... (from 1).
struct Shard {
  int index = 1;
  int count = 1;
};

struct Options {
  // What each file's measurement asks for: channel, method, region, dpi
  // (100 unless --dpi), leaves, their filter and the marks.
  MeasureRequest measure;
  OutputFormat format = OutputFormat::kCsv;
  std::string outDir;  // the marked pictures' folder
  int jobs = 0;  // 0: the number of cores
  std::string output;     // the table's file; empty: standard output
  bool resume = false;    // keep output's complete records and add the rest
  std::string filesFrom;  // a list of paths, one a line ("-": standard input)
  bool nullSeparated = false;  // the list's paths end with NUL bytes instead
  std::optional<Shard> shard;  // none: every input
  uint64_t maxMemory = 0;  // bytes for the pictures held at once; 0: a quarter of physical memory
  std::string mergeShards;  // the folder of shards to merge instead of measuring
  std::string sampleSeparators;  // --sample-sep: each record names its sample; empty: none
  bool help = false;
  bool version = false;
  std::vector<std::string> paths;
};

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
