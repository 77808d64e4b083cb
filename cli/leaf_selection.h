#pragma once
// The leaves of a measurement that the options keep: --min-area, --max-area
// and --exclude-edge.

#include <vector>

#include "cli/measure_options.h"
#include "engine/leaf_labelling.h"

namespace vrn::cli {

// A leaf's area in mm2 at `dpi`, as the report computes an area from pixels.
double LeafAreaMm2(int dpi, const LeafShape& leaf);

// For each leaf, whether the options keep it.
std::vector<bool> KeptLeaves(const Options& options, int dpi, const std::vector<LeafShape>& leaves);

}  // namespace vrn::cli
