/*
 * Turns the measured files of a run into table text or label pictures, leaning on the batch
 * command's writers. ExportScanTable builds the whole text first and then saves it, while
 * ExportLabelPictures measures files again to paint them. Both report failure as text, an empty
 * string meaning success.
 */
#include "gui/scans/scan_export.h"

#include <QFile>
#include <QSaveFile>
#include <filesystem>

#include "cli/measure_file.h"
#include "cli/measure_output.h"
#include "cli/picture_names.h"
#include "cli/samples_table.h"

namespace vrn {

std::string ScanTableText(const std::vector<ScannedFile>& files, const cli::Options& settings, ScanTable table) {
  if (table == ScanTable::kSamples) {
    cli::SamplesTable samples(settings.sampleSeparators);
    for (const ScannedFile& file : files)
      if (file.result) samples.Add(*file.result);
    return samples.Text();
  }
  // Fresh options take only the request and the separators, so no other setting reaches the table.
  cli::Options options;
  options.measure = settings.measure;
  options.sampleSeparators = settings.sampleSeparators;
  options.measure.leaves = table != ScanTable::kFiles;
  options.format = table == ScanTable::kJsonLines ? cli::OutputFormat::kJson : cli::OutputFormat::kCsv;
  std::string text = table == ScanTable::kJsonLines ? std::string() : cli::TableHeader(options);
  const cli::TextWriter append = [&](const std::string& piece) {
    text += piece;
    return true;
  };
  for (const ScannedFile& file : files) {
    // Files still waiting or skipped have no result; a failed measurement has one and is passed
    // on.
    if (!file.result) continue;
    if (table == ScanTable::kJsonLines)
      cli::WriteJsonLine(*file.result, options, append);
    else
      cli::WriteTableRows(*file.result, options, append);
  }
  return text;
}

QString ExportScanTable(const QString& path, const std::vector<ScannedFile>& files, const cli::Options& settings,
                        ScanTable table) {
  const std::string text = ScanTableText(files, settings, table);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  // Without a commit QSaveFile drops its temporary file, so a short write leaves the old file at
  // the path as it was.
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !file.commit())
    return file.errorString();
  return {};
}

QString ExportLabelPictures(const QString& folder, const ScanRun& run) {
  cli::Options options;
  options.measure = run.Request();
  options.measure.mark = MarkMode::kLabel;
  const std::filesystem::path out(QFile::encodeName(folder).toStdString());
  QString failures;
  for (const ScannedFile& file : run.Files()) {
    if (!file.result) continue;
    const std::filesystem::path markPath = out / cli::MarkedPictureName(file.path);
    std::error_code ignored;
    std::string reason;
    // An existing picture counts as a failure with its own reason. Of two files that give the same
    // name, the second finds the first's picture and is reported. The error code keeps exists from
    // throwing.
    if (std::filesystem::exists(markPath, ignored))
      reason = cli::ExistingMarkText(markPath.string());
    else if (const MeasureResult m = cli::MeasureFile(options, file.path, markPath.string()); !m.Ok())
      reason = m.problem.Text();
    if (!reason.empty()) failures += QFile::decodeName(QByteArray::fromStdString(file.path + ": " + reason + "\n"));
  }
  return failures;
}

}  // namespace vrn
