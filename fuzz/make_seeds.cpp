// Writes the fuzz target's seed corpus into the folder given on the command
// line: valid and broken bitmaps, each followed by the control bytes that
// choose the region, channel, method and fill mode (see bitmap_fuzzer.cpp).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bitmap_fixture.h"

namespace {

using vrn::test::BitmapOptions;
using vrn::test::EncodeBitmap;
using vrn::test::LeafScene;
using vrn::test::TestPicture;

// The defaults describe a plain run, Get Area over the whole picture with Intermean on channel 3,
// so a seed sets just the fields in which it differs.
struct Control {
  bool getArea = true;
  int method = 1;   // 0 Discriminant, 1 Intermean, 2 MinimumErr
  int channel = 3;  // 1..3
  bool hasSelection = false;
  bool batchRecord = false;
  bool whole = true;
  bool secondSegment = false;
  bool earlierFile = false;
  bool replaced = false;
  int16_t corner[4] = {0, 0, 0, 0};  // brought near the picture by the target
};

// Packs the choices into ten bytes: two of flags, then four corners of two bytes, low byte first.
// The method takes bits 1 and 2 of the first byte and the channel, less one, bits 3 and 4. The
// defaults give 0x13, 0x10 and then 4, 0 for each corner. The layout must match what the fuzz
// target decodes.
std::vector<uint8_t> Encode(const Control& c) {
  std::vector<uint8_t> out(10, 0);
  out[0] = static_cast<uint8_t>((c.getArea ? 1 : 0) | (c.method << 1) | ((c.channel - 1) << 3) |
                                (c.hasSelection ? 0x40 : 0) | (c.batchRecord ? 0x80 : 0));
  out[1] = static_cast<uint8_t>((c.whole ? 0x10 : 0x0F) | (c.secondSegment ? 0x20 : 0));
  if (c.earlierFile) out[1] |= 0x40;
  // Sets both top bits, so it includes the earlierFile bit and wins whatever that field holds.
  if (c.replaced) out[1] |= 0xC0;
  for (int i = 0; i < 4; ++i) {
    // The offset of 4 keeps slightly negative corners small and positive: -3 is stored as 1, 0 and
    // 44 as 48, 0.
    out[2 + 2 * i] = static_cast<uint8_t>(c.corner[i] + 4);
    out[3 + 2 * i] = static_cast<uint8_t>((c.corner[i] + 4) >> 8);
  }
  return out;
}

int written = 0;

// The control bytes go on after any cutting, so even a truncated or empty file keeps its full ten.
void Seed(const std::filesystem::path& dir, const std::string& name, std::vector<uint8_t> file,
          const Control& control) {
  const std::vector<uint8_t> tail = Encode(control);
  file.insert(file.end(), tail.begin(), tail.end());
  vrn::test::WriteBytes(dir / name, file);
  ++written;
}

// The minimum stops resize from padding a shorter input with zeros.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, std::size_t size) {
  bytes.resize(std::min(size, bytes.size()));
  return bytes;
}

