#pragma once
// One TIFF, PNG or JPEG file's measurement: the engine's passes over the
// file's row source, the resolution from the file, the marked picture as PNG.

#include <string>

#include "cli/measure_file.h"
#include "cli/measure_options.h"
#include "engine/picture_rows.h"

namespace vrn::cli {

// Measures `path`, a file of `format` (not a bitmap), into `m`; returns the
// reason when it cannot be measured.
std::string MeasurePicture(const Options& options, const std::string& path, const std::string& markPath,
                           PictureFormat format, Measurement& m);

// The dots per inch of a file's stored resolution, or the reason it gives none.
std::string DpiOfResolution(const StoredResolution& resolution, int& dpi);

}  // namespace vrn::cli
