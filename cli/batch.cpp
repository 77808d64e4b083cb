#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "cli/fnv1a.h"
#include "cli/input_list.h"
#include "cli/interruption.h"
#include "cli/measure_file.h"
#include "cli/measure_output.h"
#include "cli/resolution_note.h"
#include "cli/samples_table.h"
#include "engine/base/memory_budget.h"
#include "cli/picture_names.h"
#include "cli/record_output.h"
#include "cli/shard_companion.h"
#include "cli/shard_merge.h"
#include "cli/terminal_text.h"
#include "cli/usable_cores.h"
#include "engine/base/file_names.h"

namespace vrn::cli {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kMostJobsReadingInPlace = 4;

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

// A file as the system knows it, whatever name or link leads to it.
using FileId = std::pair<dev_t, ino_t>;

std::set<FileId> IdsOf(const std::vector<InputFile>& inputs) {
  std::set<FileId> ids;
  for (const InputFile& input : inputs) {
    struct stat info {};
    if (::stat(input.path.c_str(), &info) == 0) ids.insert({info.st_dev, info.st_ino});
  }
  return ids;
}

// Whether `path` exists and is one of the files of `ids`.
bool IsOneOf(const std::string& path, const std::set<FileId>& ids) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && ids.count({info.st_dev, info.st_ino}) > 0;
}

// Marked pictures go to DIR under the input's file name (with .png for a
// picture that is not a bitmap); a name used twice, an output that is one
// of the inputs or any file already there refuses the file.
void PlanMarkedPictures(const Options& options, std::vector<InputFile>& inputs, std::vector<std::string>& markPaths) {
  markPaths.assign(inputs.size(), std::string());
  if (options.measure.mark == MarkMode::kNone) return;
  const std::set<FileId> inputIds = IdsOf(inputs);
  std::map<std::string, std::size_t> firstUse;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string name = MarkedPictureName(inputs[i].path);
    markPaths[i] = (fs::path(options.outDir) / name).string();
    if (inputs[i].error) continue;
    if (name.empty() || name == "." || name == "..") {
      inputs[i].error = {Reason::kMarkFailed, "no file name for the marked picture"};
      continue;
    }
    const auto [earlier, fresh] = firstUse.emplace(name, i);
    if (!fresh) {
      inputs[i].error = {Reason::kMarkFailed,
                         "the marked picture's name is already taken by " + inputs[earlier->second].path};
      continue;
    }
    struct stat there {};
    if (IsOneOf(markPaths[i], inputIds))
      inputs[i].error = {Reason::kMarkFailed, "the marked picture " + markPaths[i] + " would overwrite an input file"};
    else if (::lstat(markPaths[i].c_str(), &there) == 0)
      inputs[i].error = {Reason::kMarkFailed, ExistingMarkText(markPaths[i])};
  }
}

// The inputs at positions K, K + N, K + 2N, ... (counted from 1) of --shard K/N.
std::vector<InputFile> ShardOf(std::vector<InputFile> inputs, const std::optional<Shard>& shard) {
  if (!shard || shard->count == 1) return inputs;
  std::vector<InputFile> kept;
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
  const int fd = CreateTemporaryFile(folder, probe);
  if (fd < 0) return std::string("cannot write in the output folder: ") + std::strerror(errno);
  ::close(fd);
  RemoveTemporaryFile(probe);
  return std::string();
}

// The companion of --shard K/N over `inputs` (all of them, before sharding),
// its counts of the file's contents still to be made.
ShardCompanion CompanionOf(const Options& options, const std::vector<InputFile>& inputs) {
  ShardCompanion companion;
  companion.shard = options.shard->index;
  companion.shards = options.shard->count;
  companion.inputs = inputs.size();
  Fnv1a digest;
  for (const InputFile& input : inputs) digest.Add(std::string_view(input.path.c_str(), input.path.size() + 1));
  companion.inputDigest = digest.Hex();
  companion.version = VRN_VERSION;
  companion.format = FormatName(options.format);
  companion.options = RecordOptionsText(options);
  return companion;
}

