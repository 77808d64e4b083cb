// The TIFF, PNG and JPEG row sources: every sample layout decoded to the
// pixels it stores, the passes giving the same figures and marks as on the
// same pixels in a bitmap, and the refusals and errors in plain words.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tiffio.h>
#include <vector>

#include "engine/base/errors.h"
#include "engine/passes/leaf_analysis.h"
#include "engine/formats/picture_rows.h"
#include "engine/formats/sample_rows.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/picture_files.h"

namespace vrn {
namespace {

using test::Rgb;
using test::Samples;
using test::TestPicture;

// 37 x 21 (three and a bit tiles across, two rows of tiles): twelve colours
// in blocks, leaf-dark on the left, paper-pale on the right.
TestPicture Blocks() {
  // The first six colours are the dark greens and the last six the pale papers, so an index below
  // or above 6 picks the side. Twelve colours also fit the 16 entries of a 4-bit palette.
  static const Rgb colours[12] = {{30, 100, 20},  {50, 120, 40},  {35, 90, 25},   {60, 140, 50},
                                  {45, 110, 30},  {70, 150, 60},  {200, 210, 220}, {230, 235, 240},
                                  {210, 200, 190}, {250, 250, 250}, {190, 220, 205}, {240, 242, 238}};
  TestPicture p(37, 21);
  // Blocks are 7 wide and 5 high, and the side changes at column 18, inside a block and inside a
  // byte of 1-bit samples. At y = 10, x = 17 gives (2 + 4) % 6 = 0, the first green; x = 18 gives
  // the same 0 plus 6, the first paper colour.
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) p.At(x, y) = colours[(x / 7 + 2 * (y / 5)) % 6 + (x >= 18 ? 6 : 0)];
  return p;
}

// One file layout under test. `write` puts any picture into a file of that layout, and `samples`
// alone decides which pixels are expected back, so compression, tiling, planes, a second page or
// transparency must not change them.
struct Case {
  std::string name;
  PictureFormat format;
  std::function<void(const std::string&, const TestPicture&)> write;
  Samples samples;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Shared by the pixel tests, which store Blocks(), and the pass tests, which store a larger scene.
// Each name ends up in a test name, so it must be unique and hold only letters, digits and
// underscores.
std::vector<Case> LosslessCases() {
  std::vector<Case> cases;
  // The helper may capture `cases` by reference because it is used only here; the writer it stores
  // outlives this call and so keeps its own copy of the layout.
  auto tiff = [&](std::string name, test::TiffLayout layout) {
    cases.push_back({"tiff_" + name, PictureFormat::kTiff,
                     [layout](const std::string& path, const TestPicture& p) { test::WriteTiff(path, p, layout); },
                     layout.samples});
  };
  // As for TIFF above, with the layout copied into the stored writer.
  auto png = [&](std::string name, test::PngLayout layout) {
    cases.push_back({"png_" + name, PictureFormat::kPng,
                     [layout](const std::string& path, const TestPicture& p) { test::WritePng(path, p, layout); },
                     layout.samples});
  };
  for (Samples s : {Samples::kRgb8, Samples::kRgb16, Samples::kRgba8, Samples::kGrey8, Samples::kGrey16,
                    Samples::kGreyAlpha8, Samples::kBilevel, Samples::kPalette8, Samples::kPalette4,
                    Samples::kMinIsWhite8}) {
    // Indexed by the enumerator's value and not by the place in the loop above, so the names must
    // follow the order in which Samples declares its values.
    static const char* const kNames[] = {"rgb8",    "rgb16",    "rgba8",    "grey8",   "grey16",
                                         "greyalpha8", "bilevel", "palette8", "palette4", "miniswhite8"};
    const std::string n = kNames[static_cast<int>(s)];
    tiff("strips_" + n, {.samples = s});
    tiff("lzw_" + n, {.samples = s, .compression = COMPRESSION_LZW});
    tiff("tiles_deflate_" + n, {.samples = s, .compression = COMPRESSION_ADOBE_DEFLATE, .tiled = true});
    // PNG has no grey in which zero means white, so this one kind is written as TIFF only.
    if (s != Samples::kMinIsWhite8) {
      png(n, {.samples = s});
      png("interlaced_" + n, {.samples = s, .interlaced = true});
    }
  }
  // 21 rows to a strip is the full height of Blocks(), which puts that whole picture into a single
  // strip.
  tiff("packbits_one_strip", {.compression = COMPRESSION_PACKBITS, .rowsPerStrip = 21});
  // Planar files keep red, green and blue apart, so a row has to be put together from three
  // places; strips and tiles are both tried.
  tiff("planar_strips", {.samples = Samples::kRgb16, .planar = true});
  tiff("planar_tiles_lzw", {.compression = COMPRESSION_LZW, .tiled = true, .planar = true});
  // The expected pixels are those of the picture handed to the writer, so the source must stay on
  // the first page.
  tiff("first_of_two_pages", {.secondPage = true});
  png("palette_with_transparency", {.samples = Samples::kPalette8, .transparentColour = true});
  png("rgb_with_transparency", {.transparentColour = true});
  return cases;
}

// Every row of the picture in `path` as the source gives it, decoded in the
// pass's thread or ahead of it on a thread of its own.
TestPicture ReadAll(PictureRows& rows, const std::string& path, bool ahead = false) {
  // Set on each call, also back to false, because one source is read several times with different
  // modes; it comes before Open, as in the other tests here.
  rows.DecodeAhead(ahead);
  // EXPECT and not ASSERT, because GoogleTest's fatal assertions can only return from a void
  // function.
  EXPECT_TRUE(rows.Open(path)) << rows.Failure().Text();
  TestPicture read(rows.Width(), rows.Height());
  for (int y = 0; y < rows.Height(); ++y) {
    const uint8_t* row = rows.Row(y);
    // Stops at the first missing row, so a broken picture gives one failure with its reason and
    // not one for each row below it.
    if (row == nullptr) {
      ADD_FAILURE() << "row " << y << ": " << rows.Failure().Text();
      break;
    }
    // Rows hold blue, green, red, three bytes to a pixel, while Rgb lists red first. For x = 5 the
    // bytes are 15, 16 and 17, and red is taken from 17.
    for (int x = 0; x < rows.Width(); ++x) read.At(x, y) = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  }
  // Lets the caller open the same source again, as the tests comparing the two ways of decoding
  // do.
  rows.Close();
  return read;
}

// A grey TIFF of `bits`-bit samples (the red value's high bits) in tiles
// `tileWidth` x 8, written by hand: libtiff writes only tile widths that are
// multiples of 16, but reads others, whose rows may end inside a byte.
std::vector<uint8_t> NarrowTiledTiff(const TestPicture& picture, int bits, uint32_t tileWidth) {
  const auto width = static_cast<uint32_t>(picture.Width()), height = static_cast<uint32_t>(picture.Height());
  constexpr uint32_t kTileLength = 8;
  // Both counts round up so that the edges are covered: 37 x 19 pixels in tiles 20 wide need 2
  // across and 3 down.
  const uint32_t across = (width + tileWidth - 1) / tileWidth, down = (height + kTileLength - 1) / kTileLength;
  // Each tile row is padded to a whole byte: 20 one-bit samples take 3 bytes, and 8 such rows make
  // a tile of 24 bytes.
  const uint32_t tiles = across * down, rowBytes = (tileWidth * bits + 7) / 8, tileBytes = rowBytes * kTileLength;
  // One directory entry, 12 bytes in the file. Type 3 is a 16-bit number and type 4 a 32-bit one;
  // `value` is the number itself or, for a list too long for the field, the offset of the list.
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  constexpr uint32_t kEntries = 11, kDirectory = 8;
  // The parts follow one another: 8 bytes of header, the entry count, the entries, the 4-byte link
  // to a next directory, the two lists, then the tiles. With 6 tiles the lists start at 146 and
  // 170 and the pixels at 194.
  const uint32_t offsets = kDirectory + 2 + 12 * kEntries + 4, counts = offsets + 4 * tiles, data = counts + 4 * tiles;
  // Entries stand in ascending tag order, as TIFF requires. The last two point to lists, which
  // holds only with two or more tiles, since a single 32-bit value would have to sit in the entry
  // itself; the scene used here needs at least 6.
  const Entry entries[kEntries] = {
      {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, static_cast<uint32_t>(bits)}, {259, 3, 1, 1},
      {262, 3, 1, 1},     {277, 3, 1, 1},      {284, 3, 1, 1},                           {322, 4, 1, tileWidth},
      {323, 4, 1, kTileLength}, {324, 4, tiles, offsets}, {325, 4, tiles, counts}};
  // Starting from zeros matters: the link to a next directory stays 0, which ends the chain,
  // padding stays blank, and the samples can be put in with OR.
  std::vector<uint8_t> out(data + std::size_t{tiles} * tileBytes, 0);
  // "II" declares little-endian numbers, which is how PutLe writes everything that follows.
  out[0] = out[1] = 'I';
  test::PutLe(out, 2, 42, 2);
  test::PutLe(out, 4, kDirectory, 4);
  test::PutLe(out, kDirectory, kEntries, 2);
  for (uint32_t i = 0; i < kEntries; ++i) {
    const std::size_t at = kDirectory + 2 + 12 * i;
    test::PutLe(out, at, entries[i].tag, 2);
    test::PutLe(out, at + 2, entries[i].type, 2);
    test::PutLe(out, at + 4, entries[i].count, 4);
    // A 16-bit value fills the first half of the 4-byte field, and the other half keeps its zeros.
    test::PutLe(out, at + 8, entries[i].value, entries[i].type == 3 ? 2 : 4);
  }
  for (uint32_t t = 0; t < tiles; ++t) {
    test::PutLe(out, offsets + 4 * t, data + t * tileBytes, 4);
    test::PutLe(out, counts + 4 * t, tileBytes, 4);
    // The operators work from left to right: tile 3 of a grid 2 across, with tiles 20 wide, starts
    // at column 3 % 2 * 20 = 20 and row 3 / 2 * 8 = 8.
    const uint32_t tx = t % across * tileWidth, ty = t / across * kTileLength;
    // Tiles at the right and bottom edges are stored at full size; the bounds stop the copy at the
    // picture's edge and leave the rest of the tile zero.
    for (uint32_t r = 0; r < kTileLength && ty + r < height; ++r)
      for (uint32_t c = 0; c < tileWidth && tx + c < width; ++c) {
        // Keeps the high bits: a red of 200 becomes 12 in 4 bits and 1 in 1 bit.
        const unsigned sample = picture.At(static_cast<int>(tx + c), static_cast<int>(ty + r)).r >> (8 - bits);
        const std::size_t bit = std::size_t{c} * bits;
        // Samples fill each byte from its high end. With 4 bits, c = 1 lands in the low half of
        // byte 0 (shift 0) and c = 2 in the high half of byte 1 (shift 4). `bits` must divide 8,
        // or a sample would straddle two bytes and the shift could turn negative.
        out[data + t * tileBytes + r * rowBytes + bit / 8] |= static_cast<uint8_t>(sample << (8 - bits - bit % 8));
      }
  }
  return out;
}

// Tiles of 1- and 4-bit samples whose rows end inside a byte give the pixels
// of the picture, as strips of the same samples do.
TEST(TiffRows, NarrowTilesOfSamplesSmallerThanAByteGiveTheirPixels) {
  test::TempDir dir;
  const TestPicture scene = test::LeafScene(37, 19, 4);
  struct Case {
    int bits;
    uint32_t tileWidth;
  };
  // Widths 4, 12 and 20 at 1 bit, and 3 and 5 at 4 bits, end a tile row halfway through a byte, so
  // the next tile begins inside a byte of the picture's row. Width 16 ends on a whole byte and
  // serves as the plain case for both depths.
  for (const Case c : {Case{1, 4}, Case{1, 12}, Case{1, 20}, Case{1, 16}, Case{4, 3}, Case{4, 5}, Case{4, 16}}) {
    SCOPED_TRACE(std::to_string(c.bits) + "-bit samples, tiles " + std::to_string(c.tileWidth) + " wide");
    const std::string path = dir.File("narrow.tif");
    test::WriteBytes(path, NarrowTiledTiff(scene, c.bits, c.tileWidth));
    const std::unique_ptr<PictureRows> rows = MakePictureRows(PictureFormat::kTiff);
    const TestPicture read = ReadAll(*rows, path);
    // The sizes are fatal checks because the loops below index both pictures with the scene's
    // bounds.
    ASSERT_EQ(read.Width(), scene.Width());
    ASSERT_EQ(read.Height(), scene.Height());
    for (int y = 0; y < scene.Height(); ++y)
      for (int x = 0; x < scene.Width(); ++x) {
        const unsigned sample = scene.At(x, y).r >> (8 - c.bits);
        // Spreads the sample over 0 to 255 so that the largest is full white: 12 of 15 gives 12 *
        // 255 / 15 = 204, and a single bit gives 0 or 255.
        const auto grey = static_cast<uint8_t>(sample * 255 / ((1u << c.bits) - 1));
        ASSERT_EQ(read.At(x, y), (test::Rgb{grey, grey, grey})) << "pixel " << x << ", " << y;
      }
  }
}

class LosslessLayout : public ::testing::TestWithParam<Case> {};

TEST_P(LosslessLayout, GivesTheStoredPixelsAsBlueGreenRed) {
  test::TempDir dir;
  // The name has no extension, so it gives no hint of the format that FormatOfFile has to find.
  const std::string path = dir.File("picture");
  GetParam().write(path, Blocks());
  ASSERT_EQ(FormatOfFile(path), GetParam().format);
  const std::unique_ptr<PictureRows> rows = MakePictureRows(GetParam().format);
  // What the layout can keep of the picture, since grey, bilevel and similar samples cannot return
  // the colours that were written.
  const TestPicture expected = test::AsRead(Blocks(), GetParam().samples);
  // Both rounds use the same source, so this also checks that it can be closed and opened again in
  // the other mode.
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "decoded ahead" : "decoded in the pass");
    const TestPicture read = ReadAll(*rows, path, ahead);
    ASSERT_EQ(read.Width(), expected.Width());
    ASSERT_EQ(read.Height(), expected.Height());
    for (int y = 0; y < expected.Height(); ++y)
      for (int x = 0; x < expected.Width(); ++x)
        ASSERT_EQ(read.At(x, y), expected.At(x, y)) << "pixel " << x << ", " << y;
  }
}

