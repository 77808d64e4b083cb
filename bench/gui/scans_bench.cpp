// The scans window against vrn-measure, and its preview, on the offscreen
// platform. Built with the project, run by hand:
//   build/<dir>/bench/gui/scans_bench
//
//   Folder/Command   vrn-measure --leaves FOLDER > /dev/null, 64 scans of
//                    1502 x 6000, default jobs (as many as cores)
//   Folder/Window    the same folder measured by the scans window's run, from
//                    its start to its last result (ratio_to_command: its
//                    median over the command's; the target is at most 1.1)
//   Preview/Switch   the scans window showing another 823 x 1169 scan: the
//                    picture decoded, marked and fitted (the target: 0.3 s)
//   Preview/Huge     the preview of a 30000 x 30000 bitmap decoded and marked,
//                    every sample leaf: held_mib is the reduced picture it
//                    holds (the target: at most 64 MiB), peak_rss_mib the
//                    process's peak resident memory after it
//   Leaves/Many      the scans window showing a 4000 x 4000 bitmap of a
//                    million specks, from ShowFile to its preview shown:
//                    gui_thread_ms the time ShowFile holds the GUI thread,
//                    longest_stall_ms the longest the GUI thread is away from
//                    its events until the preview is painted (the target: 0.2
//                    s, so that Stop and Esc answer), rss_mib the process's
//                    resident memory with the file shown, command_peak_mib
//                    vrn-measure --leaves's peak on the file

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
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
constexpr int kSpecksSide = 4000;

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

// A 4000 x 4000 bitmap with a speck every fourth pixel of every fourth row:
// a million leaves. Made when first asked for, so that the other
// benchmarks' peak memory does not hold its picture.
const std::string& Specks() {
  static const std::string path = [] {
    vrn::test::TestPicture picture(kSpecksSide, kSpecksSide, {240, 240, 240});
    for (int y = 0; y < kSpecksSide; ++y)
      for (int x = 0; x < kSpecksSide; ++x)
        picture.At(x, y) = x % 4 == 0 && y % 4 == 0 ? vrn::test::Rgb{30, 120, 30}
                                                    : vrn::test::Rgb{240, 240, static_cast<uint8_t>(240 + (x + y) % 3)};
    return vrn::test::WriteBitmap(Files().dir.File("specks.bmp"), picture).string();
  }();
  return path;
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
  vrn::run::Settings settings;
  settings.leaves = true;
  std::vector<double> seconds;
  for (auto _ : state) {
    vrn::ScanRun run(paths, settings);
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
    // With its leaf mask, as the window decodes a measured file, and marked:
    // the black picture one leaf, dropped.
    vrn::PreviewPicture preview =
        vrn::DecodePreview(huge, vrn::kPreviewBytes, std::nullopt, vrn::LeafClass{vrn::kChannelBlue, 128});
    if (!preview.problem.isEmpty()) state.SkipWithError(preview.problem.toStdString().c_str());
    vrn::PaintLabelMarks(preview, {}, std::nullopt, vrn::PassRegion{0, 0, kHugeSide - 1, kHugeSide - 1});
    state.SetIterationTime(Seconds(start));
    state.counters["held_mib"] =
        static_cast<double>(preview.image.sizeInBytes() + preview.leafMask.size() * sizeof(uint64_t)) / (1 << 20);
    state.counters["step"] = preview.step;
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

double ResidentMib() {
  long pages = 0, resident = 0;
  if (std::FILE* in = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(in, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(in);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void BM_LeavesMany(benchmark::State& state) {
  NoDialogs platform;
  vrn::ScansWindow window(platform, {QString::fromStdString(Specks())});
  window.resize(1200, 800);
  window.show();
  QSignalSpy finished(&window, &vrn::ScansWindow::RunFinished);
  QSignalSpy firstShown(&window, &vrn::ScansWindow::PreviewShown);
  while (finished.isEmpty()) finished.wait(120000);
  while (firstShown.isEmpty()) firstShown.wait(120000);
  // A tick every 10 ms: the longest gap between two is the longest the GUI
  // thread keeps away from its events.
  QElapsedTimer clock;
  qint64 lastTick = 0, longestStall = 0;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    longestStall = std::max(longestStall, clock.elapsed() - lastTick);
    lastTick = clock.elapsed();
  });
  double guiThread = 0;
  for (auto _ : state) {
    QSignalSpy shown(&window, &vrn::ScansWindow::PreviewShown);
    clock.start();
    lastTick = 0;
    longestStall = 0;
    ticks.start(10);
    const auto start = std::chrono::steady_clock::now();
    window.ShowFile(0);
    guiThread = Seconds(start);
    longestStall = std::max<qint64>(longestStall, std::llround(guiThread * 1000));
    if (!shown.wait(120000)) state.SkipWithError("no preview");
    QCoreApplication::processEvents();  // painted, its numbers placed
    longestStall = std::max(longestStall, clock.elapsed() - lastTick);
    ticks.stop();
    state.SetIterationTime(Seconds(start));
  }
  state.counters["leaves"] = window.Leaves().rowCount();
  state.counters["gui_thread_ms"] = guiThread * 1000;
  state.counters["longest_stall_ms"] = static_cast<double>(longestStall);
  state.counters["rss_mib"] = ResidentMib();
  state.counters["command_peak_mib"] =
      static_cast<double>(vrn::bench::PeakKib({VRN_MEASURE_PATH, "--leaves", Specks()}, Files().dir.File("peak"))) /
      1024;
}

}  // namespace

BENCHMARK(BM_FolderCommand)->Name("Folder/Command")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderWindow)->Name("Folder/Window")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewSwitch)->Name("Preview/Switch")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewHuge)->Name("Preview/Huge")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeavesMany)->Name("Leaves/Many")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