// Corners are neither sorted nor clipped, so reversed and outlying regions reach the target as
// given. The other choices in c are kept.
Control Region(int left, int top, int right, int bottom, Control c = {}) {
  c.whole = false;
  c.corner[0] = static_cast<int16_t>(left);
  c.corner[1] = static_cast<int16_t>(top);
  c.corner[2] = static_cast<int16_t>(right);
  c.corner[3] = static_cast<int16_t>(bottom);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  const TestPicture scene = LeafScene(40, 30);
  const std::vector<uint8_t> plain = EncodeBitmap(scene);
  Control findEdge;
  findEdge.getArea = false;
  Control discriminant;
  discriminant.method = 0;
  Control minimumErr;
  minimumErr.method = 2;
  minimumErr.channel = 2;

  Seed(dir, "get-area", plain, {});
  Seed(dir, "find-edge-region", plain, Region(5, 4, 30, 20, findEdge));
  Seed(dir, "discriminant-red", plain, [] { Control c; c.method = 0; c.channel = 1; return c; }());
  Seed(dir, "minimum-err", EncodeBitmap(LeafScene(64, 48, 7)), minimumErr);
  Seed(dir, "shown-selection", plain, [&] { Control c = Region(2, 2, 36, 26, findEdge); c.hasSelection = true; return c; }());
  Seed(dir, "reversed-region", plain, Region(30, 20, 5, 4));
  // The scene is 40 by 30, so all four corners lie outside its columns 0 to 39 and rows 0 to 29.
  Seed(dir, "region-beyond-picture", plain, Region(-3, -2, 44, 33, findEdge));
  Seed(dir, "second-segment", plain, [] { Control c; c.secondSegment = true; return c; }());
  Seed(dir, "replaced-between-passes", plain, [] { Control c; c.replaced = true; return c; }());
  Seed(dir, "short-after-valid", Cut(plain, 30), [] { Control c; c.earlierFile = true; return c; }());

  BitmapOptions topDown;
  topDown.topDown = true;
  Seed(dir, "top-down", EncodeBitmap(LeafScene(20, 12, 3), topDown), findEdge);
  BitmapOptions rgb32;
  rgb32.bitCount = 32;
  Seed(dir, "32-bit", EncodeBitmap(LeafScene(16, 10, 4), rgb32), {});
  // Copied from rgb32 to keep its 32 bits per pixel; compression 3 is BI_BITFIELDS, whose colour
  // masks stand before the pixels.
  BitmapOptions fields32 = rgb32;
  fields32.compression = 3;
  fields32.beforePixels = vrn::test::UsualMasks();
  Seed(dir, "32-bit-bitfields", EncodeBitmap(LeafScene(16, 10, 5), fields32), findEdge);
  BitmapOptions colourTable;
  // Sixteen extra bytes after the 54 of headers move the pixels to offset 70.
  colourTable.beforePixels = std::vector<uint8_t>(16, 0x80);
  Seed(dir, "data-not-at-54", EncodeBitmap(scene, colourTable), {});
  BitmapOptions eightBit;
  eightBit.bitCount = 8;
  Seed(dir, "8-bit", EncodeBitmap(TestPicture(8, 4), eightBit), {});
  BitmapOptions fortyEight;
  fortyEight.bitCount = 48;
  Seed(dir, "48-bit", EncodeBitmap(TestPicture(8, 4), fortyEight), {});

  // At three bytes a pixel, padded to a multiple of four, widths 1502 and 1503 give rows of 4508
  // and 4512 bytes.
  Seed(dir, "width-1502", EncodeBitmap(LeafScene(1502, 3, 6)), discriminant);
  Seed(dir, "width-1503", EncodeBitmap(TestPicture(1503, 1)), {});
  Control batch;
  batch.batchRecord = true;
  Seed(dir, "batch-width-2000", EncodeBitmap(LeafScene(2000, 2, 8)), batch);
  Seed(dir, "width-1", EncodeBitmap(TestPicture(1, 5, {10, 20, 30})), {});

  BitmapOptions hugeHeight;
  // Only the header field changes: the file still holds four rows while claiming over two billion.
  hugeHeight.heightField = INT32_MAX;
  Seed(dir, "height-max", EncodeBitmap(TestPicture(4, 4), hugeHeight), {});
  BitmapOptions lowestHeight;
  // This value has no positive counterpart in 32 bits, so negating it as a top-down height would
  // overflow.
  lowestHeight.heightField = INT32_MIN;
  Seed(dir, "height-min", EncodeBitmap(TestPicture(4, 4), lowestHeight), {});
  BitmapOptions zeroWidth;
  zeroWidth.widthField = 0;
  Seed(dir, "width-0", EncodeBitmap(TestPicture(4, 4), zeroWidth), {});

  // A row is 40 * 3 = 120 bytes without padding, so this cut keeps ten rows and half of the
  // eleventh, 1314 bytes; the next ends exactly after the tenth.
  Seed(dir, "cut-mid-row", Cut(plain, 54 + 120 * 10 + 60), {});
  Seed(dir, "cut-between-rows", Cut(plain, 54 + 120 * 10), findEdge);
  Seed(dir, "headers-only", Cut(plain, 54), {});
  // One byte short of the two headers together (14 + 40); the next is one short of the file header
  // alone.
  Seed(dir, "53-bytes", Cut(plain, 53), {});
  Seed(dir, "13-bytes", Cut(plain, 13), {});
  Seed(dir, "empty", {}, {});

  std::printf("%d seeds written to %s\n", written, dir.c_str());
  return 0;
}