// Rows decoded ahead are those decoded in the pass, in pictures long enough
// for the rows in flight to go round many times, however the pass skips.
TEST(PictureRows, RowsDecodedAheadAreThoseDecodedInThePass) {
  test::TempDir dir;
  const TestPicture scene = test::LeafScene(1900, 400, 4);
  const struct {
    const char* name;
    PictureFormat format;
    std::function<void(const std::string&)> write;
  } formats[] = {
      {"tiff_lzw", PictureFormat::kTiff, [&](const std::string& f) { test::WriteTiff(f, scene, {.compression = COMPRESSION_LZW}); }},
      {"png", PictureFormat::kPng, [&](const std::string& f) { test::WritePng(f, scene); }},
      {"jpeg", PictureFormat::kJpeg, [&](const std::string& f) { test::WriteJpeg(f, scene); }},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    const std::string path = dir.File(format.name);
    format.write(path);
    const std::unique_ptr<PictureRows> rows = MakePictureRows(format.format);
    // The rows decoded in the pass are the reference, not the scene, because JPEG does not give
    // back the exact pixels it was given.
    const TestPicture inPass = ReadAll(*rows, path);
    EXPECT_EQ(ReadAll(*rows, path, true).ToCanvas().Bytes(), inPass.ToCanvas().Bytes());

    // Rows asked for after a gap, twice, and one behind.
    rows->DecodeAhead(true);
    ASSERT_TRUE(rows->Open(path));
    // Row 1 is asked for twice and must come back unchanged; 150 makes the source pass over 148
    // rows nobody takes; 399 is the last row.
    for (const int y : {0, 1, 1, 150, 151, 399}) {
      const uint8_t* row = rows->Row(y);
      ASSERT_NE(row, nullptr) << "row " << y;
      for (int x = 0; x < scene.Width(); ++x)
        ASSERT_EQ((test::Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]}), inPass.At(x, y)) << x << ", " << y;
    }
    // Rows only go forward: once 399 has been taken, 398 is refused with a null pointer and not
    // decoded again.
    EXPECT_EQ(rows->Row(398), nullptr);
    rows->Close();
    // Closed halfway through, and opened again from the top.
    ASSERT_TRUE(rows->Open(path));
    // The first request is already far down, and Close then comes with 199 rows still untaken; the
    // full read that follows must not see anything left over from this one.
    ASSERT_NE(rows->Row(200), nullptr);
    rows->Close();
    EXPECT_EQ(ReadAll(*rows, path, true).ToCanvas().Bytes(), inPass.ToCanvas().Bytes());
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LosslessLayout, ::testing::ValuesIn(LosslessCases()),
                         [](const auto& info) { return info.param.name; });

