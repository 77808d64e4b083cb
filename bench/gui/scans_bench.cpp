// The scans window against vrn-measure, and its preview, on the offscreen
// platform. Built with the project, run by hand:
//   build/<dir>/bench/gui/scans_bench
//
//   Folder/Command   vrn-measure --leaves FOLDER > /dev/null, 64 scans of
//                    1502 x 6000, default jobs (as many as cores)
//   Folder/Window    the same folder measured by the scans window's run, from
//                    its start to its last result (ratio_to_command: its
//                    median over the command's; the target is at most 1.2)
//   Preview/Switch   the scans window showing another 823 x 1169 scan: the
//                    picture decoded, marked and fitted (the target: 0.3 s)
//   Preview/Huge     the preview of a 30000 x 30000 bitmap decoded (its marks,
//                    which would need 107 MiB, refused): held_mib is the reduced
//                    picture it holds (the target: at most 64 MiB), peak_rss_mib
//                    the process's peak resident memory after it

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSignalSpy>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "../cli/spawned_run.h"
#include "gui/scans/scan_preview.h"
#include "gui/scans/scan_run.h"
#include "gui/scans/scans_window.h"
#include "gui/platform/platform.h"
#include "tests/support/bitmap_fixture.h"

namespace {

namespace fs = std::filesystem;
using vrn::bench::Median;
using vrn::bench::Spawn;

constexpr int kFolderFiles = 64;
constexpr int kHugeSide = 30000;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Fixture {
  vrn::test::TempDir dir;
  std::string folder, scans, huge;
  Fixture() {
    folder = dir.File("folder");
    fs::create_directory(folder);
    const std::vector<uint8_t> scan = vrn::test::EncodeBitmap(vrn::test::LeafScene(1502, 6000));
    for (int i = 0; i < kFolderFiles; ++i)
      vrn::test::WriteBytes(fs::path(folder) / ("scan" + std::to_string(100 + i) + ".bmp"), scan);
    scans = dir.File("scans");
    fs::create_directory(scans);
    for (int i = 0; i < 2; ++i)
      vrn::test::WriteBitmap(fs::path(scans) / ("a" + std::to_string(i) + ".bmp"), vrn::test::LeafScene(823, 1169, i));
    // A 30000 x 30000 bitmap whose rows are a hole in the file: black, and
    // no disk space taken.
    huge = dir.File("huge.bmp");
    std::vector<uint8_t> header = vrn::test::EncodeBitmap(vrn::test::TestPicture(1, 1));
    header.resize(54);
    const uint64_t rowBytes = 3 * kHugeSide;  // a multiple of 4
    vrn::test::PutLe(header, 18, kHugeSide, 4);
    vrn::test::PutLe(header, 22, kHugeSide, 4);
    vrn::test::PutLe(header, 2, 54 + rowBytes * kHugeSide, 4);
    vrn::test::PutLe(header, 34, rowBytes * kHugeSide, 4);
    vrn::test::WriteBytes(huge, header);
    fs::resize_file(huge, 54 + rowBytes * kHugeSide);
  }
};

Fixture& Files() {
  static Fixture fixture;
  return fixture;
}

std::vector<double> commandSeconds;

void BM_FolderCommand(benchmark::State& state) {
  for (auto _ : state) {
    const auto run = Spawn({VRN_MEASURE_PATH, "--leaves", Files().folder});
    if (run.status != 0) state.SkipWithError("vrn-measure failed");
    commandSeconds.push_back(run.seconds);
    state.SetIterationTime(run.seconds);
  }
}

void BM_FolderWindow(benchmark::State& state) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(Files().folder)) paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  vrn::MeasureRequest request;
  request.leaves = true;
  std::vector<double> seconds;
  for (auto _ : state) {
    vrn::ScanRun run(paths, request);
    QSignalSpy finished(&run, &vrn::ScanRun::Finished);
    const auto start = std::chrono::steady_clock::now();
    run.Start();
    while (finished.isEmpty()) finished.wait(60000);
    seconds.push_back(Seconds(start));
    state.SetIterationTime(seconds.back());
  }
  if (!commandSeconds.empty()) state.counters["ratio_to_command"] = Median(seconds) / Median(commandSeconds);
}

class NoDialogs final : public vrn::Platform {
 public:
  std::optional<QString> OpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
  std::optional<QString> SaveFileName(QWidget*, const QString&, const QString&) override { return {}; }
  QStringList OpenFileNames(QWidget*, const QString&, const QString&) override { return {}; }
  std::optional<QString> ExistingFolder(QWidget*, const QString&) override { return {}; }
  void ShowMessage(QWidget*, const QString&, const QString&) override {}
  bool AskOkCancel(QWidget*, const QString&, const QString&) override { return false; }
  void ShowError(QWidget*, const QString&) override {}
};

void BM_PreviewSwitch(benchmark::State& state) {
  NoDialogs platform;
  vrn::ScansWindow window(platform, {QString::fromStdString(Files().scans)});
  window.resize(1200, 800);
  window.show();
  QSignalSpy finished(&window, &vrn::ScansWindow::RunFinished);
  if (window.Run()->Running()) finished.wait(60000);
  int index = 0;
  for (auto _ : state) {
    index = 1 - index;
    QSignalSpy shown(&window, &vrn::ScansWindow::PreviewShown);
    const auto start = std::chrono::steady_clock::now();
    window.ShowFile(index);
    if (!shown.wait(10000)) state.SkipWithError("no preview");
    QCoreApplication::processEvents();  // painted
    state.SetIterationTime(Seconds(start));
  }
}

void BM_PreviewHuge(benchmark::State& state) {
  const std::string huge = Files().huge;  // written before the clock starts
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // With its leaf mask, as the window decodes a measured file.
    vrn::PreviewPicture preview =
        vrn::DecodePreview(huge, vrn::kPreviewBytes, std::nullopt, vrn::LeafClass{vrn::kChannelBlue, 128});
    if (!preview.problem.isEmpty()) state.SkipWithError(preview.problem.toStdString().c_str());
    // Its marks would take the engine more than the preview's memory: refused before any pass.
    vrn::PaintLabelMarks(preview, huge, vrn::MeasureRequest{});
    state.SetIterationTime(Seconds(start));
    if (preview.problem.isEmpty()) state.SkipWithError("the huge picture was marked");
    state.counters["held_mib"] =
        static_cast<double>(preview.image.sizeInBytes() + preview.leafMask.size() * sizeof(uint64_t)) / (1 << 20);
    state.counters["step"] = preview.step;
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

}  // namespace

BENCHMARK(BM_FolderCommand)->Name("Folder/Command")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderWindow)->Name("Folder/Window")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewSwitch)->Name("Preview/Switch")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewHuge)->Name("Preview/Huge")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
