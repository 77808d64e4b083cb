#pragma once
// One run of the scans window: its files measured by the run library's job
// pool on a thread of the run's own, each result handed to the GUI thread
// as its file ends.

#include <QObject>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run/file_result.h"
#include "run/settings.h"

namespace vrn {

struct ScannedFile {
  std::string path;
  std::optional<run::FileResult> result;  // none until measured
};

class ScanRun : public QObject {
  Q_OBJECT
 public:
  // What the run keeps of each result: all of it, or all but its kept
  // leaves (a run whose outcome is its marked pictures).
  enum class Keep { kEverything, kAllButLeaves };

  // The run of `paths` with checked `settings`; nothing is measured before Start.
  ScanRun(std::vector<std::string> paths, const run::Settings& settings, Keep keep = Keep::kEverything,
          QObject* parent = nullptr);
  // Stops the run and waits for the files being measured.
  ~ScanRun() override;

  void Start();
  // No file begins after this; the ones being measured end as they would.
  void Stop();

  const run::Settings& Settings() const { return settings_; }
  const std::vector<ScannedFile>& Files() const { return files_; }
  int DoneCount() const { return done_; }
  // Started, and the pool not yet done.
  bool Running() const { return started_ && !ended_; }
  bool Stopped() const { return stopped_; }

 signals:
  // File `index` has its result.
  void FileMeasured(int index);
  // Every file measured, or the run stopped and its last file ended.
  void Finished();

 private:
  void Take(std::size_t index, run::FileResult&& result);

  const run::Settings settings_;
  const Keep keep_;
  std::vector<ScannedFile> files_;
  std::thread pool_;               // runs run::MeasureMany
  std::atomic<bool> stop_ = false;  // read by the pool
  bool started_ = false;
  bool ended_ = false;
  bool stopped_ = false;
  int done_ = 0;
};

}  // namespace vrn
