#pragma once
// The leaves of one file's measurement: labelled as the segmentation pass
// reads the rows, then kept or dropped by --min-area, --max-area and
// --exclude-edge, and with --mark label painted.

#include <optional>
#include <vector>

#include "cli/leaf_marks.h"
#include "cli/measure_file.h"
#include "cli/measure_options.h"
#include "engine/canvas.h"
#include "engine/leaf_analysis.h"
#include "engine/leaf_labelling.h"

namespace vrn::cli {

// A leaf's area in mm2 at `dpi`, as the report computes an area from pixels.
double LeafAreaMm2(int dpi, const LeafShape& leaf);

// For each leaf, whether the options keep it.
std::vector<bool> KeptLeaves(const Options& options, int dpi, const std::vector<LeafShape>& leaves);

// Memory the leaves of `region` take beyond the pass's own for these options.
uint64_t LeafMemoryNeeded(const Options& options, const PassRegion& region);

class LeafPass {
 public:
  // Hands the rows of `record`'s next Segment to a labeller of `region` (when
  // the options measure leaves). The record must outlive the pass.
  LeafPass(const Options& options, const PassRegion& region, LeafAnalysis& record);
  LeafPass(const LeafPass&) = delete;
  LeafPass& operator=(const LeafPass&) = delete;

  // After a Segment that returned true: the kept leaves and their area into
  // `m`; with --mark label every leaf painted on `marks`.
  void Finish(const Options& options, int dpi, Measurement& m, Canvas* marks);

 private:
  std::optional<LeafLabeller> labeller_;
  std::optional<LeafMask> mask_;
};

}  // namespace vrn::cli
