#pragma once
// The command line of vrn-measure: options, their values and the usage text.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/leaf_analysis.h"

namespace vrn::cli {

// Widest and tallest picture the command measures: every column and row must
// be addressable by a 16-bit signed corner.
inline constexpr int32_t kMaxPictureSide = 32768;
// Row capacity of the command's analysis record: the longest row of a 32-bit
// picture kMaxPictureSide pixels wide.
inline constexpr int32_t kMaxRowBytes = 4 * kMaxPictureSide;

enum class OutputFormat { kCsv, kJson };
enum class MarkMode { kNone, kFill, kEdge };

struct Region {
  int16_t left, top, right, bottom;
};

// Measure only the inputs at positions index, index + count, ... (from 1).
struct Shard {
  int index = 1;
  int count = 1;
};

struct Options {
  uint8_t channel = kChannelBlue;
  uint8_t method = kMethodIntermean;
  bool total = false;        // whole-region statistics instead of a threshold
  std::optional<Region> region;  // none: the whole picture
  bool dpiFromFile = false;
  int dpi = 100;
  OutputFormat format = OutputFormat::kCsv;
  MarkMode mark = MarkMode::kNone;
  std::string outDir;
  int jobs = 0;  // 0: the number of cores
  std::string output;     // the table's file; empty: standard output
  bool resume = false;    // keep output's complete records and add the rest
  std::string filesFrom;  // a list of paths, one a line ("-": standard input)
  bool nullSeparated = false;  // the list's paths end with NUL bytes instead
  Shard shard;
  uint64_t maxMemory = 0;  // bytes for the pictures held at once; 0: a quarter of physical memory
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
