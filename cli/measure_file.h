#pragma once
// One file's measurement: the engine's passes on a record of its own, and the
// reason in plain words when the file cannot be measured.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/measure_options.h"
#include "engine/leaf_analysis.h"
#include "engine/leaf_labelling.h"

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

  // When the options measure leaves: the kept ones in numbering order, and
  // the area of all their pixels.
  std::vector<LeafShape> leaves;
  double leavesAreaMm2 = 0;
};

// The measurement of `path` before the file is read: what the options alone
// say of it (path, channel, and the resolution unless it comes from the file).
Measurement StartMeasurement(const Options& options, const std::string& path);

// Why a picture `width` pixels wide cannot be measured; empty when it can.
std::string WidthProblem(int64_t width);

// Sets what the options ask for on a record whose picture has been opened.
void ApplyOptions(const Options& options, int dpi, LeafAnalysis& record);

// The measuring pass on `record` as the options ask: TotalStatistics, or
// Segment (SegmentUnmarked without marks or leaves). Sets `measured` to the pass's result; returns the reason when the
// threshold method raised an error ("the file changed while it was measured"
// when `changed` says the file was rewritten meanwhile). A read error propagates.
std::string RunPass(const Options& options, const std::string& path, LeafAnalysis& record, bool& measured,
                    const std::function<bool()>& changed);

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
