// Pass speeds on a 1502 x 6000 leaf-like 24-bit scan held in the page cache,
// each reported in megapixels per second and as a multiple of a plain
// sequential read of the same file, on one core.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "engine/passes/leaf_analysis.h"
#include "engine/leaves/colour_object.h"
#include "engine/leaves/leaf_labelling.h"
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

// Get Area with every row handed to a leaf labeller too (x_plain_read against
// BM_SegmentGetArea's for the cost of the labelling).
void BM_SegmentGetAreaWithLeaves(benchmark::State& state) {
  Engine e;
  e.record.FillMode = true;
  e.record.BuildHistogram(TheScan().path);
  std::size_t leaves = 0;
  Measure(state, [&] {
    vrn::LeafLabeller labeller(0, 0, kWidth - 1, kHeight - 1);
    e.record.LeafRows = &labeller;
    const bool done = e.record.Segment(TheScan().path);
    leaves = labeller.Finish().size();
    return done;
  });
  state.counters["leaves"] = static_cast<double>(leaves);
}

// The labeller alone on state.range(0) rows of 1502 pixels holding rings and
// specks in bands: the labels in use at one time stay the same however tall.
void BM_LeafLabelling(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int words = (kWidth + 63) / 64;
  std::vector<std::vector<uint64_t>> band(8, std::vector<uint64_t>(words, 0));
  for (int x = 0; x + 5 < kWidth; x += 6) {
    for (int y = 1; y <= 5; ++y)
      for (int k = 0; k < 5; ++k)
        if ((y == 1 || y == 5 || k == 0 || k == 4) && !(x % 12 == 6 && y > 1))
          band[y][(x + k) / 64] |= uint64_t{1} << ((x + k) % 64);
  }
  std::size_t peak = 0, leaves = 0;
  for (auto _ : state) {
    vrn::LeafLabeller labeller(0, 0, kWidth - 1, rows - 1);
    for (int y = rows - 1; y >= 0; --y) labeller.AddRow(y, band[y % 8].data(), {});
    leaves = labeller.Finish().size();
    peak = labeller.PeakLabels();
  }
  state.counters["peak_labels"] = static_cast<double>(peak);
  state.counters["leaves"] = static_cast<double>(leaves);
  state.counters["Mpixel/s"] = benchmark::Counter(double{kWidth} * rows / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The search of a colour reference on state.range(0) rows of the leaf-like
// scan held in memory, a red square and red specks on it: the first of the
// reads a red or blue reference adds to a measurement.
void BM_ColourObjectFinder(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  vrn::test::TestPicture scene = vrn::test::LeafScene(kWidth, rows, 7);
  scene.Fill(700, rows / 2, 799, rows / 2 + 99, {205, 30, 35});
  for (int y = 0; y < rows; y += 13)
    for (int x = (y * 7) % 29; x < kWidth; x += 31) scene.At(x, y) = {200, 40, 40};
  std::vector<uint8_t> bytes(3 * static_cast<std::size_t>(kWidth) * rows);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* pixel = &bytes[3 * (static_cast<std::size_t>(y) * kWidth + x)];
      pixel[0] = scene.At(x, y).b;
      pixel[1] = scene.At(x, y).g;
      pixel[2] = scene.At(x, y).r;
    }
  int64_t found = 0;
  for (auto _ : state) {
    vrn::ColourObjectFinder finder({0, 0, kWidth - 1, rows - 1}, vrn::ColourTest{1, vrn::kDefaultColourMargin});
    for (int y = rows - 1; y >= 0; --y) finder.AddRow(y, &bytes[3 * static_cast<std::size_t>(y) * kWidth], 3);
    found = finder.Finish().areaPx;
  }
  state.counters["reference_px"] = static_cast<double>(found);
  state.counters["Mpixel/s"] = benchmark::Counter(double{kWidth} * rows / 1e6, benchmark::Counter::kIsIterationInvariantRate);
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
BENCHMARK(BM_SegmentGetAreaWithLeaves)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LeafLabelling)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TotalStatistics)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ColourObjectFinder)->Arg(6000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
