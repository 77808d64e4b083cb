// Many leaves within a small heap: the leaves a filter drops are not held,
// and kept leaves beyond --max-memory go to a temporary file, so a picture
// of half a million leaves is measured in a heap far smaller than they are.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/measure_file.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/sanitizers.h"

namespace vrn::test {
namespace {

// One leaf a dot: every second pixel of every second row.
void WriteDots(const std::string& path, int width, int height) {
  TestPicture dots(width, height, Rgb{240, 242, 238});
  for (int y = 0; y < height; y += 2)
    for (int x = 0; x < width; x += 2) dots.At(x, y) = Rgb{40, 110, 35};
  WriteBitmap(path, dots, BitmapOptions{});
}

// Exits 0 when the picture is measured with `expectedLeaves` kept, in a heap
// of 40 MiB: the leaves alone, held in memory, take 50 MB.
void MeasureInASmallHeap(const MeasureRequest& request, const std::string& path, std::size_t expectedLeaves) {
  const rlimit heap{40u << 20, 40u << 20};
  ::setrlimit(RLIMIT_DATA, &heap);
  MemoryBudget budget(8u << 20);
  const MeasureResult m = run::MeasureFile(request, path, std::string(), &budget);
  std::size_t visited = 0;
  m.leaves.ForEach([&](int number, const LeafShape& leaf) {
    if (static_cast<std::size_t>(number) == ++visited && leaf.areaPx == 1) return;
    std::exit(3);
  });
  if (!m.Ok()) std::fprintf(stderr, "%s\n", m.problem.Text().c_str());
  std::exit(m.Ok() && m.leaves.Count() == expectedLeaves && visited == expectedLeaves ? 0 : 1);
}

TEST(LeafMemory, ManyLeavesAreMeasuredInAHeapSmallerThanThem) {
#ifdef VRN_UNDER_ASAN
  GTEST_SKIP() << "a heap limit does not work under AddressSanitizer";
#endif
  TempDir dir;
  const std::string path = dir.File("dots.bmp");
  WriteDots(path, 1448, 1448);  // 524,176 leaves
  struct Case {
    const char* name;
    bool leaves;
    std::optional<double> minArea;
    std::size_t kept;
  };
  const Case cases[] = {
      {"every leaf dropped by the filter", false, 100.0, 0},
      {"every leaf kept and listed", true, std::nullopt, 724u * 724u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeasureRequest request;
    request.method = kMethodDiscriminant;
    request.leaves = c.leaves;
    request.filter.minAreaMm2 = c.minArea;
    EXPECT_EXIT(MeasureInASmallHeap(request, path, c.kept), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace vrn::test
