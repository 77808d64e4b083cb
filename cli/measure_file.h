#pragma once
// One file's measurement: the engine's passes on a record of its own, and the
// reason in plain words when the file cannot be measured.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/measure_options.h"
#include "engine/leaf_analysis.h"

namespace vrn::cli {

class MemoryBudget;

struct Measurement {
  std::string path;
  bool ok = false;
  std::string error;  // the reason, when not ok

  // Known once the header has been read and the options applied.
  std::optional<int> dpi;
  std::optional<std::array<int, 4>> region;  // left, top, right, bottom after clipping

  // The record's results, when ok.
  uint8_t channel = 3;
  uint8_t threshold = 0;
  double leafCount = 0;
  double nonLeafCount = 0;
  double leafAreaMm2 = 0;
  std::array<double, 3> leafMean{}, leafSD{}, nonLeafMean{}, nonLeafSD{};  // red, green, blue
};

// The measurement of `path` before the file is read: what the options alone
// say of it (path, channel, and the resolution unless it comes from the file).
Measurement StartMeasurement(const Options& options, const std::string& path);

// Sets what the options ask for on a record whose picture has been opened.
void ApplyOptions(const Options& options, int dpi, LeafAnalysis& record);

// Copies the record's results of a successful pass into `m`.
void StoreResults(const LeafAnalysis& record, Measurement& m);

// Measures `path` as the options say. With a mark mode, `markPath` is the
// file to write the marked picture to, and the picture's memory is taken
// from `budget` when one is given. A file whose size, modification time or
// identity differ after the passes from before them is refused. Never throws
// for a file's fault.
Measurement MeasureFile(const Options& options, const std::string& path, const std::string& markPath,
                        MemoryBudget* budget = nullptr);

}  // namespace vrn::cli
