#pragma once
// One file's measurement with its marked picture written beside it when the
// request asks for marks.

#include <string>

#include "engine/base/memory_budget.h"
#include "engine/measure/measure.h"

namespace vrn::run {

// Measures `path` as `request` asks. With a mark mode, `markPath` is the
// file the marked picture is written to (a bitmap for a bitmap, else a PNG),
// and its memory is taken from `budget` when one is given. Never throws for
// a file's fault.
MeasureResult MeasureFile(const MeasureRequest& request, const std::string& path, const std::string& markPath,
                          MemoryBudget* budget = nullptr);

}  // namespace vrn::run
