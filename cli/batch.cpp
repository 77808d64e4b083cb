#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "cli/measure_file.h"
#include "cli/measure_output.h"
#include "engine/file_names.h"

namespace vrn::cli {

namespace fs = std::filesystem;

namespace {

void Report(std::FILE* err, const std::string& path, const std::string& reason) {
  std::fprintf(err, "vrn-measure: %s: %s\n", path.c_str(), reason.c_str());
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Marked pictures go to DIR under the input's file name; a name used twice,
// or an output that is one of the inputs, refuses the file.
void PlanMarkedPictures(const Options& options, std::vector<InputFile>& inputs, std::vector<std::string>& markPaths) {
  markPaths.assign(inputs.size(), std::string());
  if (options.mark == MarkMode::kNone) return;
  std::set<std::pair<dev_t, ino_t>> inputIds;
  for (const InputFile& input : inputs) {
    struct stat info {};
    if (::stat(input.path.c_str(), &info) == 0) inputIds.insert({info.st_dev, info.st_ino});
  }
  std::map<std::string, std::size_t> firstUse;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string name = FileNamePart(inputs[i].path);
    markPaths[i] = (fs::path(options.outDir) / name).string();
    if (!inputs[i].error.empty()) continue;
    if (name.empty() || name == "." || name == "..") {
      inputs[i].error = "no file name for the marked picture";
      continue;
    }
    const auto [earlier, fresh] = firstUse.emplace(name, i);
    if (!fresh) {
      inputs[i].error = "the marked picture's name is already taken by " + inputs[earlier->second].path;
      continue;
    }
    struct stat info {};
    if (::stat(markPaths[i].c_str(), &info) == 0 && inputIds.count({info.st_dev, info.st_ino}))
      inputs[i].error = "the marked picture " + markPaths[i] + " would overwrite an input file";
  }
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
      inputs.push_back({path, std::string()});
      continue;
    }
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(path, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      const std::string name = entries->path().filename().string();
      if (ToUpperAscii(ExtensionOf(name)) != ".BMP") continue;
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
      Report(err, path, "no .bmp files in this folder");
      failed = true;
      continue;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) inputs.push_back({(fs::path(path) / name).string(), std::string()});
  }
  return inputs;
}

int RunBatch(const Options& options, std::FILE* out, std::FILE* err) {
  bool failed = false;
  std::vector<InputFile> inputs = CollectInputs(options.paths, err, failed);
  std::vector<std::string> markPaths;
  PlanMarkedPictures(options, inputs, markPaths);

  const std::size_t count = inputs.size();
  std::vector<std::optional<Measurement>> results(count);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};

  auto measure = [&](std::size_t i) {
    if (inputs[i].error.empty()) return MeasureFile(options, inputs[i].path, markPaths[i]);
    Measurement m = StartMeasurement(options, inputs[i].path);
    m.error = inputs[i].error;
    return m;
  };
  auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      Measurement m = measure(i);
      std::lock_guard lock(mutex);
      results[i] = std::move(m);
      ready.notify_all();
    }
  };

  unsigned jobs = options.jobs > 0 ? static_cast<unsigned>(options.jobs) : std::thread::hardware_concurrency();
  jobs = static_cast<unsigned>(std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(count, 1)));
  // With one job each file is measured here just before its result is
  // written, so the progress line moves as the files are measured; otherwise
  // `jobs` threads measure and this one writes the results in input order as
  // they are ready.
  std::vector<std::thread> workers;
  if (jobs > 1)
    for (unsigned j = 0; j < jobs; ++j) workers.emplace_back(work);

  if (options.format == OutputFormat::kCsv) std::fputs(CsvTitleLine().c_str(), out);
  Progress progress(err, count);
  const bool outIsTerminal = ::isatty(::fileno(out));
  int row = 1;
  for (std::size_t i = 0; i < count; ++i) {
    Measurement m;
    if (jobs == 1) {
      m = measure(i);
    } else {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return results[i].has_value(); });
      m = std::move(*results[i]);
      results[i].reset();
    }
    if (!m.ok) {
      failed = true;
      progress.Clear();
      Report(err, m.path, m.error);
    }
    if (outIsTerminal) progress.Clear();
    if (options.format == OutputFormat::kJson)
      std::fputs(JsonLine(m, options).c_str(), out);
    else if (m.ok)
      std::fputs(CsvLine(m, row++).c_str(), out);
    progress.Show(i + 1);
  }
  progress.Clear();
  for (std::thread& worker : workers) worker.join();
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "vrn-measure: cannot write the output: %s\n", std::strerror(errno));
    return 1;
  }
  return failed ? 1 : 0;
}

int RunCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Options options;
  try {
    options = ParseArguments(args);
  } catch (const UsageError& error) {
    std::fprintf(err, "vrn-measure: %s\nTry 'vrn-measure --help'.\n", error.what());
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
  if (options.mark != MarkMode::kNone) {
    std::error_code error;
    fs::create_directories(options.outDir, error);
    if (error || !IsFolder(options.outDir)) {
      std::fprintf(err, "vrn-measure: %s: cannot create the output folder: %s\n", options.outDir.c_str(),
                   error ? error.message().c_str() : "not a folder");
      return 2;
    }
  }
  return RunBatch(options, out, err);
}

}  // namespace vrn::cli
