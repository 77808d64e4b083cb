// Reading a file in place through a mapped window: the bytes wherever the
// reads go, a file cut while mapped, and bus errors that are not the window's.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/base/mapped_window.h"
#include "engine/measure/measure.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn {
namespace {

// Bits 13 to 20 of the product, so neighbouring offsets get unlike values: ByteAt(0) is 0,
// ByteAt(1) is 187 and ByteAt(2) is 119. The offset is 64-bit, so the product is signed 64-bit too
// and stays far from overflow for files of the sizes used here.
uint8_t ByteAt(int64_t offset) { return static_cast<uint8_t>((offset * 2654435761u) >> 13); }

// A file of `bytes` bytes, each ByteAt its offset, opened for reading.
class PatternFile {
 public:
  // Writes the whole pattern with a single write and expects the full count back, so a short write
  // shows up as a failure. The checks are EXPECT because ASSERT returns from the function, which a
  // constructor does not allow.
  PatternFile(const std::string& path, int64_t bytes) {
    std::vector<uint8_t> data(static_cast<std::size_t>(bytes));
    for (int64_t i = 0; i < bytes; ++i) data[static_cast<std::size_t>(i)] = ByteAt(i);
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::write(out, data.data(), data.size()), bytes);
    ::close(out);
    // Reopened for writing as well as reading, because the tests shorten the file with ftruncate
    // through this same descriptor, and that call needs write access.
    fd_ = ::open(path.c_str(), O_RDWR);
  }
  ~PatternFile() { ::close(fd_); }
  // Lends the descriptor, which stays open until the object goes. The tests declare the file
  // before the window, so the window is destroyed first.
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Cuts are made in whole pages because only a page lying entirely beyond the file's end raises a
// bus error; the rest of a page the file still reaches can be read and holds zeros.
const int64_t kPage = sysconf(_SC_PAGESIZE);

TEST(MappedWindow, MapsNothingUntilTheProgramAllowsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where nothing has allowed it yet
  test::TempDir dir;
  // The child answers through its exit code. It is 0 only if the first Start was refused, the same
  // call succeeded after AllowMappedReads, and the window then gave out the bytes.
  EXPECT_EXIT(
      {
        PatternFile file(dir.File("small"), 100);
        MappedWindow window;
        const bool started = window.Start(file.Fd(), 100);
        AllowMappedReads();
        const bool startedOnceAllowed = window.Start(file.Fd(), 100);
        std::exit(!started && startedOnceAllowed && window.Bytes(0, 100) != nullptr ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(MappedWindow, GivesTheFileBytesWhereverTheReadsGo) {
  AllowMappedReads();
  test::TempDir dir;
  const int64_t window = static_cast<int64_t>(MappedWindow::kWindowBytes);
  const int64_t size = 2 * window + 12345;  // a part window at the end
  PatternFile file(dir.File("pattern"), size);
  MappedWindow mapped;
  ASSERT_TRUE(mapped.Start(file.Fd(), size));
  struct Read {
    const char* name;
    int64_t offset;
    std::size_t count;
    bool there;
  };
  // One window serves the rows in this order, so each read starts from wherever the one before
  // left the mapping; reordering the rows changes the moves under test. A refused range must give
  // null and not a shortened run: size - 10 with 11 bytes ends at size + 1.
  const Read reads[] = {
      {"the first bytes", 0, 1000, true},
      {"forward across the window's end", window - 10, 500, true},
      {"the file's last byte", size - 1, 1, true},
      {"back to the start", 3, 97, true},
      {"back across a window's end", window - 300, 600, true},
      {"the whole last part", size - 12345, 12345, true},
      {"one byte past the end", size - 10, 11, false},
      {"beyond the end", size + 5, 1, false},
      {"a negative offset", -1, 2, false},
      {"nothing", 10, 0, false},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.name);
    const uint8_t* bytes = mapped.Bytes(read.offset, read.count);
    ASSERT_EQ(bytes != nullptr, read.there);
    for (std::size_t i = 0; bytes != nullptr && i < read.count; ++i)
      ASSERT_EQ(bytes[i], ByteAt(read.offset + static_cast<int64_t>(i))) << "byte " << i;
  }
  // The refused reads past the end must not be taken for a file that was cut.
  EXPECT_FALSE(mapped.Cut());
}

// The pointer is taken while the file has four pages and is used again after the file has shrunk
// to one. Reads through it must then go on without ending the process.
TEST(MappedWindow, AFileCutWhileMappedReadsAsZerosAndSaysSo) {
  AllowMappedReads();
  test::TempDir dir;
  PatternFile file(dir.File("cut"), 4 * kPage);
  MappedWindow mapped;
  ASSERT_TRUE(mapped.Start(file.Fd(), 4 * kPage));
  const uint8_t* bytes = mapped.Bytes(0, static_cast<std::size_t>(4 * kPage));
  ASSERT_NE(bytes, nullptr);
  // Shows that the last page holds a pattern byte before the cut, so the zero read there later
  // comes from the cut. With 4096-byte pages the byte is 137.
  EXPECT_EQ(bytes[3 * kPage], ByteAt(3 * kPage));
  ASSERT_EQ(::ftruncate(file.Fd(), kPage), 0);
  EXPECT_EQ(bytes[kPage - 1], ByteAt(kPage - 1));  // below the new end: still the file's
  EXPECT_EQ(bytes[2 * kPage + 7], 0);
  EXPECT_EQ(bytes[3 * kPage], 0);
  EXPECT_TRUE(mapped.Cut());
  // After a cut the window refuses even bytes 0 to 9, which the file still has.
  EXPECT_EQ(mapped.Bytes(0, 10), nullptr);
  // Stop must not clear the mark, so a caller may ask about a cut after it has finished reading.
  mapped.Stop();
  EXPECT_TRUE(mapped.Cut());
}

// The mapping is made with mmap directly, so no MappedWindow knows of it. Allowing mapped reads
// must not turn its bus error into zeros.
TEST(MappedWindow, ABusErrorOutsideAWindowStillEndsTheProcess) {
  AllowMappedReads();
  test::TempDir dir;
  EXPECT_DEATH(
      {
        PatternFile file(dir.File("other"), 2 * kPage);
        auto* bytes = static_cast<volatile uint8_t*>(
            mmap(nullptr, static_cast<std::size_t>(2 * kPage), PROT_READ, MAP_PRIVATE, file.Fd(), 0));
        if (::ftruncate(file.Fd(), 0) == 0) std::printf("%d", bytes[kPage]);
      },
      "");
}

// Bitmaps read in place give the figures and leaves of bitmaps read, bottom
// up and top down, in a picture larger than one window.
TEST(MappedWindow, ABitmapReadInPlaceMeasuresTheSame) {
  AllowMappedReads();
  test::TempDir dir;
  const test::TestPicture picture = test::LeafScene(2100, 1400, 4);  // 8.8 MB of pixels
  // A bottom-up file stores the picture's last row first, so the two layouts put the same rows at
  // opposite ends of the pixel data.
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top down" : "bottom up");
    test::BitmapOptions options;
    options.topDown = topDown;
    const std::string path = test::WriteBitmap(dir.File("big.bmp"), picture, options).string();
    for (const std::optional<PassRegion>& region :
         {std::optional<PassRegion>(), std::optional<PassRegion>(PassRegion{100, 50, 1999, 1300})}) {
      MeasureRequest request;
      request.leaves = true;
      request.region = region;
      // The ordinary read gives the reference; the same request then runs again with only
      // readInPlace changed. The figures are compared exactly, since the same pixels in the same
      // passes leave no room for rounding differences.
      const MeasureResult read = MeasurePicture(path, request);
      request.readInPlace = true;
      const MeasureResult inPlace = MeasurePicture(path, request);
      ASSERT_TRUE(read.Ok()) << read.problem.Text();
      ASSERT_TRUE(inPlace.Ok()) << inPlace.problem.Text();
      EXPECT_EQ(inPlace.figures.threshold, read.figures.threshold);
      EXPECT_EQ(inPlace.figures.leafPixels, read.figures.leafPixels);
      EXPECT_EQ(inPlace.figures.leafMean, read.figures.leafMean);
      EXPECT_EQ(inPlace.figures.nonLeafSD, read.figures.nonLeafSD);
      EXPECT_EQ(inPlace.leaves.Count(), read.leaves.Count());
      EXPECT_EQ(inPlace.leavesAreaMm2, read.leavesAreaMm2);
    }
  }
}

}  // namespace
}  // namespace vrn
