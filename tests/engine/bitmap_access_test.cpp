// Opening bitmaps, row lengths, the seek position, pixel values and reading the file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "engine/base/file_reader.h"
#include "engine/base/errors.h"
#include "engine/passes/leaf_analysis.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn {
namespace {

using test::BitmapOptions;
using test::Rgb;
using test::TestPicture;

// Bitmap options changed from the defaults by `change`.
template <typename Change>
BitmapOptions Changed(Change change) {
  BitmapOptions o;
  // The callable edits `o` in place, so it has to take its argument by reference; one taking it by
  // value would leave the defaults unchanged.
  change(o);
  return o;
}

// Members are built in the order declared, so the canvas and the notifier exist before `record` is
// built from them, and `record` is destroyed before the folder whose files it may still have open.
struct Fixture {
  Fixture() : record(canvas, notifier) {}
  test::TempDir dir;
  NullCanvas canvas;
  test::RecordingNotifier notifier;
  LeafAnalysis record;

  // Every call without a name writes to the same p.bmp, so a test that needs two files side by
  // side in one fixture has to name them.
  std::string Write(const TestPicture& picture, const BitmapOptions& options = {}, const std::string& name = "p.bmp") {
    return test::WriteBitmap(dir.Path() / name, picture, options).string();
  }
};

// The header fields at their file offsets, little-endian, and read back the same.
TEST(BitmapHeaders, FieldsSitAtTheirOffsets) {
  BitmapHeaders h;
  // The bytes differ within each wide field, so a swapped byte order or a neighbouring field
  // written in its place shows up in the checks below.
  h.file = {kBitmapSignature, 0x01020304u, 0x0506, 0x0708, 0x090A0B0Cu};
  // Width and vertical resolution are negative to cover the sign in both directions: as stored
  // bytes and after decoding.
  h.info = {124, -3, 0x11121314, 1, 24, kCompressionBitFields, 0x21222324u, 3937, -2, 256, 0x31323334u};
  const BitmapHeaderBytes bytes = EncodeBitmapHeaders(h);
  const auto at = [&](int offset, int size) {
    uint64_t value = 0;
    // Goes from the highest byte down, so the lowest address ends up least significant: 04 03 02
    // 01 at offset 2 gives 0x01020304. It builds the value without the encoder's help or the
    // machine's own byte order.
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[static_cast<std::size_t>(offset + i)];
    return value;
  };
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(at(2, 4), 0x01020304u);
  EXPECT_EQ(at(6, 2), 0x0506u);
  EXPECT_EQ(at(8, 2), 0x0708u);
  EXPECT_EQ(at(10, 4), 0x090A0B0Cu);
  EXPECT_EQ(at(14, 4), 124u);
  // -3 as a 32-bit two's complement number.
  EXPECT_EQ(at(18, 4), 0xFFFFFFFDu);
  EXPECT_EQ(at(22, 4), 0x11121314u);
  EXPECT_EQ(at(26, 2), 1u);
  EXPECT_EQ(at(28, 2), 24u);
  EXPECT_EQ(at(30, 4), 3u);
  EXPECT_EQ(at(34, 4), 0x21222324u);
  EXPECT_EQ(at(38, 4), 3937u);
  EXPECT_EQ(at(42, 4), 0xFFFFFFFEu);
  EXPECT_EQ(at(46, 4), 256u);
  EXPECT_EQ(at(50, 4), 0x31323334u);
  EXPECT_EQ(EncodeBitmapHeaders(DecodeBitmapHeaders(bytes)), bytes);
  EXPECT_EQ(DecodeBitmapHeaders(bytes).info.biWidth, -3);
  EXPECT_EQ(DecodeBitmapHeaders(bytes).info.biYPelsPerMeter, -2);
}

TEST(OpenBitmap, RowBytesFollowTheWidth) {
  // A row is three bytes a pixel rounded up to a multiple of four: width 3 takes 9 bytes, stored
  // as 12; width 4 takes exactly 12 and gets no padding; width 1502 takes 4506, stored as 4508.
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
  // One pixel more than the widest row accepted above: 1503 * 3 = 4509 bytes, padded to 4512,
  // where width 1502 needs 4508.
  EXPECT_FALSE(f.record.OpenBitmap(f.Write(TestPicture(1503, 1))));
  EXPECT_FALSE(f.record.BmpFile.IsOpen());
  EXPECT_TRUE(f.notifier.messages.empty());
}

// Each way of refusing a file has its reason; OpenBitmap is false for all of them.
TEST(OpenBitmap, EachRefusalHasItsReason) {
  struct Case {
    const char* name;
    // A function rather than a string, because the file has to be written into the folder of the
    // fixture made for that case.
    std::function<std::string(Fixture&)> path;
    Reason refusal;
  };
  const std::vector<Case> cases = {
      {"opened", [](Fixture& f) { return f.Write(TestPicture(2, 2)); }, Reason::kNone},
      {"empty path", [](Fixture&) { return std::string(); }, Reason::kEmptyPath},
      {"missing", [](Fixture& f) { return f.dir.File("missing.bmp"); }, Reason::kCannotOpen},
      {"folder", [](Fixture& f) { return f.dir.Path().string(); }, Reason::kFolder},
      {"not a regular file", [](Fixture&) { return std::string("/dev/null"); }, Reason::kNotRegularFile},
      {"8-bit", [](Fixture& f) { return f.Write(TestPicture(2, 2), Changed([](auto& o) { o.bitCount = 8; })); },
       Reason::kPixelFormat},
      {"width 0", [](Fixture& f) { return f.Write(TestPicture(2, 2), Changed([](auto& o) { o.widthField = 0; })); },
       Reason::kInvalidSize},
      {"height 0",
       [](Fixture& f) { return f.Write(TestPicture(2, 2), Changed([](auto& o) { o.heightField = 0; })); },
       Reason::kInvalidSize},
      {"width 1503", [](Fixture& f) { return f.Write(TestPicture(1503, 1)); }, Reason::kRowTooLong},
      {"32-bit, offset inside the headers",
       [](Fixture& f) {
         return f.Write(TestPicture(2, 2), Changed([](auto& o) {
                          // The same fault in a 24-bit file is reported as kDataInHeaders, in
                          // PixelRowsStartWhereTheFileHeaderSays; this case pins the separate
                          // reason given for 32 bits. Offset 53 is one byte short of the 54 bytes
                          // of headers.
                          o.bitCount = 32;
                          o.dataOffsetField = 53;
                        }));
       },
       Reason::kDataOffset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record for each case, since header bytes from an earlier file can survive in a record,
    // as ShortHeadersKeepThePreviousHeaderBytes shows.
    Fixture f;
    const std::string path = c.path(f);
    EXPECT_EQ(f.record.OpenBitmapGivingProblem(path).reason, c.refusal);
    EXPECT_EQ(f.record.BmpFile.IsOpen(), c.refusal == Reason::kNone);
    // Closes what the first call opened, so that OpenBitmap below starts from a closed file.
    // Refused cases get here with the file already closed.
    f.record.BmpFile.Close();
    EXPECT_EQ(f.record.OpenBitmap(path), c.refusal == Reason::kNone);
  }
  Fixture f;
  const Problem missing = f.record.OpenBitmapGivingProblem(f.dir.File("missing.bmp"));
  EXPECT_EQ(missing.reason, Reason::kCannotOpen);
  // The detail carries the system's own text for the error, so the expected value is taken from
  // strerror rather than written out.
  EXPECT_EQ(missing.detail, std::strerror(ENOENT));
}

TEST(OpenBitmap, ALargerCapacityAcceptsWiderPictures) {
  Fixture f;
  // The third argument is the row capacity in bytes, here 131068. A width of 2550 needs 2550 * 3 =
  // 7650 bytes, padded to 7652, which the default capacity refuses.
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
    // Comparing the whole list checks the exact text and also that it was shown only once.
    EXPECT_EQ(f.notifier.messages, std::vector<std::string>{"Tis file is not 24-bit Bitmap file"});
  }
}

TEST(OpenBitmap, RefusesHeaderValuesThatWouldOverflow) {
  struct Case {
    const char* name;
    // An empty value leaves the header field as the 4 x 4 picture sets it, so each case spoils one
    // dimension only.
    std::optional<int32_t> width, height;
  };
  // A negative height marks rows stored from the top down, so a reader has to negate it; -2^31 has
  // no positive counterpart in 32 bits. A width of 2^31-1 overflows 32 bits once multiplied by
  // three bytes a pixel.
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
  // With this mode an ordinary user cannot open the file for writing, so opening has to ask for
  // read access alone.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(f.record.OpenBitmap(path));
}

TEST(OpenBitmap, IgnoresTheSignatureOf24BitFiles) {
  Fixture f;
  auto bytes = test::EncodeBitmap(TestPicture(2, 2));
  // Only the two signature bytes change; the offset and the information header remain valid, and
  // the checks below expect them to be used.
  bytes[0] = 'X';
  bytes[1] = 'Y';
  test::WriteBytes(f.dir.Path() / "odd.bmp", bytes);
  ASSERT_TRUE(f.record.OpenBitmap(f.dir.File("odd.bmp")));
  EXPECT_EQ(f.record.DataOffset, 54);
}

// The pixels of a 24-bit file are read where its file header says, which
// must lie after the headers (40, 108 or 124 bytes of information header)
// and the colour table (biClrUsed entries), and within the file.
TEST(OpenBitmap, PixelRowsStartWhereTheFileHeaderSays) {
  TestPicture picture(5, 4);
  // Red differs at every pixel, and the channels follow different patterns, so rows read from a
  // wrong offset would mix channels or pixels and change the means and deviations. The largest
  // values, 124, 200 and 84, fit in a byte.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      picture.At(x, y) = {static_cast<uint8_t>(40 * y + x), static_cast<uint8_t>(200 - 9 * x),
                          static_cast<uint8_t>(7 * x * y)};
  struct Case {
    const char* name;
    BitmapOptions bitmap;
    Reason refusal;
    // Compared only for files that open; refused cases hold a placeholder 0.
    int32_t dataOffset;
  };
  // Accepted offsets are 14 bytes of file header, plus the information header, plus four bytes for
  // each colour: 14 + 124 + 2 * 4 = 146. The last case uses rows of 15 bytes padded to 16, so four
  // rows end at 54 + 64 = 118, and 119 lies one byte beyond.
  const std::vector<Case> cases = {
      {"40-byte header", {}, Reason::kNone, 54},
      {"108-byte header", Changed([](auto& o) { o.infoHeaderBytes = 108; }), Reason::kNone, 122},
      {"124-byte header", Changed([](auto& o) { o.infoHeaderBytes = 124; }), Reason::kNone, 138},
      {"colour table of 4", Changed([](auto& o) { o.paletteEntries = 4; }), Reason::kNone, 70},
      {"124-byte header and colour table of 2",
       Changed([](auto& o) {
         o.infoHeaderBytes = 124;
         o.paletteEntries = 2;
       }),
       Reason::kNone, 146},
      {"gap after the headers", Changed([](auto& o) { o.beforePixels.assign(10, 0xAB); }), Reason::kNone, 64},
      {"biSize 0", Changed([](auto& o) { o.infoSizeField = 0; }), Reason::kNone, 54},
      {"offset inside a 124-byte header",
       Changed([](auto& o) {
         o.infoHeaderBytes = 124;
         o.dataOffsetField = 54;
       }),
       Reason::kDataInHeaders, 0},
      {"offset inside the colour table",
       Changed([](auto& o) {
         o.paletteEntries = 4;
         // The table of four colours runs from 54 up to 70, so 66 is where its last entry begins.
         o.dataOffsetField = 66;
       }),
       Reason::kDataInHeaders, 0},
      {"offset 0", Changed([](auto& o) { o.dataOffsetField = 0; }), Reason::kDataInHeaders, 0},
      {"offset past the end", Changed([](auto& o) { o.dataOffsetField = 54 + 4 * 16 + 1; }),
       Reason::kDataPastEnd, 0},
  };
  // The same picture in the plain 54-byte layout gives the reference figures; every accepted
  // layout has to reproduce them.
  Fixture plain;
  ASSERT_TRUE(plain.record.TotalStatistics(plain.Write(picture)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string path = f.Write(picture, c.bitmap);
    ASSERT_EQ(f.record.OpenBitmapGivingProblem(path).reason, c.refusal);
    EXPECT_TRUE(f.notifier.messages.empty());
    if (c.refusal != Reason::kNone) {
      EXPECT_FALSE(f.record.BmpFile.IsOpen());
      EXPECT_FALSE(f.record.TotalStatistics(path));
      continue;
    }
    EXPECT_EQ(f.record.DataOffset, c.dataOffset);
    // Opening leaves the position after the first 54 bytes even when the pixels start later, so
    // whoever reads rows has to move to DataOffset first.
    EXPECT_EQ(f.record.BmpFile.Position(), 54);
    ASSERT_TRUE(f.record.TotalStatistics(path));
    for (int ch = 1; ch <= 3; ++ch) {
      // Exact equality is meant: the same pixels go through the same arithmetic, so no rounding
      // difference is expected.
      EXPECT_EQ(f.record.LeafMean[ch], plain.record.LeafMean[ch]) << ch;
      EXPECT_EQ(f.record.LeafSD[ch], plain.record.LeafSD[ch]) << ch;
    }
  }
}

TEST(OpenBitmap, ShortHeadersKeepThePreviousHeaderBytes) {
  Fixture f;
  // Leaves a width of 7 and a height of 5 in the record, for the short file below to overwrite in
  // part.
  ASSERT_TRUE(f.record.OpenBitmap(f.Write(TestPicture(7, 5))));
  f.record.BmpFile.Close();
  auto bytes = test::EncodeBitmap(TestPicture(3, 3));
  // Twenty bytes end after the low half of the width field, at offset 19. The upper half is still
  // that of the earlier 7, which is zero, so the width reads as 3.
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
  // Rows are stored bottom first, and ten pixels take 30 bytes padded to 32, so the position is 54
  // + (9 - bottom) * 32. Bottom 9 is the first stored row; bottom 7 has two rows before it, giving
  // 118.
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
  // No seek is needed: the position after opening, 54, is also where this file's pixels start.
  // Three pixels take 9 bytes, padded to 12.
  ASSERT_EQ(f.record.BmpFile.Read(f.record.RowBuffer.data(), 12), 12u);
  // Channels count from 1 as red, green, blue, while the file stores blue first. Counting bytes
  // from 1, channel c of column x is byte 3x + 4 - c.
  EXPECT_EQ(f.record.PixelValue(1, 0), 10);
  EXPECT_EQ(f.record.PixelValue(2, 0), 20);
  EXPECT_EQ(f.record.PixelValue(3, 0), 30);
  EXPECT_EQ(f.record.PixelValue(1, 2), 40);
  EXPECT_EQ(f.record.PixelValue(3, 2), 60);
  EXPECT_EQ(f.record.PixelValue(3, 1502), 0);  // inside the buffer, beyond the picture
  EXPECT_THROW(f.record.PixelValue(1, -1), RangeError);
  EXPECT_NO_THROW(f.record.PixelValue(3, 1503));  // index 4510, the buffer's last byte
  // Green lies one byte after blue, at index 4511, just beyond the buffer. The check therefore
  // applies to the byte asked for, not to the column.
  EXPECT_THROW(f.record.PixelValue(2, 1503), RangeError);
  EXPECT_THROW(f.record.PixelValue(1, 32767), RangeError);
}

TEST(FileReader, ReadsGiveTheFileBytesInAnyOrder) {
  // Reads are served from blocks of 128 KiB read ahead; this file spans three.
  test::TempDir dir;
  const auto path = dir.Path() / "bytes.bin";
  std::vector<uint8_t> bytes(300000);
  // Neighbouring values always differ, so a read that is off by one byte fails the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7919) >> 5);
  test::WriteBytes(path, bytes);

  struct Case {
    int64_t position;
    std::size_t count;
    std::size_t expected;
  };
  // All reads go through one reader in this order, so each starts with whatever block the previous
  // one left behind; reordering them changes what is covered. Blocks end at 131072 and 262144,
  // which the reads at 131000 and 262100 cross.
  const std::vector<Case> reads = {
      {0, 14, 14},               // the headers
      {54, 4508, 4508},          // rows forwards
      {4562, 4508, 4508},
      {131000, 4508, 4508},      // across the end of a block
      {262100, 4508, 4508},
      {200000, 4508, 4508},      // backwards, as top-down rows are read
      {195492, 4508, 4508},
      {3000, 4508, 4508},        // far back
      {298000, 4508, 2000},      // the end of the file: short
      {300000, 10, 0},           // at the end
      {400000, 10, 0},           // past it
      {1000, 140000, 140000},    // more than a block at once
      {299990, 140000, 10},
  };
  FileReader file;
  // Open gives a value that tests false on success, hence ASSERT_FALSE here.
  ASSERT_FALSE(file.Open(path.string()));
  std::vector<uint8_t> buffer(140000);
  for (const Case& c : reads) {
    SCOPED_TRACE(c.position);
    file.Seek(c.position);
    ASSERT_EQ(file.Read(buffer.data(), c.count), c.expected);
    // The position advances by the bytes delivered, not by those requested: a short read at 298000
    // ends at 300000, and an empty one at 400000 stays there.
    EXPECT_EQ(file.Position(), c.position + static_cast<int64_t>(c.expected));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.expected),
                           bytes.begin() + c.position));
  }
}

TEST(FileReader, ReopeningReadsTheFileAsItIsNow) {
  test::TempDir dir;
  const auto path = dir.Path() / "bytes.bin";
  test::WriteBytes(path, std::vector<uint8_t>(1000, 1));
  FileReader file;
  uint8_t byte = 0;
  ASSERT_FALSE(file.Open(path.string()));
  ASSERT_EQ(file.Read(&byte, 1), 1u);
  file.Close();
  // The length stays the same, so only the contents can tell the new file from bytes kept from the
  // old one.
  test::WriteBytes(path, std::vector<uint8_t>(1000, 2));
  ASSERT_FALSE(file.Open(path.string()));
  // Offset 500 lies within the first block, which the one-byte read before closing had already
  // fetched; a block kept across Close and Open would give 1 here.
  file.Seek(500);
  ASSERT_EQ(file.Read(&byte, 1), 1u);
  EXPECT_EQ(byte, 2);
}

}  // namespace
}  // namespace vrn
