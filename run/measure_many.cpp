#include "run/measure_many.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "engine/base/memory_budget.h"
#include "run/measure_file.h"
#include "run/picture_names.h"
#include "run/samples.h"
#include "run/usable_cores.h"

namespace vrn::run {

namespace fs = std::filesystem;

namespace {

// Reading bitmaps in place spares the kernel's copy, but each window moved
// flushes the address translations of every core the jobs run on: it pays
// off for one job only (at two jobs it was as slow as the copy, at four
// 1.2 to 1.8 times as slow).
constexpr unsigned kMostJobsReadingInPlace = 1;

// Marked pictures go to the mark folder under the input's file name (with
// .png for a picture that is not a bitmap); a name used twice, an output
// that is one of the inputs or any file already there refuses the file.
std::vector<std::string> PlanMarkedPictures(const Settings& settings, std::vector<Input>& inputs) {
  std::vector<std::string> markPaths(inputs.size());
  if (settings.mark == MarkMode::kNone) return markPaths;
  const InputIdentities inputIds(inputs);
  std::map<std::string, std::size_t> firstUse;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string name = MarkedPictureName(inputs[i].path);
    markPaths[i] = (fs::path(settings.markFolder) / name).string();
    if (inputs[i].problem) continue;
    if (name.empty() || name == "." || name == "..") {
      inputs[i].problem = {Reason::kMarkFailed, "no file name for the marked picture"};
      continue;
    }
    const auto [earlier, fresh] = firstUse.emplace(name, i);
    if (!fresh) {
      inputs[i].problem = {Reason::kMarkFailed,
                           "the marked picture's name is already taken by " + inputs[earlier->second].path};
      continue;
    }
    struct stat there {};
    if (inputIds.Holds(markPaths[i]))
      inputs[i].problem = {Reason::kMarkFailed,
                           "the marked picture " + markPaths[i] + " would overwrite an input file"};
    else if (::lstat(markPaths[i].c_str(), &there) == 0)
      inputs[i].problem = {Reason::kMarkFailed, ExistingMarkText(markPaths[i])};
  }
  return markPaths;
}

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

}  // namespace

JobPlan PlanJobs(const Settings& settings, std::size_t files) {
  JobPlan plan;
  const unsigned jobs = settings.jobs > 0 ? static_cast<unsigned>(settings.jobs) : UsableCores();
  plan.jobs = static_cast<unsigned>(std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(files, 1)));
  plan.readInPlace = plan.jobs <= kMostJobsReadingInPlace;
  plan.decodeAhead = DecodesAhead(plan.jobs);
  return plan;
}

FileResult ResultOf(MeasureResult measured, const Settings& settings) {
  FileResult result{std::move(measured), {}, {}};
  if (settings.HasSamples()) result.sample = SampleOf(result.Path(), settings.sampleSeparators);
  return result;
}

FileResult MeasureOne(const std::string& path, const Settings& settings) {
  MeasureRequest request = settings.Request();
  request.mark = MarkMode::kNone;
  request.readInPlace = true;
  MemoryBudget budget(settings.BudgetBytes());
  return ResultOf(MeasurePicture(path, request, nullptr, &budget), settings);
}

bool MeasureMany(const std::vector<Input>& given, const Settings& settings, const ResultSink& sink,
                 const std::atomic<bool>* stop, const ResultRenderer& render) {
  std::vector<Input> inputs = given;
  const std::vector<std::string> markPaths = PlanMarkedPictures(settings, inputs);
  const std::size_t count = inputs.size();
  const JobPlan plan = PlanJobs(settings, count);
  MeasureRequest request = settings.Request();
  request.readInPlace = plan.readInPlace;
  request.decodeAhead = plan.decodeAhead;
  MemoryBudget budget(settings.BudgetBytes());
  const auto measure = [&](std::size_t i) {
    FileResult result =
        inputs[i].problem ? ResultOf(Unmeasured(inputs[i].path, request, inputs[i].problem), settings)
                          : ResultOf(MeasureFile(request, inputs[i].path, markPaths[i], &budget), settings);
    if (render) render(result);
    return result;
  };

  if (plan.jobs == 1) {
    for (std::size_t i = 0; i < count && !Stopped(stop); ++i)
      if (!sink(i, measure(i))) return false;
    return true;
  }

  // Results wait to be handed on in input order; a job runs at most
  // `window` files ahead of the one handed on next.
  const std::size_t window = 4 * std::size_t{plan.jobs};
  std::vector<std::optional<FileResult>> results(window);
  std::mutex mutex;
  std::condition_variable ready, room;
  std::size_t next = 0;     // the file begun next, under `mutex`
  std::size_t handing = 0;  // the file handed on next, under `mutex`
  bool awaited = false;     // the calling thread waits for file `handing`, under `mutex`
  bool ended = false;       // no file begins, under `mutex`
  const auto work = [&] {
    while (true) {
      std::size_t i;
      {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] { return ended || Stopped(stop) || next >= count || next < handing + window; });
        if (ended || Stopped(stop) || next >= count) {
          ready.notify_one();
          return;
        }
        i = next++;
      }
      FileResult result = measure(i);
      std::lock_guard lock(mutex);
      results[i % window] = std::move(result);
      // Only the calling thread waits for results, and for the next one only.
      if (awaited && i == handing) ready.notify_one();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < plan.jobs; ++j) workers.emplace_back(work);

  // The calling thread takes every result that is ready at once, so that a
  // run of small files costs it one lock and one wake-up a batch.
  bool accepted = true;
  std::vector<FileResult> batch;
  for (std::size_t i = 0; i < count && accepted;) {
    {
      std::unique_lock lock(mutex);
      // A stop leaves the files not begun unmeasured: the wait ends at the
      // first of them.
      awaited = true;
      ready.wait(lock, [&] { return results[i % window].has_value() || (i >= next && (Stopped(stop) || ended)); });
      awaited = false;
      for (std::size_t j = i; j < count && results[j % window]; ++j) {
        batch.push_back(std::move(*results[j % window]));
        results[j % window].reset();
      }
      handing = i + batch.size();
    }
    if (batch.empty()) break;
    // Each result handed on makes room for one file to begin.
    if (batch.size() == 1)
      room.notify_one();
    else
      room.notify_all();
    for (FileResult& result : batch)
      if (accepted) accepted = sink(i++, std::move(result));
    batch.clear();
  }
  {
    std::lock_guard lock(mutex);
    ended = true;
  }
  room.notify_all();
  for (std::thread& worker : workers) worker.join();
  return accepted;
}

}  // namespace vrn::run