TEST(PictureSamples, SixteenBitsBecomeEightByRoundingTheQuotientBy257) {
  // Covers each 16-bit value, as 65535 = 255 * 257. The step from 0 to 1 lies between 128 (0.498)
  // and 129 (0.502); 257 is odd, so no quotient falls exactly on a half.
  for (unsigned v = 0; v <= 65535; ++v)
    ASSERT_EQ(EightBits(static_cast<uint16_t>(v)), static_cast<uint8_t>(std::lround(v / 257.0))) << v;
}

// ---- The passes on a decoded picture equal those on the same pixels as a bitmap ----

struct Figures {
  bool ok = false;
  std::string error;  // a run-time error's message
  uint8_t threshold = 0;
  double leaf = 0, nonLeaf = 0;
  ChannelValues leafMean, leafSD, nonLeafMean, nonLeafSD;
  // The canvas bytes after the pass, the picture together with whatever the pass drew on it.
  std::vector<uint8_t> marks;
};

// All four edges belong to the region: the whole picture is given as 0, 0, width - 1, height - 1,
// and equal top and bottom mean one row.
struct Region {
  int16_t left, top, right, bottom;
};

// Segment (or TotalStatistics) over `rows` (nullptr: the bitmap reading).
Figures Run(const std::string& path, RowSource* rows, const TestPicture& shown, bool fill, bool total,
            const Region* region = nullptr) {
  // Both runs of a comparison start from a fresh canvas with the same pixels, so a difference in
  // the bytes afterwards comes from the pass.
  MemoryCanvas canvas = shown.ToCanvas();
  SilentNotifier notifier;
  LeafAnalysis record(canvas, notifier, 3 * 4096);
  record.ReadRowsFrom(rows);
  // Comes before the region, which then overwrites the four edges; the other way round each run
  // would cover the whole picture.
  record.SelectWholePicture(shown.Width(), shown.Height());
  if (region) {
    record.SelLeft = region->left;
    record.SelTop = region->top;
    record.SelRight = region->right;
    record.SelBottom = region->bottom;
  }
  record.FillMode = fill;
  Figures f;
  // A run-time error is kept as a result, so that both readings must raise the same message; an
  // exception of another type still fails the test.
  try {
    f.ok = total ? record.TotalStatistics(path) : record.Segment(path);
  } catch (const RunTimeError& error) {
    f.error = error.what();
  }
  // Read even when the pass returned false or raised an error, so the state left by an unfinished
  // pass is compared too.
  f.threshold = record.Threshold;
  f.leaf = record.LeafCount;
  f.nonLeaf = record.NonLeafCount;
  f.leafMean = record.LeafMean;
  f.leafSD = record.LeafSD;
  f.nonLeafMean = record.NonLeafMean;
  f.nonLeafSD = record.NonLeafSD;
  f.marks = canvas.Bytes();
  return f;
}

