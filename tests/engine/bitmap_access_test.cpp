// Opening bitmaps, row lengths, the seek position and pixel values.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/errors.h"
#include "engine/leaf_analysis.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn {
namespace {

using test::BitmapOptions;
using test::Rgb;
using test::TestPicture;

struct Fixture {
  Fixture() : record(canvas, notifier) {}
  test::TempDir dir;
  NullCanvas canvas;
  test::RecordingNotifier notifier;
  LeafAnalysis record;

  std::string Write(const TestPicture& picture, const BitmapOptions& options = {}, const std::string& name = "p.bmp") {
    return test::WriteBitmap(dir.Path() / name, picture, options).string();
  }
};

TEST(OpenBitmap, RowBytesFollowTheWidth) {
  const std::vector<std::pair<int, int>> widths = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {1502, 4508}};
  for (const auto& [width, rowBytes] : widths) {
    SCOPED_TRACE(width);
    Fixture f;
    ASSERT_TRUE(f.record.OpenBitmap(f.Write(TestPicture(width, 2))));
    EXPECT_EQ(f.record.RowBytes, rowBytes);
    EXPECT_EQ(f.record.DataOffset, 54);
    EXPECT_EQ(f.record.BmpFile.Position(), 54);
    EXPECT_TRUE(f.notifier.messages.empty());
  }
}

TEST(OpenBitmap, RefusesRowsLongerThanTheBufferSilently) {
  Fixture f;
  EXPECT_FALSE(f.record.OpenBitmap(f.Write(TestPicture(1503, 1))));
  EXPECT_FALSE(f.record.BmpFile.IsOpen());
  EXPECT_TRUE(f.notifier.messages.empty());
}

TEST(OpenBitmap, ALargerCapacityAcceptsWiderPictures) {
  Fixture f;
  LeafAnalysis wide(f.canvas, f.notifier, 4 * 32767);
  ASSERT_TRUE(wide.OpenBitmap(f.Write(TestPicture(2550, 1))));
  EXPECT_EQ(wide.RowBytes, 7652);
}

TEST(OpenBitmap, BitCountsBelow24OrUnreadableShowTheMessage) {
  for (uint16_t bits : {0, 1, 8, 16, 48, 64}) {
    SCOPED_TRACE(bits);
    Fixture f;
    BitmapOptions options;
    options.bitCount = bits;
    EXPECT_FALSE(f.record.OpenBitmap(f.Write(TestPicture(4, 4), options)));
    EXPECT_FALSE(f.record.BmpFile.IsOpen());
    EXPECT_EQ(f.notifier.messages, std::vector<std::string>{"Tis file is not 24-bit Bitmap file"});
  }
}

TEST(OpenBitmap, RefusesHeaderValuesThatWouldOverflow) {
  struct Case {
    const char* name;
    std::optional<int32_t> width, height;
  };
  const std::vector<Case> cases = {
      {"width 0", 0, {}},          {"width -1", -1, {}},       {"width 2^31-1", INT32_MAX, {}},
      {"height 0", {}, 0},         {"height -2^31", {}, INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    BitmapOptions options;
    options.widthField = c.width;
    options.heightField = c.height;
    EXPECT_FALSE(f.record.OpenBitmap(f.Write(TestPicture(4, 4), options)));
    EXPECT_FALSE(f.record.BmpFile.IsOpen());
    EXPECT_TRUE(f.notifier.messages.empty());
  }
}

TEST(OpenBitmap, PathsThatCannotBeOpenedGiveFalse) {
  Fixture f;
  EXPECT_FALSE(f.record.OpenBitmap(""));
  EXPECT_FALSE(f.record.OpenBitmap(f.dir.File("missing.bmp")));
  EXPECT_FALSE(f.record.OpenBitmap(f.dir.Path().string()));  // a directory
  EXPECT_TRUE(f.notifier.messages.empty());
}

TEST(OpenBitmap, ReadOnlyFilesOpen) {
  Fixture f;
  const std::string path = f.Write(TestPicture(3, 3));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(f.record.OpenBitmap(path));
}

TEST(OpenBitmap, IgnoresSignatureAndDataOffsetOf24BitFiles) {
  Fixture f;
  auto bytes = test::EncodeBitmap(TestPicture(2, 2));
  bytes[0] = 'X';
  bytes[1] = 'Y';
  test::PutLe(bytes, 10, 1078, 4);  // claims a palette before the pixels
  test::WriteBytes(f.dir.Path() / "odd.bmp", bytes);
  ASSERT_TRUE(f.record.OpenBitmap(f.dir.File("odd.bmp")));
  EXPECT_EQ(f.record.DataOffset, 54);
}

TEST(OpenBitmap, ShortHeadersKeepThePreviousHeaderBytes) {
  Fixture f;
  ASSERT_TRUE(f.record.OpenBitmap(f.Write(TestPicture(7, 5))));
  f.record.BmpFile.Close();
  auto bytes = test::EncodeBitmap(TestPicture(3, 3));
  bytes.resize(20);  // file header and the first bytes of the information header
  test::WriteBytes(f.dir.Path() / "short.bmp", bytes);
  ASSERT_TRUE(f.record.OpenBitmap(f.dir.File("short.bmp")));
  EXPECT_EQ(f.record.PictureWidth(), 3);   // bytes 18..21 arrived
  EXPECT_EQ(f.record.PictureHeight(), 5);  // bytes 22..25 did not
}

TEST(SeekRow, PositionsOnTheStoredRowOfTheBottomCorner) {
  Fixture f;
  const std::string path = f.Write(TestPicture(10, 10));
  struct Case {
    int16_t bottom;
    int64_t position;
  };
  for (const Case& c : {Case{9, 54}, Case{0, 54 + 9 * 32}, Case{7, 54 + 2 * 32}}) {
    ASSERT_TRUE(f.record.OpenBitmap(path));
    f.record.SelBottom = c.bottom;
    f.record.SelTop = 0;
    f.record.SeekRow();
    EXPECT_EQ(f.record.BmpFile.Position(), c.position) << c.bottom;
    f.record.BmpFile.Close();
  }
}

TEST(PixelValue, PicksBlueGreenRedBytesAndChecksTheIndex) {
  Fixture f;
  TestPicture picture(3, 1);
  picture.At(0, 0) = {10, 20, 30};
  picture.At(2, 0) = {40, 50, 60};
  ASSERT_TRUE(f.record.OpenBitmap(f.Write(picture)));
  ASSERT_EQ(f.record.BmpFile.Read(f.record.RowBuffer.data(), 12), 12u);
  EXPECT_EQ(f.record.PixelValue(1, 0), 10);
  EXPECT_EQ(f.record.PixelValue(2, 0), 20);
  EXPECT_EQ(f.record.PixelValue(3, 0), 30);
  EXPECT_EQ(f.record.PixelValue(1, 2), 40);
  EXPECT_EQ(f.record.PixelValue(3, 2), 60);
  EXPECT_EQ(f.record.PixelValue(3, 1502), 0);  // inside the buffer, beyond the picture
  EXPECT_THROW(f.record.PixelValue(1, -1), RangeError);
  EXPECT_NO_THROW(f.record.PixelValue(3, 1503));  // index 4510, the buffer's last byte
  EXPECT_THROW(f.record.PixelValue(2, 1503), RangeError);
  EXPECT_THROW(f.record.PixelValue(1, 32767), RangeError);
}

}  // namespace
}  // namespace vrn
