// Pass speeds on a 1502 x 6000 leaf-like 24-bit scan held in the page cache,
// each reported in megapixels per second and as a multiple of a plain
// sequential read of the same file.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
    plainReadSeconds = MedianPlainRead();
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
  double MedianPlainRead() const {
    std::vector<double> times;
    for (int i = 0; i < 31; ++i) times.push_back(PlainRead());
    std::nth_element(times.begin(), times.begin() + 15, times.end());
    return times[15];
  }

  vrn::test::TempDir dir;
  std::string path;
  double plainReadSeconds = 0;
};

const Scan& TheScan() {
  static const Scan scan;
  return scan;
}

// Times `pass` per iteration and reports pixels per second and the multiple
// of the plain read.
template <typename Pass>
void Measure(benchmark::State& state, Pass pass) {
  const Scan& scan = TheScan();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pass());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double perIteration = seconds / static_cast<double>(state.iterations());
  state.counters["Mpixel/s"] = double{kWidth} * kHeight / perIteration / 1e6;
  state.counters["x_plain_read"] = perIteration / scan.plainReadSeconds;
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

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildHistogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentGetArea)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentFindEdge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramAndGetArea)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TotalStatistics)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