// The figures are compared for exact equality, with no tolerance even for means and deviations:
// the same pixels must lead to the same arithmetic whichever source they came from.
void ExpectSame(const Figures& a, const Figures& b) {
  EXPECT_EQ(a.ok, b.ok);
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(a.threshold, b.threshold);
  EXPECT_EQ(a.leaf, b.leaf);
  EXPECT_EQ(a.nonLeaf, b.nonLeaf);
  // ChannelValues is indexed from 1 to 3 here, not from 0.
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(a.leafMean[c], b.leafMean[c]) << c;
    EXPECT_EQ(a.leafSD[c], b.leafSD[c]) << c;
    EXPECT_EQ(a.nonLeafMean[c], b.nonLeafMean[c]) << c;
    EXPECT_EQ(a.nonLeafSD[c], b.nonLeafSD[c]) << c;
  }
  // Compared as a plain truth value so that a failure does not print the bytes of both pictures.
  EXPECT_TRUE(a.marks == b.marks) << "the marked pictures differ";
}

// Each pass, whole picture and regions (one reaching past the picture, one a
// single row), against the bitmap of the pixels the source decodes.
// (Of two levels the threshold methods find no split: a bilevel scene is not measured, on either.)
void ExpectPassesAsOnTheBitmap(const std::string& path, PictureFormat format, const TestPicture& pixels,
                               bool measured = true) {
  test::TempDir dir;
  const std::string bitmap = test::WriteBitmap(dir.Path() / "same.bmp", pixels).string();
  // For a 45 x 23 picture the second region runs past the right edge (500 against 44), and the
  // third starts left of it at -4 and covers row 7 alone. The passes get these edges unclipped.
  const Region regions[] = {{0, 0, static_cast<int16_t>(pixels.Width() - 1), static_cast<int16_t>(pixels.Height() - 1)},
                            {3, 2, 500, 15},
                            {-4, 7, 20, 7},
                            {5, 3, 30, 19}};
  for (const Region& region : regions) {
    // Mode 0 is Segment with filling, mode 1 Segment without it, and mode 2 TotalStatistics.
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE("region " + std::to_string(region.left) + "," + std::to_string(region.top) + " mode " +
                   std::to_string(mode));
      const bool fill = mode == 0, total = mode == 2;
      const std::unique_ptr<PictureRows> rows = MakePictureRows(format);
      const Figures onBitmap = Run(bitmap, nullptr, pixels, fill, total, &region);
      // Only the whole picture has to give a measurement, or none when `measured` is false; a
      // small region may go either way as long as both readings agree. The test compares
      // addresses, so the loop must take its regions by reference.
      if (&region == &regions[0] && !total) {
        EXPECT_EQ(onBitmap.ok, measured);
      }
      // A new source for each run, so no pass depends on where an earlier one stopped reading.
      ExpectSame(Run(path, rows.get(), pixels, fill, total, &region), onBitmap);
    }
  }
}

