// vrn-measure end to end: every timed run spawns the process and waits for
// it; the child's peak resident memory comes from wait4's rusage.
//
//   OneScan/Cat        cat FILE > /dev/null, the reference for one scan
//   OneScan/Read       the same read inside this process, without a spawn
//   OneScan/Measure    vrn-measure FILE > /dev/null (ratio_to_cat: its median over cat's)
//   TallScan/Measure   a scan four times as tall: peak memory stays the same
//   Batch/jobs:N       32 scans, --jobs N (speedup: jobs 1 median over this one's)
//   OneScan/Leaves     vrn-measure --leaves FILE (ratio_to_measure: its median over
//                      the plain measurement's)
//   Batch16/Leaves     16 scans, --jobs 1 --leaves: the figure to hold against
//                      other programs measuring the same leaves
//   Batch16/Lesions    the same with --lesions, whose green leaves have no
//                      lesion pixel (ratio_to_leaves: its median over Leaves')
//   Batch16/LesionsEverywhere
//                      with --lesion-below 0.467, the leaves' own (G - R) /
//                      (G + R) give or take their noise: half their pixels
//                      lesion pixels, in spots of every shape, the most work
//                      the spots can take (ratio_to_leaves)
//   Wide10000/Leaves   --leaves on 10,000 discs of radius 15 in one picture: the
//                      shape keys' corner hulls at their busiest (us_per_leaf)
//   Mark/Measure       8 scans of 12000 x 12000, default jobs, no --mark
//   Mark/Copy          cp of the same 8 files into a folder
//   Mark/Marked        the same run with --mark fill: ratio_to_measure_and_copy
//                      is its median over the sum of the two above, peak_rss_kib
//                      its peak memory (the target: under 64 MiB, any job count)
//   FilesFrom/10000    10,000 small scans named by --files-from: us_per_file and
//                      peak_rss_kib
//   PeakMemory/...     the child's peak resident memory in KiB, measured by
//                      /usr/bin/time -f %M, whose own small process forks the
//                      command (a child exec'd straight from this large process
//                      would inherit this process's peak in ru_maxrss)

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "spawned_run.h"
#include "tests/support/bitmap_fixture.h"

