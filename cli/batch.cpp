#include "cli/batch.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "cli/fnv1a.h"
#include "cli/input_list.h"
#include "cli/interruption.h"
#include "cli/record_output.h"
#include "cli/resolution_note.h"
#include "cli/resume_options.h"
#include "cli/shard_companion.h"
#include "cli/shard_merge.h"
#include "cli/terminal_text.h"
#include "run/measure_many.h"
#include "run/record_tables.h"
#include "run/samples.h"
#include "run/temporary_files.h"

namespace vrn::cli {

namespace fs = std::filesystem;

namespace {

// One line on `err`, written at once: the name quoted, the reason escaped,
// so neither can forge a line or reach the terminal as a control sequence.
void Report(std::FILE* err, const std::string& path, const std::string& reason) {
  std::fputs(("vrn-measure: " + QuotedName(path) + ": " + EscapedText(reason) + "\n").c_str(), err);
  std::fflush(err);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The inputs at positions K, K + N, K + 2N, ... (counted from 1) of --shard K/N.
std::vector<run::Input> ShardOf(std::vector<run::Input> inputs, const std::optional<Shard>& shard) {
  if (!shard || shard->count == 1) return inputs;
  std::vector<run::Input> kept;
  for (std::size_t position = static_cast<std::size_t>(shard->index); position <= inputs.size();
       position += static_cast<std::size_t>(shard->count))
    kept.push_back(std::move(inputs[position - 1]));
  return kept;
}

// The folder of the marked pictures, made if missing and tried with a
// temporary file, before any input is read.
std::string PrepareOutputFolder(const std::string& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return "cannot create the output folder: " + error.message();
  if (!IsFolder(folder)) return "cannot create the output folder: not a folder";
  std::string probe;
  const int fd = run::CreateTemporaryFile(folder, probe);
  if (fd < 0) return std::string("cannot write in the output folder: ") + std::strerror(errno);
  ::close(fd);
  run::RemoveTemporaryFile(probe);
  return std::string();
}

// The companion of --shard K/N over `inputs` (all of them, before sharding),
// its counts of the file's contents still to be made.
ShardCompanion CompanionOf(const Options& options, const std::vector<run::Input>& inputs) {
  ShardCompanion companion;
  companion.shard = options.shard->index;
  companion.shards = options.shard->count;
  companion.inputs = inputs.size();
  Fnv1a digest;
  for (const run::Input& input : inputs) digest.Add(std::string_view(input.path.c_str(), input.path.size() + 1));
  companion.inputDigest = digest.Hex();
  companion.version = VRN_VERSION;
  companion.format = FormatName(options.format);
  companion.options = RecordOptionsText(options);
  return companion;
}

// "N of M files done" on standard error, updated in place: on a terminal
// for more than one file, or always with --progress.
class Progress {
 public:
  Progress(std::FILE* err, std::size_t total, bool asked)
      : err_(err), total_(total), shown_(total > 0 && (asked || (total > 1 && ::isatty(::fileno(err))))) {}
  void Show(std::size_t done) {
    if (!shown_) return;
    std::fprintf(err_, "\rvrn-measure: %zu of %zu files done", done, total_);
    std::fflush(err_);
  }
  void Clear() {
    if (shown_) std::fputs("\r\033[K", err_);
  }

 private:
  std::FILE* err_;
  std::size_t total_;
  bool shown_;
};

// A record's text up to this size is made by the job that measured the
// file; a longer one is written in pieces by the calling thread, so that
// the records waiting to be written stay small.
constexpr std::size_t kMostRenderedBytes = std::size_t{1} << 20;

// The record of `result` as a CSV or JSON Lines table writes it, into
// result.record when it is no longer than kMostRenderedBytes.
void RenderRecord(const Options& options, run::FileResult& result) {
  if (options.format != OutputFormat::kCsv && options.format != OutputFormat::kJson) return;
  std::string text;
  const auto keep = [&](const std::string& piece) {
    if (text.size() + piece.size() > kMostRenderedBytes) return false;
    text += piece;
    return true;
  };
  const bool whole = options.format == OutputFormat::kJson
                         ? run::WriteJsonLine(result, options.settings, keep, CommandSpelling)
                         : run::WriteTableRows(result, options.settings, keep, CommandSpelling);
  if (whole) result.record = std::move(text);
}

}  // namespace

int RunBatch(const Options& options, std::FILE* out, std::FILE* err) {
  // Before any thread starts, so that every one holds the signals back.
  Interruption interruption;
  const run::Settings& settings = options.settings;
  if (settings.mark != MarkMode::kNone) {
    if (std::string problem = PrepareOutputFolder(settings.markFolder); !problem.empty()) {
      Report(err, settings.markFolder, problem);
      return 2;
    }
  }
  RecordOutput output(out);
  // A shard's companion says that its file is complete: the one of an
  // earlier run goes before anything is written, the new one comes last.
  const bool describesShard = options.shard && !options.output.empty();
  if (describesShard) output.KeepChecksum();
  if (!options.output.empty()) {
    if (std::string problem = output.OpenFile(options.output, options.resume); !problem.empty()) {
      Report(err, options.output, problem);
      return 2;
    }
  }
  // A resumed table takes records made as its own were only.
  const std::string recordOptions = RecordOptionsText(options);
  if (options.resume) {
    if (std::string problem =
            CheckResumedOptions(options.output, recordOptions, !output.RecordedPaths().empty());
        !problem.empty()) {
      Report(err, options.output, problem);
      return 2;
    }
  }
  if (describesShard) {
    if (std::string problem = RemoveCompanion(options.output); !problem.empty()) {
      Report(err, CompanionPath(options.output), problem);
      return 2;
    }
  }
  std::vector<std::string> paths = options.paths;
  bool failed = false;
  if (!options.filesFrom.empty()) {
    if (std::string problem = ReadPathList(options.filesFrom, options.nullSeparated, paths); !problem.empty()) {
      Report(err, options.filesFrom, problem);
      return 2;
    }
    // A list without paths is reported as a folder without pictures is.
    if (paths.size() == options.paths.size()) {
      Report(err, options.filesFrom, "no paths in this list");
      failed = true;
    }
  }

  run::Inputs collected = run::CollectInputs(paths);
  for (const run::PassedOver& passed : collected.passedOver) Report(err, passed.path, passed.reason);
  if (!collected.passedOver.empty()) failed = true;
  std::vector<run::Input> inputs = std::move(collected.files);
  // The table would replace a scan.
  if (!options.output.empty() && run::InputIdentities(inputs).Holds(options.output)) {
    Report(err, options.output, "is one of the inputs: the table would replace it");
    return 2;
  }
  ShardCompanion companion = describesShard ? CompanionOf(options, inputs) : ShardCompanion();
  inputs = ShardOf(std::move(inputs), options.shard);
  std::vector<std::string> shardPaths;  // the order a resumed shard's records are put in
  if (describesShard && options.resume)
    for (const run::Input& input : inputs) shardPaths.push_back(input.path);
  if (options.resume) {
    std::erase_if(inputs, [&](const run::Input& input) { return output.RecordedPaths().count(input.path) > 0; });
  }

  // The error number of a failed write, kept before anything else can change errno.
  int writeErrno = 0;
  const auto write = [&](const std::string& text) {
    if (output.Write(text)) return true;
    writeErrno = errno;
    return false;
  };
  // One file's record, written whole in the pieces `writeWith` hands over,
  // and its lines counted for a shard's companion.
  const auto writeRecord = [&](const std::function<bool(const run::TextWriter&)>& writeWith) {
    uint64_t lines = 0;
    const bool ok = output.WriteRecord([&](const RecordOutput::Pieces& writePiece) {
      return writeWith([&](const std::string& piece) {
        if (describesShard) lines += static_cast<uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
        if (writePiece(piece)) return true;
        writeErrno = errno;
        return false;
      });
    });
    companion.CountRecord(lines);
    return ok;
  };
  bool written = true;
  run::SamplesTable samples(settings.lesions);
  WholePerCentimetreNote perCentimetre;
  if (options.format == OutputFormat::kCsv) written = write(run::TableHeader(settings));
  if (options.format == OutputFormat::kHistory) written = write(run::HistoryTitleLine());
  Progress progress(err, inputs.size(), options.progress);
  const bool outIsTerminal = options.output.empty() && ::isatty(::fileno(out));
  int row = 1;
  const auto take = [&](std::size_t i, run::FileResult&& result) {
    const MeasureResult& m = result.measured;
    if (!m.Ok()) {
      failed = true;
      progress.Clear();
      Report(err, result.Path(), run::ProblemText(m.problem, CommandSpelling));
    }
    if (outIsTerminal) progress.Clear();
    if (m.Ok() && m.dpiWholePerCentimetre) perCentimetre.Add(result.Path(), *m.dpi);
    if (result.record)
      written = writeRecord([&](const run::TextWriter& piece) { return piece(*result.record); });
    else if (options.format == OutputFormat::kJson)
      written = writeRecord(
          [&](const run::TextWriter& piece) { return run::WriteJsonLine(result, settings, piece, CommandSpelling); });
    else if (options.format == OutputFormat::kCsv)
      written = writeRecord(
          [&](const run::TextWriter& piece) { return run::WriteTableRows(result, settings, piece, CommandSpelling); });
    else if (options.format == OutputFormat::kSamples)
      samples.Add(result);
    else if (m.Ok())
      written = writeRecord([&](const run::TextWriter& piece) { return piece(run::HistoryLine(result, row++)); });
    progress.Show(i + 1);
    return written;
  };
  run::MeasureMany(inputs, settings, take, nullptr, [&](run::FileResult& result) { RenderRecord(options, result); });
  progress.Clear();
  if (written && options.format == OutputFormat::kSamples) written = write(samples.Text());
  perCentimetre.WriteTo(err);
  if (!written || !output.Finish()) {
    std::fprintf(err, "vrn-measure: cannot write the output: %s\n", std::strerror(written ? errno : writeErrno));
    return 1;
  }
  if (!options.resume && output.IsRegularFile()) {
    if (std::string problem = RefreshOptionsCompanion(options.output, recordOptions,
                                                      options.format == OutputFormat::kJson);
        !problem.empty()) {
      Report(err, options.output, problem);
      return 1;
    }
  }
  if (describesShard && output.IsRegularFile()) {
    // A resumed shard holds its earlier records first: put in input order,
    // it is the file one run over the shard writes.
    if (options.resume) {
      if (std::string problem = output.PutInOrder(shardPaths, companion.records); !problem.empty()) {
        Report(err, options.output, problem);
        return 1;
      }
    }
    companion.bytes = output.Size();
    companion.checksum = output.Checksum();
    if (std::string problem = WriteCompanion(options.output, companion); !problem.empty()) {
      Report(err, CompanionPath(options.output), problem);
      return 1;
    }
  }
  return failed ? 1 : 0;
}

int MergeShards(const std::string& folder, std::FILE* out, std::FILE* err) {
  if (!IsFolder(folder)) {
    Report(err, folder, "is not a folder");
    return 2;
  }
  ShardMerge merge;
  if (const std::optional<Refusal> refusal = merge.Load(folder)) {
    Report(err, refusal->path, refusal->reason);
    return 1;
  }
  std::fflush(out);
  if (!merge.WriteTo(::fileno(out))) {
    std::fprintf(err, "vrn-measure: cannot write the output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

int RunCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Options options;
  try {
    options = ParseArguments(args);
  } catch (const UsageError& error) {
    std::fprintf(err, "vrn-measure: %s\nTry 'vrn-measure --help'.\n", EscapedText(error.what()).c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), out);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText().c_str(), out);
    return 0;
  }
  if (!options.mergeShards.empty()) return MergeShards(options.mergeShards, out, err);
  return RunBatch(options, out, err);
}

}  // namespace vrn::cli