TEST(PicturePasses, EveryLosslessLayoutGivesTheBitmapsFiguresAndMarks) {
  const TestPicture scene = test::LeafScene(45, 23, 5);
  for (const Case& c : LosslessCases()) {
    if (c.samples == Samples::kPalette4) continue;  // the scene has more than 16 colours
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("scene");
    c.write(path, scene);
    // The bitmap is made from the pixels as the layout keeps them, not from the scene, so the loss
    // in grey or bilevel samples is the same on both sides.
    ExpectPassesAsOnTheBitmap(path, c.format, test::AsRead(scene, c.samples), c.samples != Samples::kBilevel);
  }
}

TEST(PicturePasses, AJpegGivesTheFiguresOfThePixelsLibjpegDecodes) {
  const TestPicture scene = test::LeafScene(45, 23, 5);
  // Colour, grey and progressive files, the last being the kind that has to be decoded whole
  // before its rows can be given.
  for (const test::JpegLayout& layout : {test::JpegLayout{}, test::JpegLayout{.samples = Samples::kGrey8},
                                         test::JpegLayout{.progressive = true}}) {
    test::TempDir dir;
    const std::string path = dir.File("scene.jpg");
    test::WriteJpeg(path, scene, layout);
    // The reference pixels come from decoding the finished file, because the loss in JPEG makes
    // the scene itself useless for comparison.
    ExpectPassesAsOnTheBitmap(path, PictureFormat::kJpeg, test::DecodeJpeg(path));
  }
}