namespace {

namespace fs = std::filesystem;
using vrn::bench::Median;
using vrn::bench::Run;
using vrn::bench::Spawn;

constexpr int kWidth = 1502;
constexpr int kHeight = 6000;
constexpr int kBatchFiles = 32;
constexpr int kLeafBatchFiles = 16;
// A wide picture with many leaves: 500 x 20 discs.
constexpr int kWideWidth = 30000;
constexpr int kWideHeight = 1000;
constexpr int kWideLeaves = (kWideWidth / 60) * (kWideHeight / 50);
constexpr int kMarkSide = 12000;
constexpr int kMarkFiles = 8;
constexpr int kListedFiles = 10000;

struct Fixture {
  vrn::test::TempDir dir;
  std::string scan;
  std::string tall;
  std::string batch;
  std::string leafBatch;
  std::string wide;
};

// 30000 x 1000 paper with 10,000 leaf discs of radius 15 on a 60 x 50 grid,
// each pixel a little off its colour, written row by row.
std::vector<uint8_t> WideManyLeaves() {
  std::vector<uint8_t> bytes = vrn::test::EncodeBitmap(vrn::test::TestPicture(1, 1));
  bytes.resize(54);
  vrn::test::PutLe(bytes, 18, kWideWidth, 4);
  vrn::test::PutLe(bytes, 22, kWideHeight, 4);
  const std::size_t rowBytes = 3 * kWideWidth;  // a multiple of 4
  vrn::test::PutLe(bytes, 2, 54 + rowBytes * kWideHeight, 4);
  vrn::test::PutLe(bytes, 34, rowBytes * kWideHeight, 4);
  bytes.reserve(54 + rowBytes * kWideHeight);
  for (int stored = 0; stored < kWideHeight; ++stored) {
    const int dy = (kWideHeight - 1 - stored) % 50 - 25;
    for (int x = 0; x < kWideWidth; ++x) {
      const int dx = x % 60 - 30;
      const int noise = (x * 7 + stored * 13) % 9 - 4;
      const uint8_t base[3] = {35, 110, 40}, paper[3] = {238, 242, 240};
      const uint8_t* colour = dx * dx + dy * dy <= 15 * 15 ? base : paper;
      for (int b = 0; b < 3; ++b) bytes.push_back(static_cast<uint8_t>(colour[b] + noise));
    }
  }
  return bytes;
}

Fixture& Files() {
  static std::unique_ptr<Fixture> fixture = [] {
    auto f = std::make_unique<Fixture>();
    const std::vector<uint8_t> bytes = vrn::test::EncodeBitmap(vrn::test::LeafScene(kWidth, kHeight, 3));
    f->scan = f->dir.File("scan.bmp");
    vrn::test::WriteBytes(f->scan, bytes);
    // Four times the rows: the same pixel rows repeated under a taller header.
    std::vector<uint8_t> tall(bytes.begin(), bytes.begin() + 54);
    vrn::test::PutLe(tall, 22, 4 * kHeight, 4);
    for (int i = 0; i < 4; ++i) tall.insert(tall.end(), bytes.begin() + 54, bytes.end());
    f->tall = f->dir.File("tall.bmp");
    vrn::test::WriteBytes(f->tall, tall);
    f->batch = f->dir.File("batch");
    fs::create_directories(f->batch);
    for (int i = 0; i < kBatchFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "scan%02d.bmp", i);
      vrn::test::WriteBytes(fs::path(f->batch) / name, bytes);
    }
    f->leafBatch = f->dir.File("leaf-batch");
    fs::create_directories(f->leafBatch);
    for (int i = 0; i < kLeafBatchFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "scan%02d.bmp", i);
      vrn::test::WriteBytes(fs::path(f->leafBatch) / name, bytes);
    }
    f->wide = f->dir.File("wide.bmp");
    vrn::test::WriteBytes(f->wide, WideManyLeaves());
    return f;
  }();
  // Forget this process's peak from building the fixtures (see PeakMemory).
  static const bool cleared = [] {
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", refs);
      std::fclose(refs);
    }
    return true;
  }();
  (void)cleared;
  return *fixture;
}

// Median seconds of `count` runs, for the ratios.
double MedianSeconds(const std::vector<std::string>& argv, int count) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) times.push_back(Spawn(argv).seconds);
  return Median(times);
}

// Names for one file, hard-linked: a long batch that takes the disk space
// of one scan.
void LinkCopies(const std::string& first, const std::string& folder, int count, std::vector<std::string>* paths) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/scan%05d.bmp", i);
    fs::create_hard_link(first, folder + name);
    if (paths != nullptr) paths->push_back(folder + name);
  }
}

struct MarkFixture {
  std::string scans, marks, copies;
  std::vector<std::string> paths;
};

// 8 names of one 12000 x 12000 scan (432 MB), built on first use.
const MarkFixture& MarkFiles() {
  static const MarkFixture fixture = [] {
    MarkFixture f;
    const std::string first = Files().dir.File("big.bmp");
    vrn::test::WriteBytes(first, vrn::test::EncodeBitmap(vrn::test::LeafScene(kMarkSide, kMarkSide, 9)));
    f.scans = Files().dir.File("big");
    LinkCopies(first, f.scans, kMarkFiles, &f.paths);
    f.marks = Files().dir.File("marks");
    f.copies = Files().dir.File("copies");
    fs::create_directories(f.copies);
    return f;
  }();
  return fixture;
}

// A --files-from list of 10,000 names of one 400 x 300 scan.
const std::string& ListedFiles() {
  static const std::string list = [] {
    const std::string first = Files().dir.File("small.bmp");
    vrn::test::WriteBytes(first, vrn::test::EncodeBitmap(vrn::test::LeafScene(400, 300, 4)));
    std::vector<std::string> paths;
    LinkCopies(first, Files().dir.File("listed"), kListedFiles, &paths);
    const std::string listPath = Files().dir.File("list");
    std::FILE* out = std::fopen(listPath.c_str(), "w");
    for (const std::string& path : paths) std::fprintf(out, "%s\n", path.c_str());
    std::fclose(out);
    return listPath;
  }();
  return list;
}

