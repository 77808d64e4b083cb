#pragma once
// One TIFF, PNG or JPEG file's measurement: the engine's passes over the
// file's row source, the resolution from the file, the marked picture as PNG.

#include <functional>
#include <string>

#include "cli/measure_file.h"
#include "cli/measure_options.h"
#include "cli/memory_budget.h"
#include "engine/picture_rows.h"

namespace vrn::cli {

// Measures `path`, a file of `format` (not a bitmap), into `m`; returns the
// reason when it cannot be measured. The marked picture's memory is taken
// from `budget` when one is given; `changed` tells whether the file differs
// from what it was before the first pass.
std::string MeasurePicture(const Options& options, const std::string& path, const std::string& markPath,
                           PictureFormat format, MemoryBudget* budget, const std::function<bool()>& changed,
                           Measurement& m);

// The dots per inch of a file's stored resolution, or the reason it gives none.
std::string DpiOfResolution(const StoredResolution& resolution, int& dpi);

}  // namespace vrn::cli
