#include "gui/scans/scan_run.h"

#include <QThread>

#include <algorithm>

#include "cli/usable_cores.h"
#include "engine/measure/opened_picture.h"

namespace vrn {

struct ScanRun::Outcome {
  MeasureResult result;
  std::optional<double> statedDpi;
};

std::optional<double> StatedDpi(const std::string& path) {
  try {
    OpenedPicture picture;
    if (OpenPicture(path, picture)) return std::nullopt;
    double dpi = 0;
    bool wholePerCentimetre = false;
    const bool stated = !FileDpi(picture, dpi, wholePerCentimetre);
    picture.Close();
    if (stated) return dpi;
  } catch (...) {
    // A file that cannot be read states nothing; its measurement says why.
  }
  return std::nullopt;
}

ScanRun::ScanRun(std::vector<std::string> paths, const MeasureRequest& request, QObject* parent)
    : QObject(parent), request_(request) {
  for (std::string& path : paths) files_.push_back({std::move(path), std::nullopt, std::nullopt});
  const int threads = QThread::idealThreadCount();
  pool_.setMaxThreadCount(threads);
  // As in the batch command: with cores to spare, TIFF, PNG and JPEG rows are
  // decoded ahead of the passes.
  request_.decodeAhead = cli::DecodesAhead(static_cast<unsigned>(std::min<std::size_t>(files_.size(), threads)));
}

ScanRun::~ScanRun() {
  Stop();
  pool_.waitForDone();
}

void ScanRun::Start() {
  started_ = true;
  if (files_.empty()) {
    emit Finished();
    return;
  }
  for (int index = 0; index < static_cast<int>(files_.size()); ++index) {
    pool_.start([this, index, path = files_[index].path] {
      std::shared_ptr<Outcome> outcome;
      if (!stopping_)
        outcome = std::make_shared<Outcome>(Outcome{MeasurePicture(path, request_, nullptr, &budget_), StatedDpi(path)});
      // Queued to the GUI thread, which alone touches the files; the run
      // waits for its pool before it goes.
      QMetaObject::invokeMethod(this, [this, index, outcome] { Take(index, outcome); }, Qt::QueuedConnection);
    });
  }
}

void ScanRun::Stop() {
  if (stopped_ || !Running()) return;
  stopping_ = true;  // files not begun are skipped
  stopped_ = true;
}

void ScanRun::Take(int index, const std::shared_ptr<Outcome>& outcome) {
  ++answered_;
  if (outcome) {
    ScannedFile& file = files_[index];
    file.result = std::move(outcome->result);
    file.statedDpi = outcome->statedDpi;
    ++done_;
    emit FileMeasured(index);
  }
  if (answered_ == static_cast<int>(files_.size())) emit Finished();
}

}  // namespace vrn