std::vector<std::string> CatArgs() { return {"/bin/cat", Files().scan}; }
std::vector<std::string> MeasureArgs(const std::string& path) { return {VRN_MEASURE_PATH, "--jobs", "1", path}; }
std::vector<std::string> LeavesArgs(const std::string& path) {
  return {VRN_MEASURE_PATH, "--jobs", "1", "--leaves", path};
}
std::vector<std::string> LesionsArgs(const std::string& path, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {VRN_MEASURE_PATH, "--jobs", "1", "--leaves", "--lesions"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(path);
  return args;
}
std::vector<std::string> BatchArgs(int jobs) { return {VRN_MEASURE_PATH, "--jobs", std::to_string(jobs), Files().batch}; }

// Times spawned runs; keeps the largest peak memory of the child.
void TimeRuns(benchmark::State& state, const std::vector<std::string>& argv) {
  long peak = 0;
  for (auto _ : state) {
    const Run run = Spawn(argv);
    if (run.status != 0) {
      state.SkipWithError("the command failed");
      break;
    }
    peak = std::max(peak, run.maxRssKib);
    state.SetIterationTime(run.seconds);
  }
  state.counters["peak_rss_kib"] = static_cast<double>(peak);
}

void OneScanCat(benchmark::State& state) {
  TimeRuns(state, CatArgs());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(Files().scan)));
}

void OneScanRead(benchmark::State& state) {
  std::vector<char> buffer(1 << 17);
  for (auto _ : state) {
    const int fd = ::open(Files().scan.c_str(), O_RDONLY);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(Files().scan)));
}

void OneScanMeasure(benchmark::State& state) {
  static const double cat = MedianSeconds(CatArgs(), 9);
  static const double measure = MedianSeconds(MeasureArgs(Files().scan), 9);
  TimeRuns(state, MeasureArgs(Files().scan));
  state.counters["ratio_to_cat"] = measure / cat;
}

void TallScanMeasure(benchmark::State& state) { TimeRuns(state, MeasureArgs(Files().tall)); }

void OneScanLeaves(benchmark::State& state) {
  static const double measure = MedianSeconds(MeasureArgs(Files().scan), 9);
  static const double leaves = MedianSeconds(LeavesArgs(Files().scan), 9);
  TimeRuns(state, LeavesArgs(Files().scan));
  state.counters["ratio_to_measure"] = leaves / measure;
}

void LeafBatch(benchmark::State& state) {
  static const double median = MedianSeconds(LeavesArgs(Files().leafBatch), 3);
  TimeRuns(state, LeavesArgs(Files().leafBatch));
  state.counters["per_scan_ms"] = median / kLeafBatchFiles * 1e3;
}

void LesionBatch(benchmark::State& state, std::vector<std::string> argv) {
  const double leaves = MedianSeconds(LeavesArgs(Files().leafBatch), 5);
  const double lesions = MedianSeconds(argv, 5);
  TimeRuns(state, argv);
  state.counters["ratio_to_leaves"] = lesions / leaves;
}

void WideLeaves(benchmark::State& state) {
  static const double median = MedianSeconds(LeavesArgs(Files().wide), 5);
  TimeRuns(state, LeavesArgs(Files().wide));
  state.counters["us_per_leaf"] = median / kWideLeaves * 1e6;
}

void Batch(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  static const double oneJob = MedianSeconds(BatchArgs(1), 3);
  const double these = jobs == 1 ? oneJob : MedianSeconds(BatchArgs(jobs), 3);
  TimeRuns(state, BatchArgs(jobs));
  state.counters["speedup"] = oneJob / these;
  state.counters["efficiency"] = oneJob / these / jobs;
}

long PeakKib(std::vector<std::string> argv) { return vrn::bench::PeakKib(std::move(argv), Files().dir.File("time-report")); }

void PeakMemory(benchmark::State& state, std::vector<std::string> argv) {
  long peak = -1;
  for (auto _ : state) peak = std::max(peak, PeakKib(argv));
  state.counters["peak_rss_kib"] = static_cast<double>(peak);
  state.counters["under_32MiB"] = peak >= 0 && peak < 32 * 1024 ? 1 : 0;
}

