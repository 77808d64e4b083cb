/*
 * Exports one of four tables of a run's files to disk. The public function opens a QSaveFile and
 * passes a lambda as the sink; the table writer pushes text into it, and the first piece not
 * written whole ends the work. The file takes its place only at commit(), so a failure before that
 * leaves what stood at the path untouched.
 */
#include "gui/scans/scan_export.h"

#include <QSaveFile>

#include "gui/scans/setting_labels.h"
#include "run/record_tables.h"
#include "run/samples.h"

namespace vrn {

namespace {

// Hands the table to `write`, a piece at a time; false when a write failed.
bool WriteScanTable(const std::vector<ScannedFile>& files, const run::Settings& settings, ScanTable table,
                    const run::TextWriter& write) {
  if (table == ScanTable::kSamples) {
    // Gathered over the files first, then written as a single piece.
    run::SamplesTable samples;
    for (const ScannedFile& file : files)
      if (file.result) samples.Add(*file.result);
    return write(samples.Text());
  }
  run::Settings written = settings;
  // Header and rows are given this same copy, whatever the caller's own flag says.
  written.leaves = table != ScanTable::kFiles;
  if (table != ScanTable::kJsonLines && !write(run::TableHeader(written))) return false;
  for (const ScannedFile& file : files) {
    if (!file.result) continue;
    const bool ok = table == ScanTable::kJsonLines ? run::WriteJsonLine(*file.result, written, write, SettingLabel)
                                                   : run::WriteTableRows(*file.result, written, write, SettingLabel);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

QString ExportScanTable(const QString& path, const std::vector<ScannedFile>& files, const run::Settings& settings,
                        ScanTable table) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  const bool written = WriteScanTable(files, settings, table, [&](const std::string& piece) {
    return file.write(piece.data(), static_cast<qint64>(piece.size())) == static_cast<qint64>(piece.size());
  });
  if (!written || !file.commit()) return file.errorString();
  return {};
}

}  // namespace vrn
