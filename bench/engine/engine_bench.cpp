// Pass speeds on a 1502 x 6000 leaf-like 24-bit scan held in the page cache,
// each reported in megapixels per second and as a multiple of a plain
// sequential read of the same file, on one core.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "engine/leaf_analysis.h"
#include "tests/support/bitmap_fixture.h"

namespace {

constexpr int kWidth = 1502;
constexpr int kHeight = 6000;

struct Scan {
  Scan() {
    path = dir.File("scan.bmp");
    vrn::test::WriteBitmap(path, vrn::test::LeafScene(kWidth, kHeight, 7));
  }
  // Reads the whole file with 128 KiB reads, as cat does.
  double PlainRead() const {
    std::vector<char> buffer(128 * 1024);
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  vrn::test::TempDir dir;
  std::string path;
};

const Scan& TheScan() {
  static const Scan scan;
  return scan;
}

// Times `pass` per iteration and reports pixels per second and the multiple
// of the plain read. Each iteration first reads the file plainly, untimed in
// the pass's figure: the multiple compares the two under the same conditions,
// however the speed of the machine drifts during the run.
template <typename Pass>
void Measure(benchmark::State& state, Pass pass) {
  const Scan& scan = TheScan();
  double passSeconds = 0;
  double plainSeconds = 0;
  for (auto _ : state) {
    plainSeconds += scan.PlainRead();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pass());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    passSeconds += seconds;
  }
  const double perIteration = passSeconds / static_cast<double>(state.iterations());
  state.counters["Mpixel/s"] = double{kWidth} * kHeight / perIteration / 1e6;
  state.counters["x_plain_read"] = passSeconds / plainSeconds;
}

struct Engine {
  Engine() : canvas(kWidth, kHeight), record(canvas, notifier) { record.SelectWholePicture(kWidth, kHeight); }
  vrn::MemoryCanvas canvas;
  vrn::SilentNotifier notifier;
  vrn::LeafAnalysis record;
};

void BM_PlainRead(benchmark::State& state) {
  Measure(state, [] { return TheScan().PlainRead(); });
}

void BM_BuildHistogram(benchmark::State& state) {
  Engine e;
  Measure(state, [&] { return e.record.BuildHistogram(TheScan().path); });
}

void BM_SegmentGetArea(benchmark::State& state) {
  Engine e;
  e.record.FillMode = true;
  e.record.BuildHistogram(TheScan().path);
  Measure(state, [&] { return e.record.Segment(TheScan().path); });
}

void BM_SegmentFindEdge(benchmark::State& state) {
  Engine e;
  e.record.FillMode = false;
  e.record.BuildHistogram(TheScan().path);
  Measure(state, [&] { return e.record.Segment(TheScan().path); });
}

// What Get Area costs on a fresh selection: the histogram pass, then the segmentation.
void BM_HistogramAndGetArea(benchmark::State& state) {
  Engine e;
  e.record.FillMode = true;
  Measure(state, [&] {
    e.record.HistValid = false;
    return e.record.Segment(TheScan().path);
  });
}

void BM_TotalStatistics(benchmark::State& state) {
  Engine e;
  Measure(state, [&] { return e.record.TotalStatistics(TheScan().path); });
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BuildHistogram)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SegmentGetArea)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SegmentFindEdge)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HistogramAndGetArea)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TotalStatistics)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
