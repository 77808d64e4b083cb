#pragma once
// One run of the scans window: its files measured on a pool of threads, as
// many as the machine has cores, each result handed to the GUI thread as
// its file ends.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/memory_budget.h"
#include "engine/measure/measure.h"

namespace vrn {

struct ScannedFile {
  std::string path;
  std::optional<MeasureResult> result;  // none until measured
  std::optional<double> statedDpi;         // the resolution the file states, if any
};

class ScanRun : public QObject {
  Q_OBJECT
 public:
  // The run of `paths` with `request`; nothing is measured before Start.
  ScanRun(std::vector<std::string> paths, const MeasureRequest& request, QObject* parent = nullptr);
  // Stops the run and waits for the files being measured.
  ~ScanRun() override;

  void Start();
  // No file begins after this; the ones being measured end as they would.
  void Stop();

  const MeasureRequest& Request() const { return request_; }
  const std::vector<ScannedFile>& Files() const { return files_; }
  int DoneCount() const { return done_; }
  // Started, with files still to answer (measured, or skipped once stopped).
  bool Running() const { return started_ && answered_ < static_cast<int>(files_.size()); }
  bool Stopped() const { return stopped_; }

 signals:
  // File `index` has its result.
  void FileMeasured(int index);
  // Every file measured, or the run stopped and its last file ended.
  void Finished();

 private:
  struct Outcome;
  // A file's answer: its outcome, or none when the run stopped before it began.
  void Take(int index, const std::shared_ptr<Outcome>& outcome);

  MeasureRequest request_;
  std::vector<ScannedFile> files_;
  // The kept leaves of the files being measured, held within a quarter of
  // the physical memory as vrn-measure holds them, beyond it in temporary files.
  MemoryBudget budget_{DefaultMemoryBudget()};
  QThreadPool pool_;
  std::atomic<bool> stopping_ = false;  // read by the pool's threads
  bool started_ = false;
  bool stopped_ = false;
  int done_ = 0;      // files measured
  int answered_ = 0;  // files measured or skipped
};

// The resolution the picture at `path` states, or none when it states none
// or cannot be opened.
std::optional<double> StatedDpi(const std::string& path);

}  // namespace vrn
