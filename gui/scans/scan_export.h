#pragma once
// What the scans window exports: the batch command's tables of its measured
// files, written through a temporary file and a rename.

#include <QString>
#include <vector>

#include "gui/scans/scan_run.h"
#include "run/settings.h"

namespace vrn {

enum class ScanTable {
  kLeaves,     // vrn-measure --leaves --format csv
  kFiles,      // vrn-measure --format csv
  kJsonLines,  // vrn-measure --leaves --format json
  kSamples,    // vrn-measure --format samples (with a sample separator)
};

// Writes the table of the measured files of `files` in their order, measured
// with `settings`, to `path` through a temporary file renamed over it: byte
// for byte as the batch command writes it, but for a failed file's reason,
// which names settings by the window's fields. An empty text, or why it was
// not written.
QString ExportScanTable(const QString& path, const std::vector<ScannedFile>& files, const run::Settings& settings,
                        ScanTable table);

}  // namespace vrn
