// The batch command under hostile headers: what a file claims must not decide
// how much memory is taken before the file shows that it holds the pixels.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "run/measure_file.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/sanitizers.h"

namespace vrn {
namespace {

// Exits 0 when the file is reported as too short, with at most 1 GB of
// address space to measure it in.
void MeasureWithinOneGigabyte(const MeasureRequest& request, const std::string& path, const std::string& marked) {
  const rlimit oneGigabyte{1u << 30, 1u << 30};
  ::setrlimit(RLIMIT_AS, &oneGigabyte);
  const MeasureResult m = run::MeasureFile(request, path, marked);
  std::exit(!m.Ok() && m.problem.Text().rfind("file ends before", 0) == 0 ? 0 : 1);
}

// A 54-byte file whose header claims 32768 x 32768 pixels: with --mark the
// command once sized its picture (3 GB) from the header before any row was read.
TEST(BatchBadInput, AHeaderAloneDoesNotTakeTheMemoryItClaims) {
#ifdef VRN_UNDER_ASAN
  GTEST_SKIP() << "an address-space limit does not work under AddressSanitizer";
#endif
  test::TempDir dir;
  test::BitmapOptions claims;
  claims.widthField = 32768;
  claims.heightField = 32768;
  const std::string path = dir.File("claims.bmp");
  std::vector<uint8_t> header = test::EncodeBitmap(test::TestPicture(1, 1), claims);
  header.resize(54);
  test::WriteBytes(path, header);
  MeasureRequest request;
  request.mark = MarkMode::kFill;
  EXPECT_EXIT(MeasureWithinOneGigabyte(request, path, dir.File("marked.bmp")), ::testing::ExitedWithCode(0), "");
}

// The address space in use now, from /proc/self/status.
uint64_t AddressSpaceBytes() {
  uint64_t kib = 0;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmSize: %lu kB", &kib) == 1) break;
    std::fclose(status);
  }
  return kib * 1024;
}

// Exits 0 when the picture is marked with 32 MiB more address space than is
// in use.
void MarkWithin32MiBMore(const MeasureRequest& request, const std::string& path, const std::string& marked) {
  const rlim_t limit = AddressSpaceBytes() + (32u << 20);
  const rlimit more{limit, limit};
  ::setrlimit(RLIMIT_AS, &more);
  const MeasureResult m = run::MeasureFile(request, path, marked);
  if (!m.Ok()) std::fprintf(stderr, "%s\n", m.problem.Text().c_str());
  std::exit(m.Ok() ? 0 : 1);
}

// Marking once held the whole picture in memory, so jobs x picture size
// grew past any machine's memory on large scans.
TEST(BatchBadInput, MarkingAPictureTakesFarLessMemoryThanThePicture) {
#ifdef VRN_UNDER_ASAN
  GTEST_SKIP() << "an address-space limit does not work under AddressSanitizer";
#endif
  test::TempDir dir;
  const std::string path = dir.File("big.bmp");
  test::WriteBitmap(path, test::LeafScene(4000, 4000, 2));  // 48 MB of pixels
  MeasureRequest request;
  request.mark = MarkMode::kEdge;
  EXPECT_EXIT(MarkWithin32MiBMore(request, path, dir.File("marks.bmp")), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(std::filesystem::file_size(dir.File("marks.bmp")), std::filesystem::file_size(path));
}

// A scan rewritten in place while it is measured, its size unchanged, was once
// measured as a mix of old and new rows and reported as a success.
TEST(BatchBadInput, AFileRewrittenWhileItIsMeasuredIsRefused) {
  test::TempDir dir;
  const std::string path = dir.File("scan.bmp");
  const std::vector<uint8_t> bytes = test::EncodeBitmap(test::LeafScene(1500, 1500, 3));
  test::WriteBytes(path, bytes);
  const std::string marks = dir.File("marks");
  std::filesystem::create_directories(marks);

  for (const MarkMode mode : {MarkMode::kNone, MarkMode::kFill}) {
    SCOPED_TRACE(mode == MarkMode::kNone ? "measured" : "marked");
    // Rewrites the bottom row, white, and gives the file a new modification
    // time, again and again, until the measurement ends.
    std::atomic<bool> measured{false};
    std::atomic<int> rewrites{0};
    std::thread rewriter([&] {
      const int fd = ::open(path.c_str(), O_WRONLY);
      const std::vector<uint8_t> white(4500, 255);
      for (int second = 1; !measured; ++second) {
        ::pwrite(fd, white.data(), white.size(), 54);
        const timespec times[2] = {{second, 0}, {second, 0}};
        ::futimens(fd, times);
        ++rewrites;
      }
      ::close(fd);
    });
    while (rewrites == 0) std::this_thread::yield();
    MeasureRequest request;
    request.mark = mode;
    // A measurement during which the rewriter was not scheduled proves
    // nothing: measure again until three rewrites fell inside one.
    MeasureResult m;
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::filesystem::remove_all(marks);  // what an unproving attempt marked
      std::filesystem::create_directories(marks);
      const int rewritesBefore = rewrites;
      m = run::MeasureFile(request, path, marks + "/scan.bmp");
      if (rewrites - rewritesBefore >= 3) break;
    }
    measured = true;
    rewriter.join();
    EXPECT_FALSE(m.Ok());
    EXPECT_EQ(m.problem.Text(), "the file changed while it was measured");
    EXPECT_TRUE(std::filesystem::is_empty(marks));
    test::WriteBytes(path, bytes);
  }
}

}  // namespace
}  // namespace vrn
