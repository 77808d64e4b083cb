/*
 * Measures a list of files on a background thread and brings each result back to the thread this
 * object lives in. The pool's callback queues every result to Take, which stores, counts and
 * announces it; the end is queued after MeasureMany returns, behind the results.
 */
#include "gui/scans/scan_run.h"

#include <memory>

#include "run/measure_many.h"

namespace vrn {

ScanRun::ScanRun(std::vector<std::string> paths, const run::Settings& settings, Keep keep, QObject* parent)
    : QObject(parent), settings_(settings), keep_(keep) {
  for (std::string& path : paths) files_.push_back({std::move(path), std::nullopt});
}

ScanRun::~ScanRun() {
  // Set before the join, so that the wait covers no files not yet begun; a run never started has
  // no thread to join.
  stop_ = true;
  if (pool_.joinable()) pool_.join();
}

void ScanRun::Start() {
  started_ = true;
  std::vector<run::Input> inputs;
  // Paths are copied, so the pool never reads files_ while Take changes it.
  for (const ScannedFile& file : files_) inputs.push_back({file.path, {}});
  pool_ = std::thread([this, inputs = std::move(inputs)] {
    // Results are queued to the GUI thread, which alone touches the files;
    // events still queued when the run goes are dropped with it.
    run::MeasureMany(
        inputs, settings_,
        [this](std::size_t index, run::FileResult&& result) {
          if (keep_ == Keep::kAllButLeaves) result.measured.leaves = KeptLeafList();
          auto taken = std::make_shared<run::FileResult>(std::move(result));
          QMetaObject::invokeMethod(this, [this, index, taken] { Take(index, std::move(*taken)); },
                                    Qt::QueuedConnection);
          return true;
        },
        &stop_);
    QMetaObject::invokeMethod(
        this,
        [this] {
          ended_ = true;
          emit Finished();
        },
        Qt::QueuedConnection);
  });
}

void ScanRun::Stop() {
  if (stopped_ || !Running()) return;
  stop_ = true;
  stopped_ = true;
}

void ScanRun::Take(std::size_t index, run::FileResult&& result) {
  files_[index].result = std::move(result);
  ++done_;
  emit FileMeasured(static_cast<int>(index));
}

}  // namespace vrn
