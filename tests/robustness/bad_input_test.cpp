// A catalogue of broken and hostile bitmap files, one row each, with the outcome
// of the segmentation pass (Get Area and Find Edge) and of the whole-region
// pass: false and silent, the bit-count message, a run-time error of a named
// kind, or a measurement with known counts. For every row and pass the picture
// must be unchanged outside the region and its Find Edge border.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/base/canvas.h"
#include "engine/base/errors.h"
#include "engine/passes/leaf_analysis.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn {
namespace {

using test::BitmapOptions;
using test::EncodeBitmap;
using test::Rgb;
using test::TestPicture;

// The standard fixture: 8 x 6 pixels, columns 0..4 leaf, 5..7 paper. Its blue
// histogram (30 at 20, 18 at 235) gives Intermean the threshold 127.
constexpr Rgb kLeaf{30, 90, 20};
constexpr Rgb kPaper{240, 240, 235};
constexpr int kWidth = 8;
constexpr int kHeight = 6;

TestPicture Pattern(int width = kWidth, int height = kHeight, int leafColumns = 5) {
  TestPicture picture(width, height, kPaper);
  picture.Fill(0, 0, leafColumns - 1, height - 1, kLeaf);
  return picture;
}

std::vector<uint8_t> Bytes(const BitmapOptions& options = {}) { return EncodeBitmap(Pattern(), options); }

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

BitmapOptions Bits(uint16_t bitCount) {
  BitmapOptions options;
  options.bitCount = bitCount;
  return options;
}

BitmapOptions Width(int32_t width) {
  BitmapOptions options;
  options.widthField = width;
  return options;
}

BitmapOptions Height(int32_t height) {
  BitmapOptions options;
  options.heightField = height;
  return options;
}

constexpr std::size_t kRowBytes = 24;  // 8 pixels x 3 bytes

enum class Kind { FalseSilent, BitCountMessage, Error, Measured, NotRun };

struct Outcome {
  Kind kind = Kind::NotRun;
  const std::type_info* error = nullptr;
  double leaf = 0, nonLeaf = 0;   // Measured: the counts
  double leafBlue = 0, nonLeafBlue = 0;  // and the blue means
};

Outcome FalseSilent() { return {Kind::FalseSilent}; }
Outcome Message() { return {Kind::BitCountMessage}; }
template <typename E>
Outcome Raises() {
  return {Kind::Error, &typeid(E)};
}
Outcome Measured(double leaf, double nonLeaf, double leafBlue, double nonLeafBlue) {
  return {Kind::Measured, nullptr, leaf, nonLeaf, leafBlue, nonLeafBlue};
}
Outcome NotRun() { return {}; }

// The standard picture measured whole.
Outcome Segmented() { return Measured(30, 18, 20, 235); }
Outcome Totalled() { return Measured(48, 0, (30 * 20 + 18 * 235) / 48.0, 0); }

struct Selection {
  int16_t left = 0, top = 0, right = kWidth - 1, bottom = kHeight - 1;
};

struct Case {
  std::string name;
  // Makes the file (or names a path) in the folder given.
  std::function<std::string(const test::TempDir&)> make;
  Outcome segment;  // Get Area and Find Edge
  Outcome total;    // TotalStatistics
  Selection selection = {};
  std::function<void(LeafAnalysis&)> setup = nullptr;      // record fields, an earlier file
  std::function<void(const std::string&)> afterHistogram = nullptr;  // replaces the file between passes
  bool needsPermissions = false;  // permissions do not bind root
  bool regionEndsWhite = false;   // Get Area painted every pixel of the region white
  int pictureWidth = kWidth;      // the picture as the window shows it
  int pictureHeight = kHeight;
};

std::function<std::string(const test::TempDir&)> File(std::vector<uint8_t> bytes) {
  return [bytes](const test::TempDir& dir) {
    const std::string path = dir.File("picture.bmp");
    test::WriteBytes(path, bytes);
    return path;
  };
}

// Opens the standard picture first, so that a header too short to read whole
// keeps that picture's header bytes, as in a program that measured it before.
void OpenStandardPictureFirst(LeafAnalysis& record) {
  test::TempDir earlier;
  const std::string path = earlier.File("earlier.bmp");
  test::WriteBytes(path, Bytes());
  ASSERT_TRUE(record.OpenBitmap(path));
  record.BmpFile.Close();
}

Case Sized(Case row, int width, int height) {
  row.pictureWidth = width;
  row.pictureHeight = height;
  return row;
}

std::vector<Case> Catalogue() {
  BitmapOptions withGap;  // a gap of one paper row between the headers and the pixels, skipped
  for (int x = 0; x < kWidth; ++x) withGap.beforePixels.insert(withGap.beforePixels.end(), {kPaper.b, kPaper.g, kPaper.r});

  BitmapOptions bitfields = Bits(32);
  bitfields.compression = 3;
  bitfields.beforePixels = test::UsualMasks();
  BitmapOptions oddMasks = bitfields;
  test::PutLe(oddMasks.beforePixels, 0, 0x0000F800u, 4);  // a 5-6-5 red mask
  BitmapOptions rgb32WithGap = Bits(32);
  rgb32WithGap.beforePixels = std::vector<uint8_t>(16, 0x55);
  BitmapOptions topDownOneRow;
  topDownOneRow.topDown = true;

  const std::vector<uint8_t> standard = Bytes();
  const std::vector<uint8_t> brighter = EncodeBitmap(TestPicture(kWidth, kHeight, kPaper));

  Selection onePixel{2, 3, 2, 3};
  Selection reversed{6, 4, 1, 1};
  Selection beyond{-5, -3, 200, 100};

  std::vector<Case> rows = {
      // File size.
      {"empty file", File({}), Message(), Message()},
      {"empty file after a valid one", File({}), FalseSilent(), FalseSilent(), {}, OpenStandardPictureFirst},
      {"1 byte", File(Cut(standard, 1)), Message(), Message()},
      {"13 bytes", File(Cut(standard, 13)), Message(), Message()},
      {"53 bytes", File(Cut(standard, 53)), FalseSilent(), FalseSilent()},
      {"54 bytes", File(Cut(standard, 54)), FalseSilent(), FalseSilent()},
      {"headers and masks only, 32-bit", File(Cut(EncodeBitmap(Pattern(), bitfields), 66)), FalseSilent(),
       FalseSilent()},
      // Width.
      {"width 0", File(Bytes(Width(0))), FalseSilent(), FalseSilent()},
      {"width -1", File(Bytes(Width(-1))), FalseSilent(), FalseSilent()},
      Sized({"width 1503", File(EncodeBitmap(Pattern(1503, 2))), FalseSilent(), FalseSilent(), {0, 0, 1502, 1}},
            1503, 2),
      Sized({"width 1502", File(EncodeBitmap(Pattern(1502, 2, 1000))), Measured(2000, 1004, 20, 235),
             Measured(3004, 0, (2000 * 20 + 1004 * 235) / 3004.0, 0), {0, 0, 1501, 1}},
            1502, 2),
      {"width 2^31-1", File(Bytes(Width(std::numeric_limits<int32_t>::max()))), FalseSilent(), FalseSilent()},
      // Height.
      {"height 0", File(Bytes(Height(0))), FalseSilent(), FalseSilent()},
      Sized({"height -1 (top-down)", File(EncodeBitmap(Pattern(kWidth, 1), topDownOneRow)),
             Measured(5, 3, 20, 235), Measured(8, 0, (5 * 20 + 3 * 235) / 8.0, 0), {0, 0, kWidth - 1, 0}},
            kWidth, 1),
      {"height -6 (top-down)", File(Bytes(topDownOneRow)), Segmented(), Totalled()},
      {"height 2^31-1", File(Bytes(Height(std::numeric_limits<int32_t>::max()))), FalseSilent(), FalseSilent()},
      {"height -2^31", File(Bytes(Height(std::numeric_limits<int32_t>::min()))), FalseSilent(), FalseSilent()},
      // Bit count.
      {"bit count 0", File(Bytes(Bits(0))), Message(), Message()},
      {"bit count 1", File(Bytes(Bits(1))), Message(), Message()},
      {"bit count 8", File(Bytes(Bits(8))), Message(), Message()},
      {"bit count 16", File(Bytes(Bits(16))), Message(), Message()},
      {"bit count 24", File(Bytes(Bits(24))), Segmented(), Totalled()},
      {"bit count 32", File(Bytes(Bits(32))), Segmented(), Totalled()},
      {"bit count 32, usual bit fields", File(Bytes(bitfields)), Segmented(), Totalled()},
      {"bit count 32, other bit fields", File(Bytes(oddMasks)), Message(), Message()},
      {"bit count 48", File(Bytes(Bits(48))), Message(), Message()},
      {"bit count 64", File(Bytes(Bits(64))), Message(), Message()},
      // Where the pixels are.
      // A 24-bit file is read from byte 54 whatever its header says: the gap is
      // read as the bottom row and the picture's own bottom row is lost.
      {"24-bit, pixel data at 78", File(Bytes(withGap)), Segmented(), Totalled()},
      {"32-bit, pixel data at 70", File(Bytes(rgb32WithGap)), Segmented(), Totalled()},
      // Cut short: the walk goes up from the bottom row, stored first.
      {"cut in the middle of a row", File(Cut(standard, 54 + 3 * kRowBytes + 10)), FalseSilent(), FalseSilent()},
      {"cut between rows", File(Cut(standard, 54 + 3 * kRowBytes)), FalseSilent(), FalseSilent()},
      {"cut between rows, region in the rows kept", File(Cut(standard, 54 + 3 * kRowBytes)),
       Measured(15, 9, 20, 235), Measured(24, 0, (15 * 20 + 9 * 235) / 24.0, 0), {0, 3, kWidth - 1, 5}},
      // Paths that are not readable bitmap files.
      {"empty path", [](const test::TempDir&) { return std::string(); }, FalseSilent(), FalseSilent()},
      {"missing path", [](const test::TempDir& dir) { return dir.File("missing.bmp"); }, FalseSilent(),
       FalseSilent()},
      {"a directory", [](const test::TempDir& dir) { return dir.Path().string(); }, FalseSilent(), FalseSilent()},
      {"a named pipe without a writer",  // must neither block nor be read
       [](const test::TempDir& dir) {
         const std::string path = dir.File("pipe.bmp");
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
       },
       FalseSilent(), FalseSilent()},
      {"a symbolic link loop",
       [](const test::TempDir& dir) {
         const std::string path = dir.File("loop.bmp");
         EXPECT_EQ(::symlink(path.c_str(), path.c_str()), 0);
         return path;
       },
       FalseSilent(), FalseSilent()},
      {"a file named as a folder",
       [standard](const test::TempDir& dir) {
         const std::string path = dir.File("picture.bmp");
         test::WriteBytes(path, standard);
         return path + "/";
       },
       FalseSilent(), FalseSilent()},
      {"a path longer than the system allows",
       [](const test::TempDir& dir) { return dir.File(std::string(5000, 'a') + ".bmp"); }, FalseSilent(),
       FalseSilent()},
      {"no read permission",
       [standard](const test::TempDir& dir) {
         const std::string path = dir.File("locked.bmp");
         test::WriteBytes(path, standard);
         ::chmod(path.c_str(), 0);
         return path;
       },
       FalseSilent(), FalseSilent(), {}, nullptr, nullptr, true},
      {"read-only file",
       [standard](const test::TempDir& dir) {
         const std::string path = dir.File("read-only.bmp");
         test::WriteBytes(path, standard);
         ::chmod(path.c_str(), 0444);
         return path;
       },
       Segmented(), Totalled()},
      // The file changes between the histogram pass and the segmentation pass.
      {"replaced by a shorter one between the passes", File(standard), FalseSilent(), NotRun(), {}, nullptr,
       [standard](const std::string& path) { test::WriteBytes(path, Cut(standard, 54 + 2 * kRowBytes)); }},
      {"replaced by a brighter one between the passes (no leaf pixel)", File(standard), FalseSilent(), NotRun(),
       {}, nullptr, [brighter](const std::string& path) { test::WriteBytes(path, brighter); }, false, true},
      // Regions.
      {"one-pixel region", File(standard), Raises<InvalidOperation>(), Measured(1, 0, 20, 0), onePixel},
      {"reversed region (empty)", File(standard), Raises<RangeError>(), FalseSilent(), reversed},
      {"region beyond the picture", File(standard), Segmented(), Totalled(), beyond},
      // Find Edge marks the column left of and the row below this one, not the corner between them.
      {"inner region, leaf on its left and bottom edges", File(standard), Measured(9, 6, 20, 235),
       Measured(15, 0, (9 * 20 + 6 * 235) / 15.0, 0), Selection{2, 1, 6, 3}},
      // Record fields no command sets: a channel outside 1..3 with no such method.
      {"channel 4, method 3", File(standard), Raises<RangeError>(), Totalled(), {},
       [](LeafAnalysis& record) {
         record.Channel = 4;
         record.Method = 3;
       }},
  };
  return rows;
}

enum class Pass { GetArea, FindEdge, Total };

const char* PassName(Pass pass) {
  switch (pass) {
    case Pass::GetArea: return "Get Area";
    case Pass::FindEdge: return "Find Edge";
    case Pass::Total: return "TotalStatistics";
  }
  return "";
}

// Pixels a pass may change: the selection within the picture, and for Find
// Edge also the column left of it and the row below it.
bool MayPaint(const Selection& s, Pass pass, int x, int y, int width, int height) {
  // width x height: the picture's size (the canvas may reach beyond it)
  const int left = std::max<int>(s.left, 0), top = std::max<int>(s.top, 0);
  const int right = std::min<int>(s.right, width - 1), bottom = std::min<int>(s.bottom, height - 1);
  if (pass == Pass::Total || left > right || top > bottom) return false;
  if (x >= left && x <= right && y >= top && y <= bottom) return true;
  if (pass != Pass::FindEdge) return false;
  return (x == left - 1 && y >= top && y <= bottom) || (y == bottom + 1 && x >= left && x <= right);
}

void RunRow(const Case& row, Pass pass) {
  SCOPED_TRACE(std::string(row.name) + ", " + PassName(pass));
  const Outcome& expected = pass == Pass::Total ? row.total : row.segment;
  if (expected.kind == Kind::NotRun) return;

  test::TempDir dir;
  const std::string path = row.make(dir);
  // The canvas reaches beyond the picture where the selection does, so that a
  // mark painted outside the picture shows.
  const TestPicture shown = Pattern(std::clamp<int>(row.selection.right + 1, row.pictureWidth, 1503),
                                    std::clamp<int>(row.selection.bottom + 1, row.pictureHeight, 64));
  MemoryCanvas canvas = shown.ToCanvas();
  const MemoryCanvas before = canvas;
  test::RecordingNotifier notifier;
  LeafAnalysis record(canvas, notifier);
  if (row.setup) row.setup(record);
  record.SelLeft = row.selection.left;
  record.SelTop = row.selection.top;
  record.SelRight = row.selection.right;
  record.SelBottom = row.selection.bottom;
  record.FillMode = pass == Pass::GetArea;
  if (row.afterHistogram) {
    ASSERT_TRUE(record.BuildHistogram(path));
    row.afterHistogram(path);
  }

  bool result = false;
  const std::type_info* raised = nullptr;
  try {
    result = pass == Pass::Total ? record.TotalStatistics(path) : record.Segment(path);
  } catch (const RunTimeError& error) {
    raised = &typeid(error);
  }
  EXPECT_FALSE(record.BmpFile.IsOpen());

  if (expected.kind == Kind::Error) {
    ASSERT_NE(raised, nullptr) << "returned " << result;
    EXPECT_EQ(*raised, *expected.error) << raised->name();
    EXPECT_TRUE(notifier.messages.empty());
  } else if (expected.kind == Kind::Measured) {
    EXPECT_EQ(raised, nullptr) << (raised ? raised->name() : "");
    EXPECT_TRUE(result);
    EXPECT_TRUE(notifier.messages.empty());
    EXPECT_EQ(record.LeafCount, expected.leaf);
    EXPECT_EQ(record.NonLeafCount, expected.nonLeaf);
    EXPECT_DOUBLE_EQ(record.LeafMean[3], expected.leafBlue);
    EXPECT_DOUBLE_EQ(record.NonLeafMean[3], expected.nonLeafBlue);
  } else {
    EXPECT_EQ(raised, nullptr) << (raised ? raised->name() : "");
    EXPECT_FALSE(result);
    if (expected.kind == Kind::FalseSilent)
      EXPECT_TRUE(notifier.messages.empty());
    else
      EXPECT_EQ(notifier.messages, std::vector<std::string>{kNot24BitMessage});
  }

  int outside = 0;
  for (int y = 0; y < canvas.Height(); ++y)
    for (int x = 0; x < canvas.Width(); ++x)
      if (canvas.Pixel(x, y) != before.Pixel(x, y) &&
          !MayPaint(row.selection, pass, x, y, row.pictureWidth, row.pictureHeight))
        ++outside;
  EXPECT_EQ(outside, 0) << "pixels painted outside the region";

  if (row.regionEndsWhite && pass == Pass::GetArea) {
    for (int y = std::max<int>(row.selection.top, 0); y <= std::min<int>(row.selection.bottom, kHeight - 1); ++y)
      for (int x = std::max<int>(row.selection.left, 0); x <= std::min<int>(row.selection.right, kWidth - 1); ++x)
        EXPECT_EQ(canvas.Pixel(x, y), kWhite) << x << "," << y;
  }
}

void RunRows(bool permissionRows) {
  for (const Case& row : Catalogue())
    if (row.needsPermissions == permissionRows)
      for (Pass pass : {Pass::GetArea, Pass::FindEdge, Pass::Total}) RunRow(row, pass);
}

TEST(BadInput, EveryRowOfTheCatalogueHasItsOutcome) { RunRows(false); }

TEST(BadInput, RowsThatNeedFilePermissionsToBind) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
  RunRows(true);
}

}  // namespace
}  // namespace vrn