class Progress {
 public:
  Progress(std::FILE* err, std::size_t total) : err_(err), total_(total), shown_(total > 1 && ::isatty(::fileno(err))) {}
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

}  // namespace

std::vector<InputFile> CollectInputs(const std::vector<std::string>& paths, std::FILE* err, bool& failed) {
  std::vector<InputFile> inputs;
  for (const std::string& path : paths) {
    if (!IsFolder(path)) {
      inputs.push_back({path, {}});
      continue;
    }
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(path, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      const std::string name = entries->path().filename().string();
      if (!IsPictureName(name)) continue;
      std::error_code ignored;
      if (entries->is_directory(ignored)) continue;
      names.push_back(name);
    }
    if (error) {
      Report(err, path, "cannot be read: " + error.message());
      failed = true;
      continue;
    }
    if (names.empty()) {
      Report(err, path, "no picture files (.bmp, .tif, .tiff, .png, .jpg, .jpeg) in this folder");
      failed = true;
      continue;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) inputs.push_back({(fs::path(path) / name).string(), {}});
  }
  return inputs;
}

std::vector<InputFile> CollectInputs(const std::vector<std::string>& paths, std::string& reasons, bool& failed) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* err = open_memstream(&text, &size);
  if (err == nullptr) throw std::bad_alloc();
  std::vector<InputFile> inputs = CollectInputs(paths, err, failed);
  std::fclose(err);
  reasons.assign(text, size);
  std::free(text);
  return inputs;
}