std::vector<std::string> MarkMeasureArgs() { return {VRN_MEASURE_PATH, MarkFiles().scans}; }
std::vector<std::string> MarkCopyArgs() {
  std::vector<std::string> argv{"/bin/cp"};
  argv.insert(argv.end(), MarkFiles().paths.begin(), MarkFiles().paths.end());
  argv.push_back(MarkFiles().copies);
  return argv;
}
std::vector<std::string> MarkedArgs() {
  return {VRN_MEASURE_PATH, "--mark", "fill", "--out", MarkFiles().marks, MarkFiles().scans};
}

void MarkMeasure(benchmark::State& state) { TimeRuns(state, MarkMeasureArgs()); }
void MarkCopy(benchmark::State& state) { TimeRuns(state, MarkCopyArgs()); }

void Marked(benchmark::State& state) {
  const double reference = MedianSeconds(MarkMeasureArgs(), 3) + MedianSeconds(MarkCopyArgs(), 3);
  const double marked = MedianSeconds(MarkedArgs(), 3);
  TimeRuns(state, MarkedArgs());
  state.counters["ratio_to_measure_and_copy"] = marked / reference;
  const long peak = PeakKib(MarkedArgs());
  state.counters["peak_rss_kib"] = static_cast<double>(peak);
  state.counters["under_64MiB"] = peak >= 0 && peak < 64 * 1024 ? 1 : 0;
}

void FilesFrom(benchmark::State& state) {
  const std::vector<std::string> argv{VRN_MEASURE_PATH, "--format", "json", "--files-from", ListedFiles()};
  TimeRuns(state, argv);
  state.counters["us_per_file"] = MedianSeconds(argv, 3) / kListedFiles * 1e6;
  state.counters["peak_rss_kib"] = static_cast<double>(PeakKib(argv));
}

void BatchJobs(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int jobs = 1; jobs <= 8; ++jobs) b->Arg(jobs);
  if (cores > 8) b->Arg(cores);
}

}  // namespace

BENCHMARK(OneScanCat)->Name("OneScan/Cat")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OneScanRead)->Name("OneScan/Read")->Unit(benchmark::kMillisecond);
BENCHMARK(OneScanMeasure)->Name("OneScan/Measure")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TallScanMeasure)->Name("TallScan/Measure")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OneScanLeaves)->Name("OneScan/Leaves")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LeafBatch)->Name("Batch16/Leaves")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LesionBatch, Lesions, LesionsArgs(Files().leafBatch))
    ->Name("Batch16/Lesions")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LesionBatch, LesionsEverywhere, LesionsArgs(Files().leafBatch, {"--lesion-below", "0.467"}))
    ->Name("Batch16/LesionsEverywhere")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(WideLeaves)->Name("Wide10000/Leaves")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Batch)->Name("Batch")->ArgName("jobs")->Apply(BatchJobs)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(MarkMeasure)->Name("Mark/Measure")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MarkCopy)->Name("Mark/Copy")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Marked)->Name("Mark/Marked")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FilesFrom)->Name("FilesFrom/10000")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_CAPTURE(PeakMemory, OneScan, MeasureArgs(Files().scan))->Name("PeakMemory/OneScan")->Iterations(3);
BENCHMARK_CAPTURE(PeakMemory, TallScan, MeasureArgs(Files().tall))->Name("PeakMemory/TallScan")->Iterations(3);
BENCHMARK_CAPTURE(PeakMemory, BatchAllCores, std::vector<std::string>{VRN_MEASURE_PATH, Files().batch})
    ->Name("PeakMemory/BatchAllCores")
    ->Iterations(3);
BENCHMARK_CAPTURE(PeakMemory, OneScanLeaves, LeavesArgs(Files().scan))->Name("PeakMemory/OneScanLeaves")->Iterations(3);
BENCHMARK_CAPTURE(PeakMemory, TallScanLeaves, LeavesArgs(Files().tall))->Name("PeakMemory/TallScanLeaves")->Iterations(3);
BENCHMARK_CAPTURE(PeakMemory, WideLeaves, LeavesArgs(Files().wide))->Name("PeakMemory/Wide10000Leaves")->Iterations(3);
BENCHMARK_CAPTURE(PeakMemory, Cat, CatArgs())->Name("PeakMemory/Cat")->Iterations(3);

BENCHMARK_MAIN();