// ---- Refusals, errors and resolutions ----

std::string OpenProblem(PictureFormat format, const std::string& path) {
  // The refusal has to come from Open, before a row is asked for. A file that opens fails the
  // check here, and the text is returned for the caller to compare.
  const std::unique_ptr<PictureRows> rows = MakePictureRows(format);
  EXPECT_FALSE(rows->Open(path));
  return rows->Failure().Text();
}

TEST(PictureRefusals, OtherColourModelsAndSampleTypesAreNamed) {
  test::TempDir dir;
  const TestPicture p = Blocks();
  test::WriteTiff(dir.File("cmyk.tif"), p, {.samples = Samples::kCmyk8});
  test::WriteTiff(dir.File("float.tif"), p, {.samples = Samples::kFloat32});
  test::WriteJpeg(dir.File("cmyk.jpg"), p, {.samples = Samples::kCmyk8});
  EXPECT_EQ(OpenProblem(PictureFormat::kTiff, dir.File("cmyk.tif")),
            "TIFF colour model CMYK (separated) is not measured (only grey, palette and RGB)");
  EXPECT_EQ(OpenProblem(PictureFormat::kTiff, dir.File("float.tif")),
            "TIFF pictures with floating-point samples are not measured");
  EXPECT_EQ(OpenProblem(PictureFormat::kJpeg, dir.File("cmyk.jpg")),
            "CMYK JPEG pictures are not measured (only grey and RGB)");
}

TEST(PictureRefusals, WholeDecodesBeyondTheBudgetAreRefusedBeforeTheyTakeMemory) {
  test::TempDir dir;
  test::WritePng(dir.File("interlaced.png"), Blocks(), {.interlaced = true});
  // Only the claimed size grows; the file itself stays small. 30000 x 2000 pixels of 3 bytes are
  // 180,000,000 bytes, reported as 171 MiB with the fraction dropped.
  test::ClaimPngSize(dir.File("interlaced.png"), 30000, 2000, true);
  test::WriteJpeg(dir.File("progressive.jpg"), Blocks(), {.progressive = true});
  // 30000 x 30000 x 3 is 2,700,000,000 bytes, or 2574 MiB. That is more than a signed 32-bit
  // number holds, so the case also catches a size worked out in too narrow a type.
  test::ClaimJpegSize(dir.File("progressive.jpg"), 30000, 30000);
  EXPECT_EQ(OpenProblem(PictureFormat::kPng, dir.File("interlaced.png")),
            "interlaced PNG too large to decode whole (171 MiB, at most 128 MiB)");
  EXPECT_EQ(OpenProblem(PictureFormat::kJpeg, dir.File("progressive.jpg")),
            "progressive JPEG too large to decode whole (2574 MiB, at most 128 MiB)");
  // Within the budget, a file too short for its claimed size is not decoded whole either.
  test::ClaimPngSize(dir.File("interlaced.png"), 3000, 2000, true);
  // 3000 x 2000 x 3 bytes are about 17 MiB, well under the limit, so this refusal rests on the
  // length of the file and not on the budget.
  EXPECT_EQ(OpenProblem(PictureFormat::kPng, dir.File("interlaced.png")),
            "PNG data cannot be decoded: the file is too short for the picture's size");
}

// Cuts a file to `keep` bytes (negative: drops that many from the end).
void Cut(const std::string& path, long keep) {
  std::vector<uint8_t> bytes = test::ReadBytes(path);
  // For a file of 1000 bytes, 400 keeps the first 400 and -300 keeps 700. A negative count must
  // not exceed the file's size, or the sum below zero would turn into an enormous length.
  bytes.resize(static_cast<std::size_t>(keep >= 0 ? keep : static_cast<long>(bytes.size()) + keep));
  test::WriteBytes(path, bytes);
}