int RunBatch(const Options& options, std::FILE* out, std::FILE* err) {
  // Before any thread starts, so that every one holds the signals back.
  Interruption interruption;
  if (options.measure.mark != MarkMode::kNone) {
    if (std::string problem = PrepareOutputFolder(options.outDir); !problem.empty()) {
      Report(err, options.outDir, problem);
      return 2;
    }
  }
  RecordOutput output(out);
  if (!options.output.empty()) {
    if (std::string problem = output.OpenFile(options.output, options.resume); !problem.empty()) {
      Report(err, options.output, problem);
      return 2;
    }
  }
  // A shard's companion says that its file is complete: the one of an
  // earlier run goes before anything is written, the new one comes last.
  const bool describesShard = options.shard && !options.output.empty();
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

  std::vector<InputFile> inputs = CollectInputs(paths, err, failed);
  // The table would replace a scan.
  if (!options.output.empty() && IsOneOf(options.output, IdsOf(inputs))) {
    Report(err, options.output, "is one of the inputs: the table would replace it");
    return 2;
  }
  ShardCompanion companion = describesShard ? CompanionOf(options, inputs) : ShardCompanion();
  inputs = ShardOf(std::move(inputs), options.shard);
  std::vector<std::string> shardPaths;  // the order a resumed shard's records are put in
  if (describesShard && options.resume)
    for (const InputFile& input : inputs) shardPaths.push_back(input.path);
  if (options.resume) {
    std::erase_if(inputs, [&](const InputFile& input) { return output.RecordedPaths().count(input.path) > 0; });
  }
  std::vector<std::string> markPaths;
  PlanMarkedPictures(options, inputs, markPaths);
  MemoryBudget budget(options.maxMemory > 0 ? options.maxMemory : DefaultMemoryBudget());

  const std::size_t count = inputs.size();
  unsigned jobs = options.jobs > 0 ? static_cast<unsigned>(options.jobs) : UsableCores();
  jobs = static_cast<unsigned>(std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(count, 1)));
  // Results wait to be written in input order; a job runs at most `window`
  // files ahead of the one written next, so that the waiting results (their
  // leaves, their temporary files) stay few however long one file takes.
  const std::size_t window = 4 * std::size_t{jobs};
  std::vector<std::optional<MeasureResult>> results(window);
  std::mutex mutex;
  std::condition_variable ready, room;
  std::atomic<std::size_t> next{0};
  std::size_t writing = 0;  // the file whose result is written next, under `mutex`
  bool stopped = false;     // after a failed write, under `mutex`

  // Reading bitmaps in place spares the kernel's copy, but each window moved
  // flushes the address translations of every core the jobs run on: it pays
  // off up to a few jobs.
  Options measuring = options;
  measuring.measure.readInPlace = jobs <= kMostJobsReadingInPlace;
  measuring.measure.decodeAhead = DecodesAhead(jobs);
  auto measure = [&](std::size_t i) {
    if (!inputs[i].error) return MeasureFile(measuring, inputs[i].path, markPaths[i], &budget);
    return Unmeasured(inputs[i].path, options.measure, inputs[i].error);
  };
  auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] { return stopped || i < writing + window; });
        if (stopped) return;
      }
      MeasureResult m = measure(i);
      std::lock_guard lock(mutex);
      results[i % window] = std::move(m);
      ready.notify_all();
    }
  };

  // With one job each file is measured here just before its result is
  // written, so the progress line moves as the files are measured; otherwise
  // `jobs` threads measure and this one writes the results in input order as
  // they are ready.
  std::vector<std::thread> workers;
  if (jobs > 1)
    for (unsigned j = 0; j < jobs; ++j) workers.emplace_back(work);

  // The error number of a failed write, kept before anything else can change errno.
  int writeErrno = 0;
  const auto write = [&](const std::string& text) {
    if (output.Write(text)) return true;
    writeErrno = errno;
    return false;
  };
  // One file's record, written in the pieces `writeWith` hands over, and
  // its lines counted for the companion.
  const auto writeRecord = [&](const std::function<bool(const TextWriter&)>& writeWith) {
    uint64_t lines = 0;
    const bool ok = writeWith([&](const std::string& piece) {
      lines += static_cast<uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
      return write(piece);
    });
    companion.CountRecord(lines);
    return ok;
  };
  bool written = true;
  SamplesTable samples(options.sampleSeparators);
  WholePerCentimetreNote perCentimetre;
  if (options.format == OutputFormat::kCsv) written = write(TableHeader(options));
  if (options.format == OutputFormat::kHistory) written = write(HistoryTitleLine());
  Progress progress(err, count);
  const bool outIsTerminal = options.output.empty() && ::isatty(::fileno(out));
  int row = 1;
  for (std::size_t i = 0; written && i < count; ++i) {
    MeasureResult m;
    if (jobs == 1) {
      m = measure(i);
    } else {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return results[i % window].has_value(); });
      m = std::move(*results[i % window]);
      results[i % window].reset();
      writing = i + 1;
      room.notify_all();
    }
    if (!m.Ok()) {
      failed = true;
      progress.Clear();
      Report(err, m.figures.path, m.problem.Text());
    }
    if (outIsTerminal) progress.Clear();
    if (m.Ok() && m.dpiWholePerCentimetre) perCentimetre.Add(m.figures.path, *m.dpi);
    if (options.format == OutputFormat::kJson)
      written = writeRecord([&](const TextWriter& piece) { return WriteJsonLine(m, options, piece); });
    else if (options.format == OutputFormat::kCsv)
      written = writeRecord([&](const TextWriter& piece) { return WriteTableRows(m, options, piece); });
    else if (options.format == OutputFormat::kSamples)
      samples.Add(m);
    else if (m.Ok())
      written = writeRecord([&](const TextWriter& piece) { return piece(HistoryLine(m, row++)); });
    progress.Show(i + 1);
  }
  {
    // After a failed write, no file is started.
    std::lock_guard lock(mutex);
    stopped = true;
    next = count;
  }
  room.notify_all();
  progress.Clear();
  for (std::thread& worker : workers) worker.join();
  if (written && options.format == OutputFormat::kSamples) written = write(samples.Text());
  perCentimetre.WriteTo(err);
  if (!written || !output.Finish()) {
    std::fprintf(err, "vrn-measure: cannot write the output: %s\n", std::strerror(written ? errno : writeErrno));
    return 1;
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
