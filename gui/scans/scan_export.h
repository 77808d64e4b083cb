#pragma once
// What the scans window exports: the batch command's tables of its measured
// files, written through a temporary file and a rename, and label pictures.

#include <QString>
#include <string>
#include <vector>

#include "cli/measure_options.h"
#include "gui/scans/scan_run.h"

namespace vrn {

enum class ScanTable {
  kLeaves,     // vrn-measure --leaves --format csv
  kFiles,      // vrn-measure --format csv
  kJsonLines,  // vrn-measure --leaves --format json
  kSamples,    // vrn-measure --format samples (with a sample separator)
};

// The table of the measured files of `files` in their order, measured with
// `settings` (the request and the sample separator), byte for byte as the
// batch command writes it.
std::string ScanTableText(const std::vector<ScannedFile>& files, const cli::Options& settings, ScanTable table);

// Writes the table to `path` through a temporary file renamed over it; an
// empty text, or why it was not written.
QString ExportScanTable(const QString& path, const std::vector<ScannedFile>& files, const cli::Options& settings,
                        ScanTable table);

// Measures the files of `run` again with label marks, writing each marked
// picture into `folder` under the name vrn-measure --out gives it; a file
// already there is not replaced. Empty, or the reasons of the files that
// failed, a line each.
QString ExportLabelPictures(const QString& folder, const ScanRun& run);

}  // namespace vrn
