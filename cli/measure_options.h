#pragma once
// The command line of vrn-measure: options, their values and the usage text.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/leaf_analysis.h"

namespace vrn::cli {

// Widest picture the command measures.
inline constexpr int32_t kMaxPictureWidth = 32768;
// Tallest picture: rows are numbered in 32 bits.
inline constexpr int64_t kMaxPictureHeight = INT32_MAX;
// Row capacity of the command's analysis record: the longest row of a 32-bit
// picture kMaxPictureWidth pixels wide.
inline constexpr int32_t kMaxRowBytes = 4 * kMaxPictureWidth;

enum class OutputFormat { kCsv, kJson, kHistory };
enum class MarkMode { kNone, kFill, kEdge, kLabel };

struct Region {
  int32_t left, top, right, bottom;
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
  bool leaves = false;  // list every kept leaf
  std::optional<double> minAreaMm2, maxAreaMm2;  // keep the leaves whose area lies within
  bool excludeEdge = false;                      // drop the leaves that touch the region's edge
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

  // Whether each file's record carries its leaves: their count and area,
  // and with `leaves` the list.
  bool ReportsLeaves() const { return leaves || minAreaMm2 || maxAreaMm2 || excludeEdge; }
  // Whether each file's leaves are measured one by one.
  bool MeasuresLeaves() const { return ReportsLeaves() || mark == MarkMode::kLabel; }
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