// Opens, then reads every row: the problem met, or "" when all rows came.
std::string ReadProblem(PictureFormat format, const std::string& path, bool ahead) {
  const std::unique_ptr<PictureRows> rows = MakePictureRows(format);
  rows->DecodeAhead(ahead);
  // Open and Row report through the same Failure, so callers need not know at which of the two a
  // broken file was noticed.
  if (!rows->Open(path)) return rows->Failure().Text();
  for (int y = 0; y < rows->Height(); ++y)
    if (rows->Row(y) == nullptr) return rows->Failure().Text();
  return std::string();
}

TEST(PictureErrors, BrokenFilesGiveTheDecodersReasonAtOpenOrAtTheRowItBreaks) {
  test::TempDir dir;
  const TestPicture p = test::LeafScene(64, 40, 2);
  // Only the start of the message is fixed, because what follows the colon can be the decoding
  // library's own wording.
  struct Broken {
    std::string name;
    PictureFormat format;
    std::function<void(const std::string&)> make;
    std::string problemStart;
  };
  const std::vector<Broken> cases = {
      {"tiff_header_cut", PictureFormat::kTiff, [&](const std::string& f) { test::WriteTiff(f, p); Cut(f, 6); },
       "TIFF data cannot be decoded: "},
      {"tiff_pixels_cut", PictureFormat::kTiff,
       [&](const std::string& f) { test::WriteTiff(f, p, {.compression = COMPRESSION_LZW}); Cut(f, 400); },
       "TIFF data cannot be decoded: "},
      {"png_header_cut", PictureFormat::kPng, [&](const std::string& f) { test::WritePng(f, p); Cut(f, 20); },
       "PNG data cannot be decoded: the file ends early"},
      {"png_pixels_cut", PictureFormat::kPng, [&](const std::string& f) { test::WritePng(f, p); Cut(f, -300); },
       "PNG data cannot be decoded: "},
      {"png_interlaced_cut", PictureFormat::kPng,
       [&](const std::string& f) { test::WritePng(f, p, {.interlaced = true}); Cut(f, -300); },
       "PNG data cannot be decoded: "},
      {"jpeg_header_cut", PictureFormat::kJpeg, [&](const std::string& f) { test::WriteJpeg(f, p); Cut(f, 100); },
       "JPEG data cannot be decoded: the file ends early"},
      {"jpeg_pixels_cut", PictureFormat::kJpeg, [&](const std::string& f) { test::WriteJpeg(f, p); Cut(f, -200); },
       "JPEG data cannot be decoded: the file ends early"},
      {"jpeg_progressive_cut", PictureFormat::kJpeg,
       [&](const std::string& f) { test::WriteJpeg(f, p, {.progressive = true}); Cut(f, -200); },
       "JPEG data cannot be decoded: the file ends early"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    c.make(path);
    const std::string problem = ReadProblem(c.format, path, false);
    // rfind with position 0 tests for a prefix. A file that reads to the end gives an empty text,
    // which does not match, so the case fails as it should.
    EXPECT_EQ(problem.rfind(c.problemStart, 0), 0u) << problem;
    // Here the whole text must agree: a failure met on the decoding thread has to arrive with the
    // same words as one met in the pass.
    EXPECT_EQ(ReadProblem(c.format, path, true), problem) << "decoded ahead";
  }
}

TEST(PictureErrors, APngWithABadCrcIsRefused) {
  test::TempDir dir;
  const std::string path = dir.File("crc.png");
  test::WritePng(path, Blocks());
  std::vector<uint8_t> bytes = test::ReadBytes(path);
  // The signature takes 8 bytes and the IHDR chunk 25, which makes 33; 8 more pass the next
  // chunk's length and type, so the change falls in its data and its framing stays intact. XOR
  // makes sure that the byte really changes.
  bytes[33 + 8 + 4] ^= 0x01;  // the first byte of the first chunk after IHDR (its CRC no longer matches)
  test::WriteBytes(path, bytes);
  EXPECT_EQ(ReadProblem(PictureFormat::kPng, path, false).rfind("PNG data cannot be decoded: ", 0), 0u);
}

TEST(PictureResolution, EachFormatsResolutionInDotsPerInch) {
  test::TempDir dir;
  const TestPicture p = Blocks();
  // `x` and `y` are the expected dots per inch and count only when `found` is true; `what` is the
  // description expected in either case.
  struct Stored {
    std::string name;
    PictureFormat format;
    std::function<void(const std::string&)> write;
    bool found;
    double x, y;
    std::string what;
  };
  // Units other than the inch are converted: 40 per centimetre is 40 * 2.54 = 101.6, and 11811 per
  // metre is 11811 * 0.0254, just under 300. Some cases use different figures across and down, so
  // that swapping the two would show.
  const std::vector<Stored> cases = {
      {"tiff_inch", PictureFormat::kTiff, [&](const std::string& f) { test::WriteTiff(f, p, {.resolution = test::Resolution{600, 600, 2}}); },
       true, 600, 600, "XResolution 600, YResolution 600 per inch"},
      {"tiff_cm", PictureFormat::kTiff, [&](const std::string& f) { test::WriteTiff(f, p, {.resolution = test::Resolution{118.11, 118.11, 3}}); },
       true, 118.11 * 2.54, 118.11 * 2.54, "XResolution 118.11, YResolution 118.11 per centimetre"},
      {"tiff_no_unit", PictureFormat::kTiff, [&](const std::string& f) { test::WriteTiff(f, p, {.resolution = test::Resolution{1, 1, 1}}); },
       false, 0, 0, "XResolution 1, YResolution 1 without a unit"},
      {"tiff_unknown_unit", PictureFormat::kTiff,
       [&](const std::string& f) {
         // Written with a valid unit first and changed afterwards, so the two figures stay good
         // and the unit alone is unknown.
         test::WriteTiff(f, p, {.resolution = test::Resolution{300, 300, 2}});
         test::PatchTiffTag(f, 296, 9);  // ResolutionUnit
       },
       false, 0, 0, "XResolution 300, YResolution 300 in ResolutionUnit 9, which is no unit"},
      {"tiff_none", PictureFormat::kTiff, [&](const std::string& f) { test::WriteTiff(f, p); },
       false, 0, 0, "no XResolution and YResolution tags"},
      {"png_metre", PictureFormat::kPng, [&](const std::string& f) { test::WritePng(f, p, {.resolution = test::Resolution{11811, 23622, 1}}); },
       true, 11811 * 0.0254, 23622 * 0.0254, "pHYs 11811 x 23622 pixels per metre"},
      {"png_aspect", PictureFormat::kPng, [&](const std::string& f) { test::WritePng(f, p, {.resolution = test::Resolution{1, 1, 0}}); },
       false, 0, 0, "pHYs 1 x 1 without a unit (an aspect ratio)"},
      {"png_none", PictureFormat::kPng, [&](const std::string& f) { test::WritePng(f, p); }, false, 0, 0, "no pHYs chunk"},
      {"jpeg_jfif_inch", PictureFormat::kJpeg, [&](const std::string& f) { test::WriteJpeg(f, p, {.jfifDensity = test::Resolution{300, 300, 1}}); },
       true, 300, 300, "JFIF density 300 x 300 per inch"},
      {"jpeg_jfif_cm", PictureFormat::kJpeg, [&](const std::string& f) { test::WriteJpeg(f, p, {.jfifDensity = test::Resolution{40, 40, 2}}); },
       true, 101.6, 101.6, "JFIF density 40 x 40 per centimetre"},
      {"jpeg_exif_after_aspect", PictureFormat::kJpeg,
       [&](const std::string& f) { test::WriteJpeg(f, p, {.jfifDensity = test::Resolution{1, 1, 0}, .exif = test::Resolution{400, 400, 2}}); },
       true, 400, 400, "EXIF XResolution 400, YResolution 400 per inch"},
      {"jpeg_exif_without_jfif", PictureFormat::kJpeg,
       [&](const std::string& f) { test::WriteJpeg(f, p, {.jfif = false, .exif = test::Resolution{50, 60, 3}}); },
       true, 127, 152.4, "EXIF XResolution 50, YResolution 60 per centimetre"},
      {"jpeg_exif_unknown_unit", PictureFormat::kJpeg,
       [&](const std::string& f) { test::WriteJpeg(f, p, {.jfif = false, .exif = test::Resolution{50, 60, 9}}); },
       false, 0, 0, "EXIF XResolution 50, YResolution 60 in ResolutionUnit 9, which is no unit"},
      {"jpeg_aspect_only", PictureFormat::kJpeg, [&](const std::string& f) { test::WriteJpeg(f, p, {.jfifDensity = test::Resolution{1, 1, 0}}); },
       false, 0, 0, "JFIF density 1 x 1 without a unit (an aspect ratio) and no EXIF resolution"},
  };
  for (const Stored& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    c.write(path);
    const std::unique_ptr<PictureRows> rows = MakePictureRows(c.format);
    // No row is read in this test: the resolution must be known as soon as the file is open.
    ASSERT_TRUE(rows->Open(path)) << rows->Failure().Text();
    const StoredResolution& r = rows->Resolution();
    EXPECT_EQ(r.found, c.found);
    EXPECT_EQ(r.what, c.what);
    if (c.found) {
      // The tolerance allows for rounding in the stored figures and in the conversion; 118.11 per
      // centimetre, for one, gives 299.9994.
      EXPECT_NEAR(r.xDpi, c.x, 0.01);
      EXPECT_NEAR(r.yDpi, c.y, 0.01);
    }
  }
}

}  // namespace
}  // namespace vrn
