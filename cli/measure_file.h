#pragma once
// One file's measurement as the command line asks for it, with its marked
// picture written when --mark asks for one.

#include <string>

#include "cli/measure_options.h"
#include "engine/base/memory_budget.h"
#include "engine/measure/measure.h"

namespace vrn::cli {

// Measures `path` as the options say. With a mark mode, `markPath` is the
// file the marked picture is written to (a bitmap for a bitmap, else a PNG),
// and its memory is taken from `budget` when one is given. Never throws for
// a file's fault.
MeasureResult MeasureFile(const Options& options, const std::string& path, const std::string& markPath,
                          MemoryBudget* budget = nullptr);

}  // namespace vrn::cli
