#pragma once
// The one job pool of every caller that measures many pictures: the command,
// the scans window and Python's measure_many.

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "run/file_result.h"
#include "run/inputs.h"
#include "run/settings.h"

namespace vrn::run {

// How a pool of `jobs` measures: bitmaps read in place through a mapped
// window by one job, another format's rows decoded ahead where a core is
// idle for each job.
struct JobPlan {
  unsigned jobs = 1;
  bool readInPlace = false;
  bool decodeAhead = false;
};

// The plan for `files` files with these settings: `settings.jobs`, or one a
// usable core, never more than the files.
JobPlan PlanJobs(const Settings& settings, std::size_t files);

// Where each file's result goes, in input order; false stops the run (no
// file begins after it).
using ResultSink = std::function<bool(std::size_t index, FileResult&& result)>;

// What the job that measured a file makes of its result before it waits to
// be handed on (its record's text, say), so that the calling thread does
// little more than write it.
using ResultRenderer = std::function<void(FileResult& result)>;

// Measures `inputs` with checked `settings`, their kept leaves and marks held
// within one budget of settings.BudgetBytes(), and hands each result to
// `sink` on the calling thread in input order as soon as it and every one
// before it are done. A job runs at most a few files ahead of the result
// handed on next, so the waiting results stay few however long one file
// takes. With one job every file is measured on the calling thread. With a
// mark mode each marked picture goes into settings.markFolder under the
// input's name (MarkedPictureName); a name used twice, an output that is one
// of the inputs or a file already there refuses that file. No file begins
// once `stop` is set or the sink refused a result. Returns false when the
// sink refused one. `render`, when given, runs on each result in the job
// that measured it, before the sink gets it.
bool MeasureMany(const std::vector<Input>& inputs, const Settings& settings, const ResultSink& sink,
                 const std::atomic<bool>* stop = nullptr, const ResultRenderer& render = {});

// One file measured alone, as MeasureMany would measure it, without marks.
FileResult MeasureOne(const std::string& path, const Settings& settings);

// The result of `measured` with its sample, for these settings.
FileResult ResultOf(MeasureResult measured, const Settings& settings);

}  // namespace vrn::run
